// The payment commands from the acceptor's entry points through the main
// thread's handlers and the real automatons on the fake drivers: what the
// host receives for a sale, its settlement and its refunds.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "tests/rororoduz/PaymentAutomatonFixture.h"
#include "tests/rororoduz/PaymentRoadFixture.h"

namespace {

using namespace periphtest;
using Auto = CRororoduzAutomaton;

// The helpers read back what the host recorded (events, alarms, traces), so a test sends a
// request, waits for its return event and then compares. The reads take no lock on the order of
// things: a value is meaningful once the matching wait has ended.
class PeriphPaymentHandlers : public PaymentRoadFixture {
protected:
    // The 1609 report that reached the host last: its amounts and pieces.
    struct Report {
        // Both amounts start at 0, which is also what a test sees when no report came. A check of
        // a non-zero `asked` therefore shows that a report was received.
        std::uint32_t asked = 0;
        std::uint32_t refunded = 0;
        std::vector<cash::RororoduzMoneyEntry> pieces;
    };
    // The newest report is decoded in two steps: the fixed record first, then the piece list,
    // found through the slot `record.money`. Both must come from the same event, since the slot
    // refers to that event's payload.
    Report LastRefundReport() const {
        const auto reports = AutoOf(cash::EVT_REFUND_REPORT);
        if (reports.empty()) return {};
        const auto record = Read<cash::RororoduzRefundReport>(reports.back());
        return {record.asked, record.refunded, Entries(reports.back(), record.money)};
    }
    // Refund, then its report and completion.
    void RefundAndWait(std::uint32_t amount) {
        // Counting the earlier completions first lets one test call this several times: with one
        // refund already done, the wait is for the second completion and cannot be met by the
        // first.
        const std::size_t before = Completions(cash::CMD_REFUND).size();
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // to its own checks unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(m_periph->Refund(amount), INTA_RESULT_OK);
        ASSERT_TRUE(WaitCompletions(cash::CMD_REFUND, before + 1));
    }
    // Coins of 10 in coin recycler 0, so that change can be planned.
    void TenCoinsInRecycler(std::int32_t count) {
        CRororoduzPeriph& periph = *m_periph;
        // Item type 1 goes with the entry at index 1 of this list, the 10. A count of 5 then
        // stands for 50 in the recycler, and a count of 10 for 100.
        periph.GetCurrency()->m_Coins = {5, 10};
        periph.Boxes().Vault(0)->SetItemType(1);
        periph.Boxes().Vault(0)->SetNbItem(count, false);
    }
    // The coin module answers its status as usable and its till is identified: coins can
    // take part once two polls have read that status (a poll before it may have found the
    // module unusable, as a status answers by default).
    void CoinModuleInService() {
        CHSEvent status;
        status.type = CHS_EVENT_STUTAS;
        status.result = E_RESULT_SUCCESS;
        status.machineFlag3 = 0;
        m_factory.ESM2500()->SetAnswer(status);
        m_periph->Boxes().Till()->SetHopperID(7);
        m_periph->Boxes().Till()->ClearTillAlarm("ALARM_EXTRACTED");
        m_periph->UpdateGlobalState();
        // The count is taken after the new answer is set. From a count of 3 the wait needs 5: the
        // first of the two polls may have begun with the old status, the second cannot have. The
        // host's alarm must be gone as well.
        const int polled = m_steps.Count(RororoduzStep::CoinModuleAnswered);
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                return m_steps.Count(RororoduzStep::CoinModuleAnswered) >= polled + 2 &&
                       !HostAlarm("ALARM_COIN_OUTOFSERVICE");
            },
            60s));
    }
    bool RefundFailedAlarm() const { return HostAlarm("ALARM_REFUND_FAILED"); }
    // The refund's passes, as the constructor reads them.
    void RetryRefunds(int passes) {
        // The peripheral has already been built when a test calls this, so writing the file alone
        // would change nothing: the settings have to be read again on the line after it.
        m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                         "[Rororoduz]\nRefund_RetryTimes=" + std::to_string(passes) + "\n");
        m_periph->ReadConstructorSettings();
    }
    bool HostAlarm(const std::string& name) const { return m_host.HostAlarm("Rororoduz", name); }
};

