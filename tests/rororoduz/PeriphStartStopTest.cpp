// Start and stop of the cash peripheral on the fake drivers.
#include <algorithm>
#include <cstring>
#include <functional>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;

// The two table-driven tests build a host, a factory and a peripheral of their own for each row,
// so alarms, traces and calls of one row can't show up in the next. The others use the fixture's.
class PeriphStart : public PeriphFixture {};

// One device fault and what start must show for it. The two optional texts differ when null: a
// null trace is not checked, whereas a null alarm means that no device alarm may be raised.
struct StartCase {
    const char* name;
    std::function<void(CFakeDriverFactory&)> fault;
    const char* trace;  // expected in the host log, or null
    const char* alarm;  // raised at start, or null
    // Raised besides: a coin module out of service takes the machine out of service.
    const char* machineAlarm = nullptr;
};

TEST_F(PeriphStart, EachDeviceFailingIsTracedAlarmedAndStartGoesOn) {
    const StartCase cases[] = {
        {"tag reader", [](CFakeDriverFactory& f) { f.TagControl()->Script().SetResult("Start", false); },
         "TagReader start failure", nullptr},
        {"recycler", [](CFakeDriverFactory& f) { f.BNA6()->Script().SetResult("BNA_Start", false); },
         "BNA start failure", "ALARM_BNA_DISCONNECTED"},
        {"coin module", [](CFakeDriverFactory& f) { f.ESM2500()->Script().SetResult("Start", false); },
         "CHS start failure", nullptr},
        {"coin module silent", [](CFakeDriverFactory& f) { f.ESM2500()->Script().SetResult("SendInit", false); },
         nullptr, "ALARM_COIN_DISCONNECTED"},
        {"coin module refuses",
         [](CFakeDriverFactory& f) {
             CHSEvent refused;
             refused.type = CHS_EVENT_INIT;
             refused.result = E_RESULT_REFUSED;
             // Here the initialisation is sent and the module answers with a refusal, while in the
             // row before the sending itself fails. The two lead to different alarms: out of
             // service for the refusal, disconnected for the silence.
             f.ESM2500()->SetAnswer(refused);
         },
         nullptr, "ALARM_COIN_OUTOFSERVICE", "ALARM_OUT_OF_SERVICE"},
        {"bill dispenser", [](CFakeDriverFactory& f) { f.BNA_F56()->Script().SetResult("Start", false); },
         "Bill Dispenser start failure", "ALARM_BNDISPENSER_DISCONNECTED"},
        {"bill dispenser init", [](CFakeDriverFactory& f) { f.BNA_F56()->Script().SetResult("SendInit", false); },
         // A failed init leaves no note change.
         "Bill Dispenser init failed", "ALARM_BNDISPENSER_INIT_FAIL", "ALARM_NO_BILL_CHANGE"},
    };
    RororoduzTimings noPolling = ShortTimings();
    // With ten minutes between polls no status request slips into the calls, so the coin module's
    // last recorded call is really the last one start made.
    noPolling.poll = 600s;
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CRecordingHost host;
        CFakeDriverFactory factory;
        // A recycler that isn't marked as available is not opened at all, and its row could then
        // show no failure.
        host.SetConfig("Rororoduz", "BNA_Available", "1");
        CRororoduzPeriph periph("Rororoduz", "RORORODUZ", &host, &factory, noPolling);
        // With both cassettes present start uses the plain SendInit, the call that the last row
        // makes fail. With just one present it would send the cassette records instead.
        F56CommandResult bothCassettes;
        bothCassettes.positive = 1;
        bothCassettes.status1.present = bothCassettes.status2.present = 1;
        factory.BNA_F56()->SetCommandResult(bothCassettes);
        // The fault is put in place after the peripheral is built and before it starts, so that
        // start is what meets it.
        c.fault(factory);

        EXPECT_EQ(periph.Start(&host, &host), INTA_RESULT_OK);
        // A device that fails doesn't make start fail: the result is still OK and commands are
        // taken.
        EXPECT_TRUE(periph.AcceptsCommands());
        const auto lines = host.LogLines();
        if (c.trace) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.text == c.trace; }));
        }
        std::vector<std::string> raised;
        for (const auto& call : host.AlarmChanges()) {
            // The devices' alarms; the till and the banknote box, with no id yet, raise their own as they start.
            const bool boxAlarm = call.name == "ALARM_TILL_EXTRACTED" || call.name == "ALARM_BANKNOTES_EXTRACTED";
            if (call.operation == "SetAlarm" && !boxAlarm) raised.push_back(call.name);
        }
        std::vector<std::string> expected;
        // The order counts, since the lists are compared whole: the device's alarm first, then the
        // machine's. With both null, the row expects an empty list.
        for (const char* alarm : {c.alarm, c.machineAlarm}) {
            if (alarm) expected.push_back(alarm);
        }
        EXPECT_EQ(raised, expected);
        // Whatever failed, a started coin module got its parameter setting, and one that
        // answered its initialisation the acceptor's close.
        const bool coinStarted = std::string(c.name) != "coin module";
        const bool coinAnswered = coinStarted && std::string(c.name) != "coin module silent";
        const std::vector<std::string> calls = factory.ESM2500()->Script().Calls();
        // There are three endings. A module that didn't start has only its Start call, a silent
        // one stops at the parameter setting, and one that answered, even with a refusal, goes on
        // to close the acceptor. Other devices' faults leave the coin module in the last group.
        EXPECT_EQ(calls.back(), coinAnswered  ? "SendCloseAccepter()"
                                : coinStarted ? "SendParameterSetting(15, 0, 30, 30, 0)"
                                              : "Start(1, 9600)");
        if (coinAnswered) {
            EXPECT_EQ(calls.at(calls.size() - 2), "SendParameterSetting(15, 0, 30, 30, 0)");
        }
        // And the rest of start ran: the bill dispenser comes after every other device.
        EXPECT_EQ(factory.BNA_F56()->Script().Count("Start"), 1);
    }
}

