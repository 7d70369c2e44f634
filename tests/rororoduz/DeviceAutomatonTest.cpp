// The coin, banknote and QR-code automatons on their threads, over the real
// peripheral with fake drivers, reporting to a recording sink.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/bnaautomaton/IBNAAutomatonResp.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/chsautomaton/ICHSAutomatonResp.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"
#include "rororoduz/src/qrcodeautomaton/IQRCODEAutomatonResp.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;

// A plain copy of what a notification said, without pointers, so it stays valid after the
// notification is gone. Pieces that are present but empty differ from no pieces at all, hence a
// flag beside the count.
struct Report {
    std::uint32_t code = 0;
    std::uint32_t result = 0;
    std::uint32_t value = 0;
    bool hasPieces = false;
    std::size_t pieceCount = 0;
    bool drumsZero = true;
};

// Copies each notification and frees its pieces, as the peripheral does.
class RecordingSink final : public ICHSAutomatonResp, public IBNAAutomatonResp, public IQRCODEAutomatonResp {
public:
    // The three interfaces all lead to Take, so one list holds the reports of any automaton in
    // order of arrival.
    void OnCHSAutomatonNotification(AutomatonNotification* n) override { Take(n); }
    void OnBNAAutomatonNotification(AutomatonNotification* n) override { Take(n); }
    void OnQRCODEAutomatonNotification(AutomatonNotification* n) override { Take(n); }