// The peripheral's payment automaton replaced by one over scripted device automatons,
// so that each refund request is answered as a test device pays it.
class PeriphScriptedRefund : public PeriphPaymentHandlers {
protected:
    void SetUp() override {
        RororoduzTimings timings = PaymentTimings();
        timings.poll = 600s;  // no poll reads the automaton while it is replaced
        // The peripheral has to exist before the scripted automaton is made, because that
        // automaton takes a pointer to it and is then put in place of its own.
        Started(timings);
        std::filesystem::create_directories(m_root.Path() / "D/KIV/log");
        m_coins = std::make_unique<paymenttest::FakeDevice<CCHSAutomaton>>("CHS", m_recorder, "D://KIV//log//FakeChs");
        m_notes = std::make_unique<paymenttest::FakeDevice<CBNAAutomaton>>("BNA", m_recorder, "D://KIV//log//FakeBna");
        m_qr = std::make_unique<paymenttest::FakeDevice<CQRCODEAutomaton>>("QR", m_recorder, "D://KIV//log//FakeQr");
        // The automaton gets plain pointers to the three devices, which stay owned by this
        // fixture. They must outlive it, so `TearDown` has it deleted before the members are
        // destroyed.
        m_scripted = new Auto(m_periph.get(), m_coins.get(), m_notes.get(), m_qr.get(), nullptr, RororoduzTimings{},
                              "D://KIV//log//ScriptedAutomaton");
        m_scripted->StartAutomaton();
        // Ownership of the scripted automaton passes to the peripheral here, already started. The
        // real one comes back and is kept, so that `TearDown` can restore it.
        m_real = m_periph->ReplacePaymentAutomaton(rororoduzautomatons::Owned<Auto>(m_scripted));
    }
    void TearDown() override {
        // Stopped before it is swapped out, since the next line destroys it: the returned owner is
        // a temporary that nobody keeps. The base class then tears down a peripheral that has its
        // real automaton again.
        m_scripted->StopAutomaton();
        m_periph->ReplacePaymentAutomaton(std::move(m_real));  // the scripted one is deleted
        PaymentRoadFixture::TearDown();
    }
    // The coin device pays `paid[i]` (in pieces of 10) on the i-th refund request.
    void CoinsPay(std::vector<std::uint32_t> paid) {
        m_paid = std::move(paid);
        m_coins->SetAnswer(
            [this](Auto* automaton, std::uint32_t command, const std::uint32_t*) {
                // Other commands get no answer and are not counted, so `m_asked` counts refund
                // requests alone.
                if (command != 4) return;
                // A request beyond the end of the script is answered with 0 paid, so too short a
                // list shows up as a failing pass and not as a read out of range.
                const std::uint32_t amount = m_asked < m_paid.size() ? m_paid[m_asked] : 0;
                ++m_asked;
                // An amount of 30 becomes {10: 3}. The scripted amounts have to be multiples of
                // 10, or the pieces would add up to less than the amount. For 0 the map is left
                // empty, with no entry of count 0.
                const RororoduzPieceMap pieces = amount ? RororoduzPieceMap{{10, amount / 10}} : RororoduzPieceMap{};
                automaton->SendRefundResult(Auto::kDeviceCoins, 0, amount, &pieces);
            },
            m_scripted);
    }
    // The amounts the scripted automaton was asked to refund, from its trace.
    std::vector<std::string> AskedAmounts() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Path() / "D/KIV/log")) {
            // `rfind` with position 0 tests for a prefix: files of the other automatons in the
            // same directory are skipped, while any suffix after the name is accepted.
            if (entry.path().filename().string().rfind("ScriptedAutomaton", 0) != 0) continue;
            std::ifstream in(entry.path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::vector<std::string> asked;
        // This must match the automaton's trace text to the letter. If that wording changes, the
        // list comes back empty and the comparison in the test fails.
        const std::string mark = "Refund process - Remaining Amount to refund = ";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            const std::size_t from = at + mark.size();
            // Takes the digits right after the mark, "50" from "= 50" and a line end. If the text
            // stops at the last digit, the length becomes very large and `substr` cuts it at the
            // end of the text.
            asked.push_back(text.substr(from, text.find_first_not_of("0123456789", from) - from));
        }
        return asked;
    }

    // Declared before the devices built on it, so it is destroyed after them.
    paymenttest::Recorder m_recorder;
    std::unique_ptr<paymenttest::FakeDevice<CCHSAutomaton>> m_coins;
    std::unique_ptr<paymenttest::FakeDevice<CBNAAutomaton>> m_notes;
    std::unique_ptr<paymenttest::FakeDevice<CQRCODEAutomaton>> m_qr;
    Auto* m_scripted = nullptr;  // owned by the peripheral while it stands in
    rororoduzautomatons::Owned<Auto> m_real;
    std::vector<std::uint32_t> m_paid;
    // Serves both as the index of the next entry of `m_paid` and as the number of refund requests
    // the coin device has received.
    std::size_t m_asked = 0;
};