// Coins a power cut left in the escrow stay there at start and the host hears how much; they go
// back or into the coin box as the host then asks, into the box when the module refuses to give
// them back, and the host hears which, with the amount.
TEST_F(PeriphStart, TheEscrowLeftByAPowerCutWaitsForTheHostThenGoesBackOrIntoTheBoxAsAsked) {
    // The coins are given as counts, the expected result as amounts in the order held, returned,
    // encashed. One ten and two fives make 1 * 10 + 2 * 5 = 20, which is {20, 20, 0} when given
    // back.
    struct Case {
        const char* name;
        std::int16_t tens, fives;
        bool payBack;
        bool refusesGiveBack;
        cash::RororoduzStartEscrow expected;
        const char* trace;
        // A maintenance move took the coins out between the start and the settlement.
        bool emptiedSinceTheStart = false;
    };
    const Case cases[] = {
        {"two coins given back", 1, 2, true, false, {20, 20, 0}, "Escrow of 20 paid back"},
        {"a refused give-back is encashed", 1, 0, true, true, {10, 0, 10}, "Escrow of 10 not paid back: encashed 0"},
        {"asked into the box", 2, 0, false, false, {20, 0, 20}, "Escrow of 20 kept: encashed 0"},
        {"an empty escrow", 0, 0, true, false, {0, 0, 0}, nullptr},
        {"emptied since the start", 1, 0, true, false, {0, 0, 0}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CRecordingHost host;
        CFakeDriverFactory factory;
        RororoduzTimings noPolling = ShortTimings();
        noPolling.poll = 600s;
        CRororoduzPeriph periph("Rororoduz", "RORORODUZ", &host, &factory, noPolling);
        // Start learns what the escrow holds from the module's answer to closing the acceptor, so
        // the coin counts are put into that answer before Start is called.
        CHSEvent closed;
        closed.type = CHS_EVENT_CLOSE_ACCEPTER;
        closed.result = E_RESULT_SUCCESS;
        closed.coinInsert[0] = c.tens;
        closed.coinInsert[1] = c.fives;
        factory.ESM2500()->SetAnswer(closed);
        // This answer is kept beside the one for closing, as each belongs to its own event type.
        // The module still reports its coins and refuses only to give them back.
        if (c.refusesGiveBack) {
            CHSEvent refused;
            refused.type = CHS_EVENT_CANCEL_PAY;
            refused.result = E_RESULT_REFUSED;
            factory.ESM2500()->SetAnswer(refused);
        }
        // Picks the automatic start escrow events of one type. A payload of the wrong size fails
        // the test and is skipped, and the bytes are copied out because the event data is a plain
        // byte buffer.
        const auto heard = [&host](std::uint32_t eventType) {
            std::vector<cash::RororoduzStartEscrow> out;
            for (const auto& event : host.Events()) {
                if (event.isReturn || event.xfsCommand != cash::CMD_START_ESCROW || event.eventType != eventType)
                    continue;
                EXPECT_EQ(event.data.size(), sizeof(cash::RororoduzStartEscrow));
                if (event.data.size() != sizeof(cash::RororoduzStartEscrow)) continue;
                cash::RororoduzStartEscrow escrow;
                std::memcpy(&escrow, event.data.data(), sizeof escrow);
                out.push_back(escrow);
            }
            return out;
        };
        // Counts both ways coins can leave the escrow, so that a zero rules out a give-back as
        // well as a move into the box.
        const auto moves = [&factory] {
            const auto calls = factory.ESM2500()->Script().Calls();
            return std::count(calls.begin(), calls.end(), "SendCancelPay()") +
                   std::count(calls.begin(), calls.end(), "SendEncashToCoinbox()");
        };
        ASSERT_EQ(periph.Start(&host, &host), INTA_RESULT_OK);
        // These two differ only in the last row: one coin of 10 is reported at start, but nothing
        // is left by the time the host asks.
        const bool heldAtStart = c.tens != 0 || c.fives != 0;
        const bool held = c.expected.held != 0;
        EXPECT_EQ(moves(), 0) << "nothing moves before the host asks";
        const std::vector<cash::RororoduzStartEscrow> reported = heard(cash::EVT_ESCROW_HELD);
        // An empty escrow is not announced at start, although settling it later still produces an
        // answer.
        ASSERT_EQ(reported.size(), heldAtStart ? 1u : 0u);
        // The report is packed: its fields are read by value.
        if (heldAtStart) {
            EXPECT_EQ(std::uint32_t{reported.front().held}, static_cast<std::uint32_t>(c.tens * 10 + c.fives * 5));
        }
        EXPECT_TRUE(heard(cash::EVT_ESCROW_SETTLED).empty());

        // The module now reports an empty escrow. The settlement has to go by this newer answer:
        // using the 10 reported at start, it would try to give back coins that are gone.
        if (c.emptiedSinceTheStart) {
            closed.coinInsert[0] = closed.coinInsert[1] = 0;
            factory.ESM2500()->SetAnswer(closed);
        }
        EXPECT_EQ(periph.TreatSettleStartEscrow(c.payBack), INTA_RESULT_OK);
        const auto calls = factory.ESM2500()->Script().Calls();
        // A refused give-back shows up in both counts: SendCancelPay is tried once and
        // SendEncashToCoinbox follows. An empty escrow causes neither.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendCancelPay()"), held && c.payBack ? 1 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendEncashToCoinbox()"), c.expected.encashed != 0 ? 1 : 0);
        const std::vector<cash::RororoduzStartEscrow> settled = heard(cash::EVT_ESCROW_SETTLED);
        // The host gets exactly one answer to its request, also when nothing was held; all three
        // amounts are then 0.
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(std::uint32_t{settled.front().held}, std::uint32_t{c.expected.held});
        EXPECT_EQ(std::uint32_t{settled.front().returned}, std::uint32_t{c.expected.returned});
        EXPECT_EQ(std::uint32_t{settled.front().encashed}, std::uint32_t{c.expected.encashed});
        if (c.trace != nullptr) {
            const auto lines = host.LogLines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.text == c.trace; }));
        }
        // Settled once: a second ask finds nothing left.
        EXPECT_EQ(periph.TreatSettleStartEscrow(true), INTA_RESULT_OK);
        const std::vector<cash::RororoduzStartEscrow> again = heard(cash::EVT_ESCROW_SETTLED);
        // The second request is answered with an event of its own, which makes two in all, and its
        // held amount is 0 even in the rows that started with coins.
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(std::uint32_t{again.back().held}, 0u);
    }
}