    // The first `count` reports, once that many arrived (generous deadline).
    std::vector<Report> WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wake-ups and against reports that arrived before
        // the wait. When the deadline passes, the shorter list is returned, so callers check its
        // size before indexing.
        m_changed.wait_for(lock, 20s, [&] { return m_reports.size() >= count; });
        return m_reports;
    }
    std::vector<Report> Reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    // Runs on the thread that notifies, the automaton's own or the test's. Only values are kept,
    // since the sink must not hold on to the notification.
    void Take(AutomatonNotification* n) {
        Report r{n->code, n->result, n->value, n->pieces.has_value(), n->pieces ? n->pieces->size() : 0, true};
        // Folds the drum bytes into one flag that stays true only while each byte is 0.
        for (std::uint8_t b : n->drumCounts) r.drumsZero = r.drumsZero && b == 0;
        std::lock_guard lock(m_mutex);
        m_reports.push_back(r);
        // Waiters are woken for each report; their predicate decides whether enough have come.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

class DeviceAutomatonTest : public ::testing::Test {
protected:
    // The peripheral receives the addresses of the host and the driver factory, which is why both
    // are declared before it and destroyed after it.
    DeviceAutomatonTest()
        : m_periph(std::make_unique<CRororoduzPeriph>("Rororoduz", "RORORODUZ", &m_host, &m_factory)) {
        std::filesystem::create_directories(m_root.Path() / "D/KIV/log");  // the automatons' trace folder
    }

    CFakeESM2500& Coin() { return *m_factory.ESM2500(); }

    // Joins the text of the trace files whose name starts with the prefix; rfind at position 0 is
    // the starts-with test. The directory order is unspecified, so search the result for single
    // lines, not for a sequence across files.
    std::string TraceText(const std::string& prefix) const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / "D/KIV/log")) {
            if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
            std::ifstream in(entry.path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

    // Looks for a log line whose key is the given function name. The tests use it as evidence that
    // a function inside the peripheral ran or was skipped.
    bool HostLogged(const std::string& function) const {
        for (const auto& line : m_host.LogLines())
            if (line.key == function) return true;
        return false;
    }

    // Destruction runs from the bottom up: the sink goes first, then the peripheral, the factory,
    // the host and the test root. An automaton still held by the peripheral must therefore be
    // ended before the fixture is torn down.
    testsupport::TestRoot m_root;
    testsupport::CRecordingHost m_host;
    CFakeDriverFactory m_factory;
    std::unique_ptr<CRororoduzPeriph> m_periph;
    RecordingSink m_sink;
};

// Builds an answer with the given type and result, leaving all other fields at their defaults.
CHSEvent Answer(std::uint32_t type, std::uint32_t result) {
    CHSEvent answer;
    answer.type = type;
    answer.result = result;
    return answer;
}

// ---- Coin module automaton ----

enum class Module { Answers, Refuses, Silent, Disconnected };

// One command with one behaviour of the module, and the single report expected for it. The
// operation names the call on the fake that is made to fail, or that must not happen.
struct CoinCase {
    const char* name;
    std::uint32_t command;
    const char* operation;  // the fake's operation that decides the outcome
    std::uint32_t answerType;
    Module module;
    std::uint32_t notification;
    bool result;
    bool acceptorOpen;  // m_bCoinAcceptorOpen afterwards (start only)
};

void PrintTo(const CoinCase& c, std::ostream* out) { *out << c.name; }

class CoinCommandTest : public DeviceAutomatonTest, public ::testing::WithParamInterface<CoinCase> {};

// The fake is scripted before the automaton starts, so its thread finds the behaviour already in
// place when the command arrives.
TEST_P(CoinCommandTest, EachCommandRunsItsOperationAndReportsItsOutcome) {
    const CoinCase& c = GetParam();
    switch (c.module) {
        case Module::Answers:
            break;
        // The command is sent and answered, but with a refusal of the case's answer type.
        case Module::Refuses:
            Coin().SetAnswer(Answer(c.answerType, E_RESULT_REFUSED));
            break;
        // The sending operation itself returns false, so no answer is involved.
        case Module::Silent:
            Coin().Script().SetResult(c.operation, false);
            break;
        // The whole module is gone; the case then expects that its operation is not even tried.
        case Module::Disconnected:
            Coin().SetDisconnected(true);
            break;
    }
    // Local to the test, so the automaton is destroyed before the peripheral and the sink it
    // points to.
    CCHSAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    ASSERT_TRUE(automaton.SendCommand(c.command));
    const std::vector<Report> reports = m_sink.WaitFor(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, c.notification);
    EXPECT_EQ(reports[0].result, c.result ? 1u : 0u);
    EXPECT_EQ(reports[0].value, 0u);
    // Only the payback report, code 5, carries pieces, and it does so on failure too, so a
    // receiver can rely on their presence.
    EXPECT_EQ(reports[0].hasPieces, c.notification == 5);
    if (c.module == Module::Disconnected) {
        EXPECT_EQ(Coin().Script().Count(c.operation), 0);
    }
    // Checked for the start command only; the acceptorOpen column of the other rows is not
    // compared.
    if (c.command == CCHSAutomaton::kStartTransaction) {
        EXPECT_EQ(m_periph->IsCoinAcceptorOpen(), c.acceptorOpen);
    }
}

// Commands 0, 1 and 2 report under their own number, while payback, command 3, reports as 5. The
// start rows show when the open flag survives a failure: a refused transaction control or an
// unanswered opening leaves it set, a refused opening or a disconnected module leaves it false.
INSTANTIATE_TEST_SUITE_P(
    Coin, CoinCommandTest,
    ::testing::Values(
        CoinCase{"start", 0, "SendOpenAccepter", CHS_EVENT_OPEN_ACCEPTER, Module::Answers, 0, true, true},
        // Refused at the open-acceptor answer: the open flag is cleared again.
        CoinCase{"start_refused", 0, "SendOpenAccepter", CHS_EVENT_OPEN_ACCEPTER, Module::Refuses, 0, false, false},
        // Not answered at the open-acceptor command: the flag stays set.
        CoinCase{"start_silent", 0, "SendOpenAccepter", CHS_EVENT_OPEN_ACCEPTER, Module::Silent, 0, false, true},
        CoinCase{"start_no_transaction", 0, "SendTransactionControl", CHS_EVENT_TRANSACTION_CONTROL, Module::Refuses, 0,
                 false, true},
        CoinCase{"start_disconnected", 0, "SendTransactionControl", 0, Module::Disconnected, 0, false, false},
        CoinCase{"end", 1, "SendCloseAccepter", CHS_EVENT_CLOSE_ACCEPTER, Module::Answers, 1, true, false},
        CoinCase{"end_refused", 1, "SendCloseAccepter", CHS_EVENT_CLOSE_ACCEPTER, Module::Refuses, 1, false, false},
        CoinCase{"end_silent", 1, "SendCloseAccepter", CHS_EVENT_CLOSE_ACCEPTER, Module::Silent, 1, false, false},
        CoinCase{"payback", 3, "SendCancelPay", CHS_EVENT_CANCEL_PAY, Module::Answers, 5, true, false},
        CoinCase{"payback_refused", 3, "SendCancelPay", CHS_EVENT_CANCEL_PAY, Module::Refuses, 5, false, false},
        CoinCase{"payback_disconnected", 3, "SendCancelPay", 0, Module::Disconnected, 5, false, false},
        CoinCase{"encash", 2, "SendEncashToCoinbox", CHS_EVENT_ENCASH_TO_COINBOX, Module::Answers, 2, true, false},
        CoinCase{"encash_refused", 2, "SendEncashToCoinbox", CHS_EVENT_ENCASH_TO_COINBOX, Module::Refuses, 2, false,
                 false},
        CoinCase{"encash_disconnected", 2, "SendEncashToCoinbox", 0, Module::Disconnected, 2, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The reported value is the 35 already booked for the transaction, and a successful payback sets
// the coin count from 4 back to 0.
TEST_F(DeviceAutomatonTest, CoinPaybackReportsTheAmountTakenInTheTransaction) {
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinAmount = 35; });
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinCount = 4; });
    CCHSAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    automaton.SendCommand(CCHSAutomaton::kPayback);
    const std::vector<Report> reports = m_sink.WaitFor(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, 35u);
    EXPECT_EQ(m_periph->PaymentState().txCoinCount, 0u);
}