TEST_F(PeriphPaymentHandlers, ASaleWithCoinsAndANoteIsStartedPaidAndEncashed) {
    m_host.DeclareVariable("Rororoduz", "CNT_PERFORMED_PAIEMENT");
    CRororoduzPeriph& periph = Started();
    // Without this wrapper a failed wait inside the helper would not stop the test, and the sale
    // would start with the coin module still out of service.
    ASSERT_NO_FATAL_FAILURE(CoinModuleInService());
    ASSERT_EQ(Accept(70, 0, 1), INTA_RESULT_OK);
    // The wait also ends on a completion, so a refused payment is seen at once instead of after 60
    // s. The next assertion then tells the two outcomes apart.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !AutoOf(cash::EVT_PAYMENT_STARTED).empty() || !Completions(cash::CMD_ACCEPT_PAYMENT).empty(); },
        60s));
    ASSERT_TRUE(Completions(cash::CMD_ACCEPT_PAYMENT).empty());
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    EXPECT_EQ(TextsOf("TreatAcceptPayment"), std::vector<std::string>{"TreatAcceptPayment(70, 0) : Enter"});
    EXPECT_TRUE(periph.AreAcceptorsOpen());
    InsertCoin();
    InsertCoin();
    // Both coins must have been reported before the note goes in. That fixes the order of the
    // insertions, and the note can be read at index 2.
    ASSERT_TRUE(testsupport::WaitFor([&] { return AutoOf(cash::EVT_MONEY_INSERTED).size() == 2; }, 60s));
    // The two coins count for 20 together, so this note of 50 brings the sale to exactly 70 and
    // leaves 0 due.
    periph.OnBnaEscrowResp(50);
    ASSERT_TRUE(WaitCompletions(cash::CMD_ACCEPT_PAYMENT, 1));
    // The list holds the type of each return event: 1 for a command that succeeded, 2 for one that
    // failed. A single entry also shows that the payment was completed once.
    EXPECT_EQ(Completions(cash::CMD_ACCEPT_PAYMENT), std::vector<std::uint32_t>{1});
    const auto inserted = AutoOf(cash::EVT_MONEY_INSERTED);
    ASSERT_EQ(inserted.size(), 3u);
    EXPECT_EQ(Read<cash::RororoduzMoneyInsertion>(inserted[2]).kind, cash::MONEY_KIND_BANKNOTE);
    EXPECT_EQ(Read<cash::RororoduzMoneyInsertion>(inserted[2]).remaining, 0);
    const auto end = AutoOf(cash::EVT_TRANSACTION_END);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(Read<cash::RororoduzPaymentReport>(end[0]).inserted, 70u);
    // Acceptance has ended: the main thread polls the devices again.
    EXPECT_FALSE(periph.AreAcceptorsOpen());

    ASSERT_EQ(periph.Encash(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitCompletions(cash::CMD_ENCASH, 1));
    EXPECT_EQ(AutoOf(cash::EVT_ENCASHED).size(), 1u);
    // A count of 0 shows that the handler got the automaton's answer within its wait, and did not
    // complete the command after running out of time.
    EXPECT_EQ(Traces("TreatEncash", "ERROR - the result has not been return on time"), 0);
    EXPECT_EQ(m_host.Variable("Rororoduz", "CNT_PERFORMED_PAIEMENT"), 1);
}

