// The coin module's coin and status reports and the coin automaton's results.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

using Counters = std::array<std::int16_t, 4>;

// Builds a coin report from the four counters; it counts as successful unless a result is passed.
// The counters are running totals, not increments: the module books the difference from the stored
// ones. The number of bytes copied comes from the report's own field, so Counters has to be at
// least as large as that field.
CHSEvent CoinReport(Counters counters, std::uint32_t result = E_RESULT_SUCCESS) {
    CHSEvent report;
    report.type = CHS_EVENT_COIN_INSERT;
    report.result = result;
    std::memcpy(report.coinInsert, counters.data(), sizeof report.coinInsert);
    return report;
}

// Entry points are plain function pointers and can't carry state, so their calls are counted in
// globals. A test must zero the counters it uses, since they keep their values from one test to
// the next. They are atomic so that a call made on another thread can be counted and polled.
std::atomic<int> g_shutterClosed{0};
std::atomic<int> g_lightOff{0};
// The comma operator counts the call first and then yields true as the return value.
bool CloseShutter() { return ++g_shutterClosed, true; }
bool LightOff() { return ++g_lightOff, true; }
std::atomic<int> g_buzzerOn{0};
bool BuzzerOn() { return ++g_buzzerOn, true; }

class PeriphCoinTest : public BoxFixture {
protected:
    // The first call builds the coin automaton, with the module passed for both constructor
    // arguments, and reads the limits. Later calls find the automaton in place and return the same
    // module unchanged.
    CRororoduzPeriph& Coins() {
        CRororoduzPeriph& periph = Periph();
        if (!periph.CoinAutomaton()) {
            periph.ReplaceCoinAutomaton(rororoduzautomatons::Owned<CCHSAutomaton>(new CCHSAutomaton(&periph, &periph)));
            periph.ReadTransactionLimits();  // 15 coins a transaction
        }
        return periph;
    }
    void Report(const CHSEvent& event) { m_factory.ESM2500()->RaiseResponse(event); }
    // Counts one step per coin, not per report: the report table expects two more after a report
    // with two coins.
    int CoinsNotified() const { return m_steps.Count(RororoduzStep::CoinAutomatonNotified, AutoN_MoneyInserted); }
    Counters Stored() { return Periph().PaymentState().lastCoinInsertInfo; }
    // Sets the baseline that the next report is compared with. Going from {2, 0, 0, 0} to {3, 0,
    // 0, 0} is one new coin, not three.
    void Store(Counters counters) {
        Periph().UpdatePaymentState([&](RororoduzPaymentState& p) { p.lastCoinInsertInfo = counters; });
    }
};

// Amounts come from how far each counter grew: type 0 is worth 10 and type 1 is worth 5, so {2, 0,
// 0, 0} to {3, 1, 0, 0} books 10 + 5 = 15 for two coins. The third counter holds rejects and adds
// no money. The growth is taken in 16 bits, so 32767 to -32768 is one coin. Counters that went
// back book nothing but become the new baseline, while a failed report leaves the old baseline in
// place.
TEST_F(PeriphCoinTest, CoinReportTable) {
    struct Case {
        const char* name;
        Counters before, report;
        std::uint32_t result;
        std::uint32_t amount;
        std::uint32_t coins;
        std::uint32_t rejects;
        Counters stored;
    };
    const Case cases[] = {
        {"one dollar", {2, 0, 0, 0}, {3, 0, 0, 0}, 0, 10, 1, 0, {3, 0, 0, 0}},
        {"a dollar and fifty cents in one report", {2, 0, 0, 0}, {3, 1, 0, 0}, 0, 15, 2, 0, {3, 1, 0, 0}},
        {"two dollars in one report", {0, 0, 0, 0}, {2, 0, 0, 0}, 0, 20, 2, 0, {2, 0, 0, 0}},
        {"wrap past 32767", {32767, 0, 0, 0}, {-32768, 0, 0, 0}, 0, 10, 1, 0, {-32768, 0, 0, 0}},
        {"a reject and a coin", {1, 0, 3, 0}, {1, 1, 4, 0}, 0, 5, 1, 1, {1, 1, 4, 0}},
        {"counters went back", {5, 2, 1, 0}, {1, 0, 0, 0}, 0, 0, 0, 0, {1, 0, 0, 0}},
        {"nothing grew", {2, 0, 0, 0}, {2, 0, 0, 0}, 0, 0, 0, 0, {2, 0, 0, 0}},
        {"failed report", {2, 0, 0, 0}, {7, 7, 7, 0}, 5, 0, 0, 0, {2, 0, 0, 0}},
    };
    CRororoduzPeriph& periph = Coins();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one module, so the baseline and the three totals are set again before
        // each report; otherwise a case would inherit the sums of the one before.
        Store(c.before);
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinAmount = 0; });
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinCount = 0; });
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinRejectCount = 0; });
        // The step count keeps growing over the whole test, so only the difference made by this
        // report is compared.
        const int notified = CoinsNotified();
        Report(CoinReport(c.report, c.result));
        EXPECT_EQ(periph.PaymentState().txCoinAmount, c.amount);
        EXPECT_EQ(periph.PaymentState().txCoinCount, c.coins);
        EXPECT_EQ(periph.PaymentState().coinRejectCount, c.rejects);
        EXPECT_EQ(CoinsNotified() - notified, static_cast<int>(c.coins));
        EXPECT_EQ(Stored(), c.stored);
    }
    EXPECT_TRUE(Traced("CHS_EVENT_COIN_INSERT", "CHS_EVENT_COIN_INSERT - FAILURE"));
    EXPECT_TRUE(Traced("CHS_EVENT_COIN_INSERT", "Error case 1"));
}