TEST_F(PeriphStart, ReadsItsPortsLimitsAndRetriesWhereTheyAreKept) {
    // The settings come from three places: the card reader's and bill dispenser's ports from this
    // file, the insertion limits from Application.ini, and the coin port from the host's
    // configuration. All are in place before Start, which reads them.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[Rororoduz]\nCnfCardPortNumber=3\nCnfCardPortBaudRate=19200\n"
                     "CnfBillDispenserPortNumber=12\nCnfBillDispenserBaudRate=4800\nRetryBillDispense=5\n");
    m_root.WriteFile("Data/Parameters/Application.ini",
                     "[COMP_APPLICATION]\nMaxCoinInsertionPerTx=40\nMaxBanknoteInsertionPerTx=7\n");
    m_host.SetConfig("Rororoduz", "CnfCoinPortNumber", "COM5");
    m_host.SetConfig("Rororoduz", "CnfCoinPortBaudRate", "38400");
    // A kept serial number is what makes the trash box count as present: the last argument of the
    // dispenser's Start is 1 here and 0 in the test without settings.
    m_host.DeclareVariable("Rororoduz_BillTrashBox", "Serial_Number_BILLTRASHBOX_0", 1111);
    const auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);

    EXPECT_EQ(m_factory.TagControl()->Script().Calls().front(), "Start(3, 19200)");
    // A port text without leading digits is port 0.
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls().front(), "Start(0, 38400)");
    EXPECT_EQ(Traces("GetConfig", "CnfCoinPortNumber known : 0"), 1);
    EXPECT_EQ(Traces("GetConfig", "CnfCoinPortBaudRate known : 38400"), 1);
    EXPECT_EQ(m_factory.BNA_F56()->Script().Calls().front(), "Start(12, 4800, 1, 1, 1)");
    EXPECT_EQ(periph->Settings().maxCoinInsertionPerTx, 40u);
    EXPECT_EQ(periph->Settings().maxBanknoteInsertionPerTx, 7u);
    EXPECT_EQ(periph->Settings().retryBillDispense, 5);

    // A started object starts once.
    EXPECT_EQ(periph->Start(&m_host, &m_host), 0x2012u);
    EXPECT_EQ(m_factory.TagControl()->Script().Count("Start"), 1);
}