TEST_F(PeriphPaymentHandlers, NotesOnlyWhileTheCoinModuleIsOutThenDeniedAndPaidBack) {
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    m_host.SetConfig("Rororoduz", "ModeNoteOnly", "1");
    CRororoduzPeriph& periph = Started();  // the coin module is out of service
    ASSERT_EQ(Accept(100, 2, 1), INTA_RESULT_OK);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !AutoOf(cash::EVT_PAYMENT_STARTED).empty(); }, 60s));
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    // Exactly one call of each: the note reader is given its denominations and started a single
    // time for this payment.
    EXPECT_EQ(m_factory.BNA6()->Script().Count("EnableSalesDenominations"), 1);
    EXPECT_EQ(m_factory.BNA6()->Script().Count("BNA_StartPayment"), 1);
    periph.OnBnaEscrowResp(50);
    ASSERT_TRUE(testsupport::WaitFor([&] { return AutoOf(cash::EVT_MONEY_INSERTED).size() == 1; }, 60s));
    // 100 due less the note of 50 leaves 50, so the payment stays open and can still run out.
    EXPECT_EQ(Read<cash::RororoduzMoneyInsertion>(AutoOf(cash::EVT_MONEY_INSERTED)[0]).remaining, 50);
    // A change of amount after money was inserted is answered at once.
    ASSERT_EQ(periph.DenyPayment(80, 2), INTA_RESULT_OK);
    // Read without a wait: the completion has to be there by the time `DenyPayment` returns.
    EXPECT_EQ(Completions(cash::CMD_DENY_PAYMENT), std::vector<std::uint32_t>{1});
    EXPECT_EQ(Traces("TreatDenyPayment", "ERROR - the result has not been return on time"), 0);
    // The payment runs out with its note held; the note is given back.
    ASSERT_TRUE(WaitCompletions(cash::CMD_ACCEPT_PAYMENT, 1));
    // The completion alone is not enough to go on: the payback is requested once the automaton has
    // settled in the state where it still holds the note.
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE_WITH_MONEY));
    ASSERT_EQ(periph.PayBack(), INTA_RESULT_OK);
    ASSERT_TRUE(WaitCompletions(cash::CMD_PAYBACK, 1));
    EXPECT_EQ(AutoOf(cash::EVT_PAYBACK_REPORT).size(), 1u);
    EXPECT_EQ(Read<cash::RororoduzPaybackReport>(AutoOf(cash::EVT_PAYBACK_REPORT)[0]).toPayBack, 50u);
    EXPECT_EQ(Traces("TreatPayBack", "ERROR - the result has not been return on time"), 0);
}