// In maintenance mode each coin raises an event with the sum so far, not its own value: 10 for the
// first coin, then 10 + 5 = 15. The payment side gets no notification, but the counters are still
// stored, so a later report won't book these coins again.
TEST_F(PeriphCoinTest, MaintenanceRaisesTheRunningTotal) {
    CRororoduzPeriph& periph = Coins();
    periph.SetMaintenanceCoinCount(true);
    Report(CoinReport({1, 0, 0, 0}));
    Report(CoinReport({1, 1, 0, 0}));
    const auto events = AutoEvents(cash::EVT_MAINTENANCE_COIN);
    ASSERT_EQ(events.size(), 2u);
    std::vector<std::uint32_t> totals;
    for (const auto& event : events) {
        EXPECT_EQ(event.xfsCommand, static_cast<std::uint32_t>(cash::CMD_MAINTENANCE_COIN_ACCEPTOR));
        ASSERT_EQ(event.data.size(), 4u);
        std::uint32_t total = 0;
        // The total travels as four raw bytes; copying them out avoids reading a possibly
        // unaligned integer in place.
        std::memcpy(&total, event.data.data(), 4);
        totals.push_back(total);
    }
    EXPECT_EQ(totals, (std::vector<std::uint32_t>{10, 15}));
    EXPECT_EQ(CoinsNotified(), 0);
    EXPECT_EQ(Stored(), (Counters{1, 1, 0, 0}));
}

// During a replenishment the money is booked from the automaton's notification and not from the
// coin report. In a code 7 notification, result is the coin's value: two coins of 10 and 5 take
// the amounts from 100 to 115 and the counts from 100 to 102.
TEST_F(PeriphCoinTest, ReplenishmentCoinsAreAgentAdditions) {
    CRororoduzPeriph& periph = Coins();
    for (const char* name : {"GLOBAL_AMOUNT", "COIN_INSERTION", "AVL_COIN_INSERTION", "MNT_COIN_INSERTION",
                             "AMOUNT_COIN_INSERTION", "AGENT_ADDED_AMOUNT"}) {
        m_host.DeclareVariable(kPeriph, name, 100);
    }
    // Only coin types 0 and 1: a value used as an index would book nothing or a wrong amount.
    periph.GetCurrency()->m_Coins = {50, 60};
    periph.CoinAutomaton()->SetRecyclerReplenishment(true);
    PaymentAutomaton();
    // A coin report while the replenishment runs is left to the automaton and not stored.
    Report(CoinReport({1, 0, 0, 0}));
    EXPECT_TRUE(Traced("CHS_EVENT_COIN_INSERT", "Error case"));
    EXPECT_EQ(Stored(), (Counters{0, 0, 0, 0}));

    AutomatonNotification coin;
    coin.code = 7;
    coin.result = 10;
    periph.OnCHSAutomatonNotification(&coin);
    // Taken after the first coin, so the comparison below sees only what the second one wrote. Its
    // values still include both coins.
    const std::size_t writesBefore = m_host.VariableWrites().size();
    coin.result = 5;
    periph.OnCHSAutomatonNotification(&coin);
    // The coin's counters in one write: a power cut leaves all of them or none.
    const std::vector<std::string> writes = m_host.VariableWrites();
    EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<std::ptrdiff_t>(writesBefore), writes.end()),
              std::vector<std::string>{"GLOBAL_AMOUNT=115 COIN_INSERTION=102 AVL_COIN_INSERTION=102 "
                                       "MNT_COIN_INSERTION=102 AMOUNT_COIN_INSERTION=115 AGENT_ADDED_AMOUNT=115"});
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), 115);
    EXPECT_EQ(m_host.Variable(kPeriph, "AGENT_ADDED_AMOUNT"), 115);
    EXPECT_EQ(m_host.Variable(kPeriph, "AMOUNT_COIN_INSERTION"), 115);
    for (const char* name : {"COIN_INSERTION", "AVL_COIN_INSERTION", "MNT_COIN_INSERTION"}) {
        EXPECT_EQ(m_host.Variable(kPeriph, name), 102) << name;
    }
    // An addition, not a payment.
    EXPECT_TRUE(PaymentPosts().empty());
}