TEST_F(PeriphStart, DefaultsWithoutAnySetting) {
    const auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    EXPECT_EQ(m_factory.TagControl()->Script().Calls().front(), "Start(7, 9600)");
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls().front(), "Start(1, 9600)");
    // The cassettes are in; the trash box, with no id kept, is out.
    EXPECT_EQ(m_factory.BNA_F56()->Script().Calls().front(), "Start(10, 9600, 1, 1, 0)");
    EXPECT_EQ(periph->Settings().maxCoinInsertionPerTx, 15u);
    EXPECT_EQ(periph->Settings().maxBanknoteInsertionPerTx, 15u);
    EXPECT_EQ(periph->Settings().retryBillDispense, 3);
    // The "known" trace is written for a setting that was found, not for a default, so port 1 is
    // used without it.
    EXPECT_EQ(Traces("GetConfig", "CnfCoinPortNumber known : 1"), 0);
    // The recycler is not fitted: never opened, no alarm.
    EXPECT_EQ(m_factory.BNA6()->Script().Count("BNA_Start"), 0);
    EXPECT_TRUE(AlarmChanges("ALARM_BNA_DISCONNECTED").empty());
    // The DIO board can't be loaded in this setup. That is traced and start still succeeds.
    EXPECT_EQ(Traces("CRororoduzPeriph::Start", "DIO board Load failure"), 1);
    EXPECT_EQ(Traces("SendParameterSetting", "Success[15][0][30][30][0]"), 1);
}