TEST_F(PeriphPaymentHandlers, WithoutAnyMeansThePaymentIsRefusedAndThePollingResumes) {
    CRororoduzPeriph& periph = Started();  // the coin module is out of service, no recycler
    ASSERT_EQ(Accept(100, 0, 1), INTA_RESULT_OK);
    ASSERT_TRUE(WaitCompletions(cash::CMD_ACCEPT_PAYMENT, 1));
    // The whole events are taken here, not just their types, so that the payload can be compared
    // too: a failed start is completed with type 2 and a single byte 0.
    const auto completion = Of(cash::CMD_ACCEPT_PAYMENT, true);
    EXPECT_EQ(completion[0].eventType, 2u);
    EXPECT_EQ(completion[0].data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(Traces("TreatAcceptPayment", "ERROR - no payment mode possible"), 1);
    EXPECT_TRUE(AutoOf(cash::EVT_PAYMENT_STARTED).empty());
    EXPECT_FALSE(periph.AreAcceptorsOpen());
}

TEST_F(PeriphPaymentHandlers, AQrCodePaymentCountsOnlyWhileItRunsAndAboveZero) {
    CRororoduzPeriph& periph = Started();
    // Refused for lack of a running payment, while the 0 sent later is refused for its value. The
    // return code is the same, so the two trace counts below are what separates the causes.
    EXPECT_EQ(periph.QrCodePaymentDone(500), INTA_RESULT_PERIPHERAL_FAILURE);  // none runs
    ASSERT_EQ(Accept(500, 0, 4), INTA_RESULT_OK);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    EXPECT_EQ(periph.QrCodePaymentDone(0), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Traces("QrCodePaymentDone", "ERROR - no QR code payment running"), 1);
    EXPECT_EQ(Traces("QrCodePaymentDone", "ERROR - QR code payment of 0 refused"), 1);
    EXPECT_TRUE(AutoOf(cash::EVT_MONEY_INSERTED).empty());
    // A payment unlike the amount due is traced and becomes the amount paid.
    EXPECT_EQ(periph.QrCodePaymentDone(450), INTA_RESULT_OK);
    ASSERT_TRUE(WaitCompletions(cash::CMD_ACCEPT_PAYMENT, 1));
    EXPECT_EQ(Traces("QrCodePaymentDone", "Amount paid 450 unlike the amount due 500: taken as paid"), 1);
    const auto inserted = AutoOf(cash::EVT_MONEY_INSERTED);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(Read<cash::RororoduzMoneyInsertion>(inserted[0]).kind, cash::MONEY_KIND_QRCODE);
    EXPECT_EQ(Read<cash::RororoduzMoneyInsertion>(inserted[0]).value, 450u);
    EXPECT_EQ(Completions(cash::CMD_ACCEPT_PAYMENT), std::vector<std::uint32_t>{1});
    EXPECT_FALSE(periph.AreAcceptorsOpen());
    // The completed payment no longer counts as running, so a repeated confirmation is refused and
    // cannot be counted twice.
    EXPECT_EQ(periph.QrCodePaymentDone(450), INTA_RESULT_PERIPHERAL_FAILURE);  // ended
}

TEST_F(PeriphPaymentHandlers, ARefundOfNothingWithNothingPreparedIsDoneAtOnce) {
    CRororoduzPeriph& periph = Started();
    RefundAndWait(0);
    EXPECT_EQ(Traces("TreatRefund", "All Money be preapared"), 1);
    EXPECT_EQ(Traces("TreatRefund", "Refund request Coin[0][0][0] Note[0][0][0] Amount[0]"), 1);
    const Report report = LastRefundReport();
    EXPECT_EQ(report.asked, 0u);
    EXPECT_EQ(report.refunded, 0u);
    EXPECT_TRUE(report.pieces.empty());
    EXPECT_EQ(Completions(cash::CMD_REFUND), std::vector<std::uint32_t>{1});
    EXPECT_FALSE(RefundFailedAlarm());
    // Nothing had to be planned, so no pass was used. The refund that cannot be planned, further
    // down, ends with 3 here.
    EXPECT_EQ(periph.PaymentState().refundAttempts, 0);
}

TEST_F(PeriphPaymentHandlers, PreparedMoneyIsReleasedWithoutBeingPlannedAgain) {
    struct Case {
        const char* name;
        std::uint32_t notes;
        std::uint32_t coins;
        std::uint32_t amount;
        const char* info;
        const char* request;
    };
    // The prepared kind decides which last figure of the request becomes 1, the note's or the
    // coin's. The amount stays the one asked: with 40 prepared and 30 wanted, the request says 30.
    const Case cases[] = {
        {"50 of prepared notes", 50, 0, 50, "Info TreatRefund Banknote[0][50]",
         "Refund request Coin[0][0][0] Note[0][0][1] Amount[50]"},
        {"30 against 40 of prepared coins", 0, 40, 30, "Info TreatRefund Coin[0][40]",
         "Refund request Coin[0][0][1] Note[0][0][0] Amount[30]"},
    };
    CRororoduzPeriph& periph = Started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both amounts are written in each round, also the zero, because the peripheral is shared:
        // the 50 in notes of the first case must not be left for the second.
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.notePreparedAmount = c.notes; });
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.coinPreparedAmount = c.coins; });
        // This text is the same in both rounds, so its count is compared with the one before. The
        // info and request texts differ between the cases and can be compared with 1.
        const int released = Traces("TreatRefund", "All Money be preapared");
        RefundAndWait(c.amount);
        EXPECT_EQ(Traces("TreatRefund", c.info), 1);
        EXPECT_EQ(Traces("TreatRefund", "All Money be preapared"), released + 1);
        EXPECT_EQ(Traces("TreatRefund", c.request), 1);
        EXPECT_EQ(LastRefundReport().asked, c.amount);
    }
}