TEST_F(DeviceAutomatonTest, RefundsWhileTheModuleIsSilentReportFailureWithEmptyPieces) {
    Coin().SetDisconnected(true);
    CCHSAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    const std::uint32_t coins[2] = {3, 0};
    // Queued one behind the other and handled in that order: the refund reports as 3, the prepared
    // refund as 4.
    automaton.SendRefund(coins);
    automaton.SendPrepareRefund(coins);
    const std::vector<Report> reports = m_sink.WaitFor(2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].code, 3u);
    EXPECT_EQ(reports[1].code, 4u);
    for (const Report& r : reports) {
        EXPECT_EQ(r.result, 0u);
        EXPECT_TRUE(r.hasPieces);
        EXPECT_EQ(r.pieceCount, 0u);
    }
    // Stronger than looking for a single operation: nothing at all was sent to the silent module.
    EXPECT_TRUE(Coin().Script().Calls().empty());
}

// The exit code arrives as the result of the closing report, code 10. It is 0 when done, 1 when
// the opening failed and 2 when the closing failed.
struct ReplenishmentCase {
    const char* name;
    bool openRefused;
    bool closeRefused;
    std::vector<std::uint32_t> codes;  // notifications in order
    std::uint32_t exitCode;
    bool refundChecked;
};

void PrintTo(const ReplenishmentCase& c, std::ostream* out) { *out << c.name; }

class ReplenishmentTest : public DeviceAutomatonTest, public ::testing::WithParamInterface<ReplenishmentCase> {};