// The reject total starts at 8. The reject counter going from 4 to 5 makes it 9, which does
// nothing more; going from 5 to 6 makes it 10, which sounds the buzzer and sets the total back to
// 0 for the next round.
TEST_F(PeriphCoinTest, BuzzerAtTheRejectLimit) {
    CRororoduzPeriph& periph = Coins();
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinRejectCount = 8; });
    periph.SetDioEntry(&DioEntryPoints::SendBuzzerOn, &BuzzerOn);
    g_buzzerOn = 0;
    Store({2, 0, 4, 0});
    Report(CoinReport({2, 0, 5, 0}));
    EXPECT_EQ(periph.PaymentState().coinRejectCount, 9u);
    EXPECT_EQ(g_buzzerOn.load(), 0);
    Report(CoinReport({2, 0, 6, 0}));
    EXPECT_EQ(periph.PaymentState().coinRejectCount, 0u);
    // The buzzer is polled for because it may sound after the report call has returned. The exact
    // check that follows would also catch a late one from the ninth reject.
    EXPECT_TRUE(testsupport::WaitFor([] { return g_buzzerOn.load() == 1; }));
    EXPECT_EQ(g_buzzerOn.load(), 1);  // one buzzer for the tenth reject, none for the ninth
    EXPECT_TRUE(Traced("CHS_EVENT_COIN_INSERT", "Nb coin rejected: 10"));
}

// The count starts at 13 with a matching baseline, so each report adds one coin: the fourteenth
// leaves the shutter alone and the fifteenth reaches the limit, closing it and turning the light
// off. Both calls are checked without waiting, so they must be made before the report returns.
TEST_F(PeriphCoinTest, FifteenthCoinClosesTheShutter) {
    CRororoduzPeriph& periph = Coins();
    periph.SetDioEntry(&DioEntryPoints::SendCloseCHSShutter, &CloseShutter);
    periph.SetDioEntry(&DioEntryPoints::SendOffCHSLight, &LightOff);
    g_shutterClosed = 0;
    g_lightOff = 0;
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinCount = 13; });
    Store({13, 0, 0, 0});
    Report(CoinReport({14, 0, 0, 0}));
    EXPECT_EQ(g_shutterClosed.load(), 0);
    Report(CoinReport({15, 0, 0, 0}));
    EXPECT_EQ(periph.PaymentState().txCoinCount, 15u);
    EXPECT_EQ(g_shutterClosed.load(), 1);
    EXPECT_EQ(g_lightOff.load(), 1);
    // Without the board's functions the entry stays open.
    periph.SetDioEntry(&DioEntryPoints::SendOffCHSLight, nullptr);
    Report(CoinReport({16, 0, 0, 0}));
    EXPECT_EQ(g_shutterClosed.load(), 1);
}