TEST_F(PeriphStart, OnlyCassetteOneReportedSendsItsRecordWithZerosForCassetteZero) {
    // Cassette 0 has a value of 500 configured on purpose: the zeros expected for it then come
    // from the cassette not being reported, not from a missing setting.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[BillHopper_0]\nFacialValue=500\n[BillHopper_1]\nFacialValue=1000\nLength_L=150\n"
                     "Length_H=152\nThickness=11\n");
    const auto periph = Make();
    F56CommandResult onlySecond;
    onlySecond.positive = 1;
    // The second status belongs to cassette 1, so this answer reports that cassette alone. The
    // first status keeps its default and counts as not present.
    onlySecond.status2.present = 1;
    m_factory.BNA_F56()->SetCommandResult(onlySecond);
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);

    // An absent cassette selects the initialisation with records in place of the plain one;
    // exactly one of the two may be sent.
    EXPECT_EQ(m_factory.BNA_F56()->Script().Count("SendInit"), 0);
    EXPECT_EQ(m_factory.BNA_F56()->Script().Count("SendInitWithCassettes"), 1);
    const CassetteInitRecord sent = m_factory.BNA_F56()->LastCassettes();
    // Packed fields: compared as copies.
    EXPECT_EQ(int{sent.cassette[0].FacialValue}, 0);
    EXPECT_EQ(int{sent.cassette[0].Length_L}, 0);
    EXPECT_EQ(int{sent.cassette[0].Thickness}, 0);
    EXPECT_EQ(int{sent.cassette[1].FacialValue}, 1000);
    EXPECT_EQ(int{sent.cassette[1].Length_L}, 150);
    EXPECT_EQ(int{sent.cassette[1].Length_H}, 152);
    EXPECT_EQ(int{sent.cassette[1].Thickness}, 11);
    EXPECT_TRUE(AlarmChanges("ALARM_BNDISPENSER_INIT_FAIL").empty());
}

TEST_F(PeriphStart, CommandsWaitForTheEndOfStartAndLockAnswersAtOnce) {
    const auto periph = Make();
    const std::uint32_t amount = 100;
    // The object exists but hasn't started, so the command is refused at once and not kept for
    // later.
    EXPECT_EQ(periph->HandOverAsyncCmd(1307, &amount), INTA_RESULT_NOT_STARTED);
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    const std::size_t before = m_host.Events().size();
    EXPECT_EQ(periph->Lock(0, 60000, 0, 0), INTA_RESULT_OK);
    const auto events = m_host.Events();
    // There is no waiting here: the event must already be in the list when Lock returns, and it
    // must be the only new one.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().xfsCommand, static_cast<std::uint32_t>(EXEC_LOCK));
    EXPECT_EQ(periph->Stop(), INTA_RESULT_OK);
}

TEST_F(PeriphStart, DeletingAStartedObjectEndsItsMainThread) {
    auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    // Stop is not called first, so the destructor has to end the thread itself. The thread's last
    // trace goes to the host, which therefore has to outlive the peripheral.
    periph.reset();
    EXPECT_EQ(Traces("ThreadGlobalFid", "Stop thread asked"), 1);
}

TEST_F(PeriphStart, ReportDistributeItemRaisesTheReturnAndTheCounts) {
    const auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    // Start raises events too, so the two expected here are addressed relative to the count taken
    // just before the call.
    const std::size_t before = m_host.Events().size();
    periph->ReportDistributeItem(3, 2);
    const auto events = m_host.Events();
    ASSERT_EQ(events.size(), before + 2);
    // The return comes first and the automatic event with the counts second; both are raised
    // before the call returns.
    EXPECT_TRUE(events[before].isReturn);
    EXPECT_EQ(events[before].eventType, 2u);
    EXPECT_EQ(events[before].xfsCommand, 801u);
    EXPECT_FALSE(events[before + 1].isReturn);
    EXPECT_EQ(events[before + 1].eventType, 2003u);
    // The two arguments follow each other as 32-bit values, lowest byte first: 3 becomes 3, 0, 0,
    // 0 and 2 becomes 2, 0, 0, 0.
    EXPECT_EQ(events[before + 1].data, (std::vector<std::uint8_t>{3, 0, 0, 0, 2, 0, 0, 0}));
}

}  // namespace