// Follows a replenishment from its start to its closing report and checks that the automaton is
// back in the transaction state whichever way it ends.
TEST_P(ReplenishmentTest, EndsWithItsExitCodeAndClearsTheFlag) {
    const ReplenishmentCase& c = GetParam();
    // At most one of the two refusals is set in a case, so the exit code points to one step.
    if (c.openRefused) Coin().SetAnswer(Answer(CHS_EVENT_OPEN_ACCEPTER, E_RESULT_REFUSED));
    if (c.closeRefused) Coin().SetAnswer(Answer(CHS_EVENT_CLOSE_ACCEPTER, E_RESULT_REFUSED));
    // Raised, the overall change check evaluates its rule, which shows in the log.
    m_periph->SetAlarm("ALARM_REFUND_IMPOSSIBLE");
    CCHSAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    automaton.SendCommand(CCHSAutomaton::kStartReplenishment);
    if (!c.openRefused) {
        // The stop must wait for report 11, acceptor opened, because a stop sent with no
        // replenishment running is ignored.
        ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);
        EXPECT_TRUE(automaton.IsRecyclerReplenishment());
        EXPECT_EQ(automaton.State(), CCHSAutomaton::kReplenishmentState);
        automaton.SendCommand(CCHSAutomaton::kStopReplenishment);
    }
    const std::vector<Report> reports = m_sink.WaitFor(c.codes.size());
    std::vector<std::uint32_t> codes;
    for (const Report& r : reports) codes.push_back(r.code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(reports.back().result, c.exitCode);
    // The state belongs to the automaton's thread, which may still be finishing when the last
    // report arrives, so it is polled and not read once.
    EXPECT_TRUE(testsupport::WaitFor([&] { return automaton.State() == CCHSAutomaton::kTransactionState; }));
    EXPECT_FALSE(automaton.IsRecyclerReplenishment());
    // The refund check leaves its function name in the host's log; it is expected after a
    // completed replenishment only.
    EXPECT_EQ(HostLogged("IsBrenlogRefundPosible"), c.refundChecked);
    // The replenishment opens the acceptor without a payment transaction.
    EXPECT_EQ(Coin().Script().Count("SendTransactionControl"), 0);
}

// A refused opening gives report 10 alone, since the acceptor was not opened. A refused closing
// gives 11 and then 10 with exit code 2, and skips the refund check.
INSTANTIATE_TEST_SUITE_P(Coin, ReplenishmentTest,
                         ::testing::Values(ReplenishmentCase{"done", false, false, {11, 10}, 0, true},
                                           ReplenishmentCase{"open_fails", true, false, {10}, 1, false},
                                           ReplenishmentCase{"close_fails", false, true, {11, 10}, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceAutomatonTest, DuringAReplenishmentPaymentCommandsAreRefusedAndRepeatsDropped) {
    // A trace path is passed because the test reads the trace back; the folder it leads to is
    // created by the fixture under the test root.
    CCHSAutomaton automaton(m_periph.get(), &m_sink, {}, "D://KIV//log//ChsAutomaton");
    automaton.StartAutomaton();
    // Command 8 with no replenishment running is ignored.
    automaton.SendCommand(CCHSAutomaton::kStopReplenishment);
    automaton.SendCommand(CCHSAutomaton::kStartReplenishment);
    // Ensures the automaton is in the replenishment state before the next three commands; sent
    // earlier, they would prove nothing about it.
    ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);  // acceptor opened
    automaton.SendCommand(CCHSAutomaton::kStartReplenishment);
    automaton.SendStartTransaction(100);
    automaton.SendCommand(CCHSAutomaton::kCountDrums);
    // Five commands give three reports: the early stop and the repeated start are dropped without
    // an answer.
    const std::vector<Report> reports = m_sink.WaitFor(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].code, 11u);
    // The payment start is answered false at once; the drum count, failed, at once.
    EXPECT_EQ(reports[1].code, 0u);
    EXPECT_EQ(reports[1].result, 0u);
    EXPECT_EQ(reports[2].code, 9u);
    EXPECT_EQ(reports[2].result, 0u);
    EXPECT_TRUE(reports[2].drumsZero);
    // Neither the refused payment nor the failed drum count ends the running replenishment.
    EXPECT_EQ(automaton.State(), CCHSAutomaton::kReplenishmentState);
    EXPECT_NE(TraceText("ChsAutomaton").find("TreatCHSRecyclersFillingState - don't know what to do .. so do nothing"),
              std::string::npos);
    // The repeated start must not open the acceptor a second time.
    EXPECT_EQ(Coin().Script().Count("SendOpenAccepter"), 1);
}