// The first two entries of a status report feed vaults 0 and 1, and the next two feed hoppers 0
// and 1. Entry 2 marked as removed therefore extracts hopper 0, while the 40 coins of entry 3 go
// to hopper 1. Events are raised on a change of state, not for each report.
TEST_F(PeriphCoinTest, ChangeHopperOutAndBack) {
    CRororoduzPeriph& periph = Coins();
    CHSEvent status;
    status.type = CHS_EVENT_STUTAS;
    status.result = E_RESULT_SUCCESS;
    status.hopper[0].coinCount = 120;
    status.hopper[1].coinCount = 130;
    status.hopper[2].removed = 1;
    status.hopper[3].coinCount = 40;
    Report(status);
    EXPECT_TRUE(periph.Boxes().Hopper(0)->IsExtracted());
    EXPECT_FALSE(periph.Boxes().Hopper(1)->IsExtracted());
    EXPECT_EQ(periph.Boxes().Vault(0)->GetNbItem(), 120);
    EXPECT_EQ(periph.Boxes().Vault(1)->GetNbItem(), 130);
    EXPECT_EQ(periph.Boxes().Hopper(1)->GetNbItem(), 40);
    // While the hopper is out its sensor reads 1 and its id is cleared to 0. Once it is back the
    // sensor reads 0 and the id is the one the device gave.
    EXPECT_EQ(periph.GetBoxSensor(1).sensor, 1);
    EXPECT_EQ(periph.GetBoxSensor(1).id, 0u);
    EXPECT_EQ(AutoEvents(cash::EVT_BOX_EXTRACTED).size(), 1u);
    EXPECT_TRUE(Traced("OnCHSResponse", "Hoper[1] Aleeady Insert"));

    // The same status again is no new extraction: it leaves a trace, and the event count stays at
    // one.
    Report(status);
    EXPECT_TRUE(Traced("OnCHSResponse", "Hoper[0] Aleeady Extrade"));
    EXPECT_EQ(AutoEvents(cash::EVT_BOX_EXTRACTED).size(), 1u);

    CHSEvent id;
    id.type = E_GET_HOPPER_ID;
    id.result = E_RESULT_SUCCESS;
    id.hopperId = 9001;
    // The answer must be in place before the next report, because the module asks the device for
    // the hopper's id while it handles the insertion.
    m_factory.ESM2500()->SetAnswer(id);
    status.hopper[2].removed = 0;
    status.hopper[2].coinCount = 25;
    Report(status);
    EXPECT_FALSE(periph.Boxes().Hopper(0)->IsExtracted());
    EXPECT_EQ(periph.Boxes().Hopper(0)->GetHopperID(), 9001);
    EXPECT_EQ(periph.GetBoxSensor(1).sensor, 0);
    EXPECT_EQ(periph.GetBoxSensor(1).id, 9001u);
    // The event must carry the newly read id as its serial number, so the id has to be known
    // before the event is raised.
    const auto inserted = AutoEvents(cash::EVT_BOX_INSERTED);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(ReadMovement(inserted.front()).report.serialNumber, 9001u);
}