TEST_F(PeriphPaymentHandlers, ARefundThatCannotBePlannedFailsAfterItsPasses) {
    CRororoduzPeriph& periph = Started();
    RetryRefunds(3);
    RefundAndWait(70);
    // No recycler was filled, so the planning fails on each pass, and the count reaches the 3 set
    // above before the refund is given up.
    EXPECT_EQ(periph.PaymentState().refundAttempts, 3);
    EXPECT_EQ(Traces("TreatRefund", "All Money be preapared"), 0);
    const Report report = LastRefundReport();
    EXPECT_EQ(report.asked, 70u);
    EXPECT_EQ(report.refunded, 0u);
    // The report first, then the failure and its alarm.
    const auto events = m_host.Events();
    // Other commands' events are left out, so the comparison holds for the refund alone: one
    // automatic event, then the return event, and nothing more.
    std::vector<std::pair<bool, std::uint32_t>> order;
    for (const Event& event : events)
        if (event.xfsCommand == cash::CMD_REFUND) order.emplace_back(event.isReturn, event.eventType);
    EXPECT_EQ(order, (std::vector<std::pair<bool, std::uint32_t>>{{false, cash::EVT_REFUND_REPORT}, {true, 2}}));
    EXPECT_TRUE(testsupport::WaitFor([&] { return RefundFailedAlarm(); }));  // set after the completion
    EXPECT_EQ(Traces("Refund Failure", "Set Alarm refund failure"), 1);
}

TEST_F(PeriphScriptedRefund, APartialPassIsFollowedByOneForWhatIsStillOwed) {
    RetryRefunds(3);
    TenCoinsInRecycler(10);
    // Pass one asks for 50 and gets 20, which leaves 30. Pass two asks for 30 and gets it, so the
    // third allowed pass is not used and `m_asked` ends at 2.
    CoinsPay({20, 30});
    RefundAndWait(50);
    EXPECT_EQ(AskedAmounts(), (std::vector<std::string>{"50", "30"}));
    const Report report = LastRefundReport();
    EXPECT_EQ(report.asked, 50u);
    EXPECT_EQ(report.refunded, 50u);
    std::uint32_t paid = 0;
    // The report covers both passes: pieces worth 20 and 30 add up to 50. A list holding just the
    // last pass would give 30.
    for (const auto& piece : report.pieces) paid += piece.count * piece.value;
    EXPECT_EQ(paid, 50u);
    EXPECT_EQ(Completions(cash::CMD_REFUND), std::vector<std::uint32_t>{1});
    EXPECT_FALSE(RefundFailedAlarm());
    EXPECT_EQ(m_asked, 2u);
}

TEST_F(PeriphScriptedRefund, AnEjectBackFailureStopsTheRefundAfterItsPass) {
    RetryRefunds(3);
    TenCoinsInRecycler(5);
    // There is an answer for each of the three allowed passes, and none pays anything. A single
    // request at the end thus shows that the eject back error stopped the refund, not a lack of
    // passes.
    CoinsPay({0, 0, 0});
    m_factory.BNA_F56()->SetReady(1);
    RefundAndWait(50);
    EXPECT_EQ(Traces("TreatRefund", "ERROR - Eject back Error.. so STOP refund"), 1);
    EXPECT_EQ(m_asked, 1u);
    EXPECT_EQ(Completions(cash::CMD_REFUND), std::vector<std::uint32_t>{2});
    EXPECT_EQ(LastRefundReport().refunded, 0u);
    EXPECT_TRUE(testsupport::WaitFor([&] { return RefundFailedAlarm(); }));  // set after the completion
}

TEST_F(PeriphPaymentHandlers, AnAnswerToAnotherRequestNeverEndsAWait) {
    RororoduzTimings timings = PaymentTimings();
    // Short, so that the wait which has to run out here does so within the test. The trace
    // expected at the end still says 120s, as its text does not follow this setting.
    timings.refundStep = 2s;
    CRororoduzPeriph& periph = Started(timings);
    // While a QR-code payment runs, the automaton leaves a refund request unanswered.
    ASSERT_EQ(Accept(500, 0, 4), INTA_RESULT_OK);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    ASSERT_EQ(periph.Refund(0), INTA_RESULT_OK);
    // The late answer must be sent after the handler has passed the preparation. Sent earlier, it
    // could be gone before the wait begins and would prove nothing.
    ASSERT_TRUE(WaitTrace("TreatRefund", "All Money be preapared"));
    FidAutoNotification late;  // an encash answer that came after its own wait
    late.Code = FidAutoN_EncashResult;
    late.Result = 1;
    periph.OnFidAutoNotification(&late);
    ASSERT_TRUE(WaitCompletions(cash::CMD_REFUND, 1));
    // The trace shows that the refund's wait ran to its end: had the encash answer been taken for
    // its own, the completion would have come without it.
    EXPECT_EQ(Traces("TreatRefund", "ERROR - the result has not been return on time: special timeout refund 120s"), 1);
}

}  // namespace