// Same answer as during a replenishment: code 9, failed, with zero drum counts, so a caller
// waiting for the count is not left without a report.
TEST_F(DeviceAutomatonTest, DrumCountIsAnsweredAtOnceOutsideAReplenishment) {
    CCHSAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    automaton.SendCommand(CCHSAutomaton::kCountDrums);
    const std::vector<Report> reports = m_sink.WaitFor(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 9u);
    EXPECT_EQ(reports[0].result, 0u);
    EXPECT_TRUE(reports[0].drumsZero);
}

TEST_F(DeviceAutomatonTest, InsertedCoinsAreReportedOnTheCallersThread) {
    CCHSAutomaton automaton(m_periph.get(), &m_sink);
    automaton.OnCoinInserted(10);  // no thread needed
    // Read without waiting: the report has to be there when OnCoinInserted returns. The coin's
    // value, 10, travels in the result field.
    const std::vector<Report> reports = m_sink.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 7u);
    EXPECT_EQ(reports[0].result, 10u);
}

// ---- QR-code automaton ----

TEST_F(DeviceAutomatonTest, QrCodeAnswersAtOnceAndNeverEncashes) {
    // Start, end and encash are answered as 0, 1 and 2. There is no QR-code device to wait for, so
    // start and end succeed, while encash reports failure and the amount 0.
    CQRCODEAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    automaton.SendStartTransaction(250);
    automaton.SendCommand(3);  // payback: not a QR-code command
    automaton.SendCommand(1);
    automaton.SendCommand(2);
    // Four commands were sent but three reports are awaited. If the payback were answered, its
    // report would come second and break the codes expected below.
    const std::vector<Report> reports = m_sink.WaitFor(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].code, 0u);
    EXPECT_EQ(reports[0].result, 1u);
    EXPECT_EQ(reports[1].code, 1u);
    EXPECT_EQ(reports[1].result, 1u);
    EXPECT_EQ(reports[2].code, 2u);
    EXPECT_EQ(reports[2].result, 0u);
    EXPECT_EQ(reports[2].value, 0u);
    // An inserted amount is reported as 7 with the value in the result field, just as the coin
    // automaton does it.
    automaton.OnCoinInserted(250);
    const std::vector<Report> all = m_sink.WaitFor(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].code, 7u);
    EXPECT_EQ(all[3].result, 250u);
}

// ---- Banknote automaton ----

TEST_F(DeviceAutomatonTest, BanknoteCommandsThatCannotRunReportFailureWithoutTouchingTheRecycler) {
    m_periph->SetAlarm("ALARM_BNA_TILL_FULL");
    CBNAAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    // Drops whatever the start-up sent to the recycler, so the later check for an empty list
    // covers these three commands alone.
    m_factory.BNA6()->Script().ClearCalls();
    // A full till: the recycler is not opened.
    automaton.SendStartTransaction(100);
    // A disconnected bill dispenser: a refund skips the operation.
    m_periph->SetAlarm("ALARM_BNDISPENSER_DISCONNECTED");
    // The quantities asked for in the refund; since the dispenser counts as disconnected, they
    // must come back neither as a value nor as pieces.
    const std::uint32_t notes[2] = {2, 1};
    automaton.SendRefund(notes);
    automaton.SendPrepareRefund(notes);
    const std::vector<Report> reports = m_sink.WaitFor(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].code, 0u);
    EXPECT_EQ(reports[1].code, 3u);
    EXPECT_EQ(reports[2].code, 4u);
    for (const Report& r : reports) {
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(r.value, 0u);
    }
    // A refund report carries pieces even when the operation was skipped; the list is simply
    // empty.
    EXPECT_TRUE(reports[1].hasPieces);
    EXPECT_EQ(reports[1].pieceCount, 0u);
    EXPECT_TRUE(m_factory.BNA6()->Script().Calls().empty());
    // The fake shows that no device call was made, and the host's log shows that the peripheral's
    // own functions were not entered either.
    EXPECT_FALSE(HostLogged("RealModebanknoteOpen"));
    EXPECT_FALSE(HostLogged("RealModebanknoteRefund"));
}