// Sends each result code and checks where it ends up: codes 0 to 7 go to the payment automaton,
// codes 8 to 12 go to the host, and 13 goes to neither.
TEST_F(PeriphCoinTest, AutomatonNotificationTable) {
    CRororoduzPeriph& periph = Coins();
    m_host.DeclareVariable(kPeriph, "GLOBAL_AMOUNT", 1000);
    m_host.DeclareVariable(kPeriph, "REFUNDED_AMOUNT", 0);
    struct Case {
        std::uint32_t code;
        std::uint32_t result;
        std::uint32_t value;
        const char* text;
        // The expected balance after this case, carried on from the cases before it, so their
        // order matters. The refund takes 1000 to 980, the prepared refund leaves it there, and
        // the payback of 15 takes it to 965. The encash result of 30 changes nothing.
        std::int32_t globalAmount;
        const char* posted;  // to the payment automaton
    };
    const Case cases[] = {
        {0, 1, 0, "Transaction start result", 1000, "SendCommandResult"},
        {1, 0, 0, "Transaction end result", 1000, "SendCommandResult"},
        {2, 1, 30, "Transaction encash result", 1000, "SendEncashResult"},
        {3, 1, 20, "Transaction refund result", 980, "SendRefundResult"},
        {4, 1, 20, "Transaction prepare refund result", 980, "SendRefundResult"},
        {5, 1, 15, "Transaction payback result", 965, "SendPaybackResult"},
        {6, 3, 0, "Transaction payment means change", 965, "SendPaymentMeansChange"},
        {7, 10, 0, "Transaction Coin Insertion", 965, "SendMoneyInserted"},
    };
    PaymentAutomaton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Posts pile up over the loop. Comparing only those added since this point shows that each
        // code posts exactly one message.
        const std::size_t posted = PaymentPosts().size();
        AutomatonNotification notification = Notification(c.code, c.result, c.value, true);
        periph.OnCHSAutomatonNotification(&notification);
        EXPECT_TRUE(Traced("OnCHSAutomatonNotification", c.text));
        EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), c.globalAmount);
        const auto posts = PaymentPosts();
        EXPECT_EQ(std::vector<std::string>(posts.begin() + static_cast<std::ptrdiff_t>(posted), posts.end()),
                  std::vector<std::string>{c.posted});
    }
    const std::size_t posted = PaymentPosts().size();
    // Two results carried 20, but it is booked once, and the payback's 15 is not counted as a
    // refund.
    EXPECT_EQ(m_host.Variable(kPeriph, "REFUNDED_AMOUNT"), 20);
    EXPECT_TRUE(m_host.Events().empty());

    AutomatonNotification drums;
    drums.code = 9;
    drums.result = 1;
    // Sixteen different values, so a swapped or dropped drum would show in the answer's data.
    for (int i = 0; i < 16; ++i) drums.drumCounts[i] = static_cast<std::uint8_t>(i);
    periph.OnCHSAutomatonNotification(&drums);
    auto events = Events(cash::CMD_COUNT_COIN_DRUMS);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isReturn);
    EXPECT_EQ(events[0].eventType, 1u);
    EXPECT_EQ(events[0].data, std::vector<std::uint8_t>(drums.drumCounts, drums.drumCounts + 16));

    // Result 3 is answered with type 2 and has its code at the start of the data; result 0 is
    // answered with type 1.
    AutomatonNotification stop = Notification(10, 3);
    periph.OnCHSAutomatonNotification(&stop);
    stop.result = 0;
    periph.OnCHSAutomatonNotification(&stop);
    AutomatonNotification opened = Notification(11);
    periph.OnCHSAutomatonNotification(&opened);
    AutomatonNotification filled = Notification(8);
    periph.OnCHSAutomatonNotification(&filled);
    // All four notifications come back under the filling command, in the order sent: the two stops
    // as returns, then the opened acceptor and the finished filling as plain events. The indexes
    // below rely on that order.
    events = Events(cash::CMD_DRUMS_FILLING);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].isReturn);
    EXPECT_EQ(events[0].eventType, 2u);
    ASSERT_EQ(events[0].data.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(events[0].data.begin(), events[0].data.begin() + 3),
              (std::vector<std::uint8_t>{3, 0, 0}));
    EXPECT_EQ(events[1].eventType, 1u);
    EXPECT_FALSE(events[2].isReturn);
    EXPECT_EQ(events[2].eventType, static_cast<std::uint32_t>(cash::EVT_PAYMENT_STARTED));
    EXPECT_TRUE(events[2].data.empty());
    EXPECT_FALSE(events[3].isReturn);
    EXPECT_EQ(events[3].eventType, static_cast<std::uint32_t>(cash::EVT_DRUM_COUNTS));

    AutomatonNotification status = Notification(12, 1);
    periph.OnCHSAutomatonNotification(&status);
    events = Events(cash::CMD_GET_MODULE_STATUS);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, 1u);
    const auto module = ModuleStatus(events[0]);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->module, 1u);

    const std::size_t before = m_host.Events().size();
    AutomatonNotification unknown = Notification(13);
    periph.OnCHSAutomatonNotification(&unknown);
    EXPECT_EQ(m_host.Events().size(), before);
    // The drums' and status results go to the host, never to the payment automaton.
    EXPECT_EQ(PaymentPosts().size(), posted);
}

// The releases are empty at first, so the later successes can only come from the three
// notifications. Nobody is waiting when those arrive, so a release has to be kept until it is
// taken; otherwise a quick result would be lost before its command began to wait.
TEST_F(PeriphCoinTest, ResultsWakeTheirWaits) {
    CRororoduzPeriph& periph = Coins();
    EXPECT_FALSE(periph.TakeRelease(RororoduzWait::CoinDrumsCounted));
    EXPECT_FALSE(periph.TakeRelease(RororoduzWait::CoinAcceptorOpened));
    EXPECT_FALSE(periph.TakeRelease(RororoduzWait::DrumsFillingStopped));
    for (std::uint32_t code : {9u, 11u, 10u}) {
        AutomatonNotification notification = Notification(code);
        periph.OnCHSAutomatonNotification(&notification);
    }
    EXPECT_TRUE(periph.TakeRelease(RororoduzWait::CoinDrumsCounted));
    EXPECT_TRUE(periph.TakeRelease(RororoduzWait::CoinAcceptorOpened));
    EXPECT_TRUE(periph.TakeRelease(RororoduzWait::DrumsFillingStopped));
}

TEST_F(PeriphCoinTest, ChsOutOfServiceUpdateOnlyLogs) {
    Periph().UpdateChsOOSAlarm();
    EXPECT_EQ(Traces("UpdateChsOOSAlarm"), (std::vector<std::string>{"Begin", "End"}));
    EXPECT_TRUE(m_host.AlarmChanges().empty());
}

}  // namespace

namespace {

// Runs the coin automaton for real, so the commands block until it answers or the answer time runs
// out.
class PeriphCoinDrumsTest : public PeriphCoinTest {
protected:
    // The answer time is set before the automaton is built and started. Tests that expect a result
    // pass 60 seconds so a slow machine doesn't fail them; the one without a result passes 50
    // milliseconds so it ends soon.
    CRororoduzPeriph& Running(std::chrono::milliseconds answer) {
        m_timings.automatonAnswer = answer;
        CRororoduzPeriph& periph = Coins();
        periph.CoinAutomaton()->StartAutomaton();
        return periph;
    }
    // Polls every 2 milliseconds and gives up with false after 60 seconds, so a hang becomes a
    // failed check. The predicate may be looking at something another thread is changing.
    template <class Predicate>
    static bool WaitFor(Predicate predicate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// The command returns OK only once the count's result is in, and by then the host must already
// have its single return event.
TEST_F(PeriphCoinDrumsTest, CountEndsWithItsResult) {
    CRororoduzPeriph& periph = Running(std::chrono::seconds(60));
    EXPECT_EQ(periph.TreatCountCoinDrums(), INTA_RESULT_OK);
    const auto events = Events(cash::CMD_COUNT_COIN_DRUMS);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isReturn);
}

// Holds the device's open call to prove that the command really waits for it. The command blocks,
// so it runs on its own thread while the test watches.
TEST_F(PeriphCoinDrumsTest, FillingWaitsForTheAcceptorToOpen) {
    CRororoduzPeriph& periph = Running(std::chrono::seconds(60));
    std::atomic<bool> release{false};
    m_factory.ESM2500()->Script().SetHook([&](const std::string& call) {
        // Matches the start of the text, so arguments after the name don't matter; other device
        // calls pass straight through.
        if (call.rfind("SendOpenAccepter", 0) != 0) return;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::atomic<bool> done{false};
    // Written by the handler thread and read only after the join, so it needs no atomic.
    std::uint32_t result = 99;
    std::thread handler([&] {
        result = periph.TreatDrumsFilling();
        done = true;
    });
    // Waits until the open call has been made and is held by the hook. Checking earlier could find
    // the command unfinished merely because it had not got that far.
    ASSERT_TRUE(WaitFor([&] { return m_factory.ESM2500()->Script().Count("SendOpenAccepter") == 1; }));
    EXPECT_FALSE(done.load());
    release = true;
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    handler.join();
    EXPECT_EQ(result, INTA_RESULT_OK);
    EXPECT_EQ(AutoEvents(cash::EVT_PAYMENT_STARTED).size(), 1u);
}

// Covers two ways to get no result: a stop with no replenishment running, and a count sent after
// the automaton was stopped. Both must fail once the answer time is over instead of blocking.
TEST_F(PeriphCoinDrumsTest, NoResultFailsTheCommand) {
    CRororoduzPeriph& periph = Running(std::chrono::milliseconds(50));
    // Not in a replenishment: the stop has no result.
    EXPECT_EQ(periph.TreatStopDrumsFilling(), INTA_RESULT_PERIPHERAL_FAILURE);
    // The text is fixed: it says 60s although the wait here is 50 milliseconds.
    EXPECT_TRUE(Traced("TreatStopDrumsFilling", "ERROR TimeOut 60s"));
    const auto events = Events(cash::CMD_DRUMS_FILLING);
    ASSERT_FALSE(events.empty());
    // The host is told of the failure too: the last event carries type 2, the same as a stop that
    // ended with result 3.
    EXPECT_EQ(events.back().eventType, 2u);
    periph.CoinAutomaton()->StopAutomaton();
    EXPECT_EQ(periph.TreatCountCoinDrums(), INTA_RESULT_PERIPHERAL_FAILURE);
}

}  // namespace