// Start, end, encash and payback each still get their failure report, so the peripheral is not
// left waiting when the recycler is gone.
TEST_F(DeviceAutomatonTest, ADisconnectedRecyclerSkipsEveryOperation) {
    m_factory.BNA6()->SetDisconnected(true);
    CBNAAutomaton automaton(m_periph.get(), &m_sink);
    automaton.StartAutomaton();
    for (std::uint32_t command : {0u, 1u, 2u, 3u}) automaton.SendCommand(command);
    const std::vector<Report> reports = m_sink.WaitFor(4);
    ASSERT_EQ(reports.size(), 4u);
    // The codes for commands 0 to 3 in order; payback, the last, reports as 5.
    const std::uint32_t codes[] = {0, 1, 2, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reports[i].code, codes[i]);
        EXPECT_EQ(reports[i].result, 0u);
    }
    EXPECT_FALSE(HostLogged("RealModebanknoteClose"));
    EXPECT_FALSE(HostLogged("RealModebanknoteEncash"));
}

TEST_F(DeviceAutomatonTest, ANoteInsertedWhileNoPaymentRunsIsReportedButNotCounted) {
    CBNAAutomaton automaton(m_periph.get(), &m_sink);
    // Called on the test's thread without starting the automaton, so the report can be read at
    // once.
    automaton.OnBanknoteInserted(50);
    const std::vector<Report> reports = m_sink.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 7u);
    EXPECT_EQ(reports[0].result, 50u);
    // The insertion counter is a host variable; its name must be missing from all writes, because
    // a note outside a payment must not count towards one.
    for (const std::string& write : m_host.VariableWrites())
        EXPECT_EQ(write.find("BANKNOTE_INSERTION"), std::string::npos);
}

TEST_F(DeviceAutomatonTest, CommandsAfterTheStopAreRefusedAndTheAutomatonsGoWithThePeripheral) {
    auto chs = std::make_unique<CCHSAutomaton>(m_periph.get(), &m_sink);
    chs->StartAutomaton();
    // A stopped automaton refuses commands by returning false, so the caller knows no report will
    // follow. It can be started again, after which commands are accepted.
    chs->StopAutomaton();
    EXPECT_FALSE(chs->SendCommand(CCHSAutomaton::kStartTransaction));
    chs->StartAutomaton();
    EXPECT_TRUE(chs->SendCommand(CCHSAutomaton::kCountDrums));
    ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);
    // The peripheral's destruction stops and deletes the automatons it holds.
    m_periph->ReplaceCoinAutomaton(rororoduzautomatons::Owned<CCHSAutomaton>(chs.release()));
    // The owning pointer takes the automaton over directly and is then moved into the peripheral,
    // like the coin automaton released to it above.
    rororoduzautomatons::Owned<CQRCODEAutomaton> qrCodes(new CQRCODEAutomaton(m_periph.get(), &m_sink));
    qrCodes->StartAutomaton();
    m_periph->ReplaceQrCodeAutomaton(std::move(qrCodes));
    // Reset by hand while the sink still exists: both automatons point to it, and the fixture
    // would destroy the sink before the peripheral.
    m_periph.reset();
}

}  // namespace
