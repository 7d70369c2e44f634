// The cash payment's settlement on a scripted cash service: refund, encash,
// payback, claim, test mode and the forced abort.
#include <gtest/gtest.h>

#include "mmi/MMICodes.h"
#include "tests/Appli/CashPaymentSupport.h"

namespace {

using cashtest::CashPaymentFixture;
using P = CRororoduzPayment;
namespace ev = testsupport::cashevents;

// The tests start a refund or payback, feed the cash service's answers by hand, and read the
// outcome from the recorded cash calls, posted events and receipt log. Between two fed events
// nothing moves on by itself, so the state can be checked at each step.
class CashSettlementTest : public CashPaymentFixture {
protected:
    // A paid sale of `count` tokens at `price`, `coins` inserted, the payment ended done.
    void Paid(std::int32_t price, std::uint32_t count, const std::vector<std::int32_t>& coins) {
        Basket(price, count);
        ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
        for (std::int32_t coin : coins) Insert(coin);
        EndAcceptance();
        ASSERT_EQ(State(), P::STATE_IDLE);
        // Drops what the payment itself posted and called, so Sent() and cash.Names() begin with
        // the settlement.
        app.posted.clear();
        cash.calls.clear();
        // StartRefund holds its cash call back until the prepare answer is in; marking it here
        // lets a test refund at once.
        tx.SetPrepareRefundAnswered(true);
    }
};

// 100 paid for 2 x 50 with both tokens out leaves nothing owed, so no Refund call is made.
TEST_F(CashSettlementTest, NoChangeAndEveryTicketDeliveredEncashesWithoutARefund) {
    Paid(50, 2, {50, 50});
    Deliver(2);
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"CHSTxnFinish", "Encash"}));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_ENCASH);
    EXPECT_EQ(bridge.lines.back(), "Action [4] mode 1");  // the end-of-transaction screen
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, true));
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, P::REFUND_NOT_PERFORMED}}));
}

// Owed is the overpayment plus the price of what was not delivered: 150 - 100 = 50, and one token
// of 50, so 100.
TEST_F(CashSettlementTest, OneOfTwoTicketsUndeliveredRefundsTheChangeAndItsPrice) {
    Paid(50, 2, {50, 100});  // 50 overpaid
    Deliver(1);
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"Refund"}));
    EXPECT_EQ(cash.Last("Refund").first, 100);
    Feed(ev::RefundingDone(100));
    EXPECT_EQ(tx.GetChangeAmount(), 100);
    EXPECT_EQ(tx.GetOverpayment(), 0);
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_REFUND, true));
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"Refund", "CHSTxnFinish", "Encash"}));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, true));
    // The status is REFUND_NOT_PERFORMED here too, although 100 went back; a refund that ends in a
    // claim reports REFUND_FAILED.
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, P::REFUND_NOT_PERFORMED}}));
    EXPECT_EQ(tx.GetClaimAmount(), 0);
}

// The claim is the 60 owed less what came back before the failure: 60 - 0, 60 - 30, and 60 when
// the call itself is refused. Each case encashes first and enters the claim on the encash answer.
TEST_F(CashSettlementTest, ARefundThatFailsStillEncashesAndClaimsWhatIsStillOwed) {
    struct Case {
        const char* name;
        std::int32_t returned;  // by the refund before it failed; -1: it failed at once
        std::int32_t claim;
    };
    const Case cases[] = {{"nothing returned", 0, 60}, {"partly returned", 30, 30}, {"refund refused", -1, 60}};
    for (const Case& c : cases) {
        // Make replaces the payment but leaves the fixture's other state alone, so that is reset
        // by hand. With inserted still at 120, the first coin of 100 would report 120 - 220 = -100
        // remaining instead of 20.
        Make();
        inserted = 0;
        tx.SetPaidAmount(0);
        receipts.log = {};
        Paid(60, 2, {100, 20});  // 120 for two tokens of 60; one delivered: 60 owed
        Deliver(1);
        // After a refused call there is no answer to feed: StartRefund goes on to the encash by
        // itself. The case comes last because nothing here clears the scripted result.
        if (c.returned < 0) cash.results["Refund"] = 5;
        ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK) << c.name;
        if (c.returned >= 0) {
            if (c.returned > 0) Feed(ev::RefundingDone(static_cast<std::uint32_t>(c.returned)));
            Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_REFUND, false));
        }
        EXPECT_EQ(State(), P::STATE_RORORODUZ_ENCASH) << c.name;
        EXPECT_EQ(cash.Count("Encash"), 1) << c.name;
        Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, true));
        EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM) << c.name;
        EXPECT_EQ(payment->GetClaimAmount(), c.claim) << c.name;
        EXPECT_EQ(tx.GetClaimAmount(), c.claim) << c.name;
        EXPECT_EQ(receipts.log.claims, 1) << c.name;
        EXPECT_EQ(receipts.log.prints, 1) << c.name;
        EXPECT_TRUE(tx.IsClaimPrinted()) << c.name;
        EXPECT_EQ(payment->GetLastScreen(), 5) << c.name;  // printed, distribution not successful
        // The printer's answer shows the result with Return; its time-out ends the claim.
        CKIVEvent printed(RECEIPT_COMP, AUTO_EVENT);
        printed.SetUserType(5);
        printed.SetStatus(1);
        Feed(printed);
        EXPECT_EQ(app.armed.at(P::RORORODUZ_PAYMENT_TIME_OUT_TIMER), 5000u) << c.name;
        Timer(P::RORORODUZ_SCREEN_TIMER);
        EXPECT_EQ(State(), P::STATE_IDLE) << c.name;
        ASSERT_FALSE(Sent().empty()) << c.name;
        EXPECT_EQ(Sent().back(), (std::pair<int, int>{AUTOMATON_EVT_USERTYPE_REFUND_END, P::REFUND_FAILED})) << c.name;
    }
}

// Tokens out, the change refund failed, the claim printed: whether the printer answers or not, and
// whichever of the claim's timers expires first, the sale is told once that the refund ended.
TEST_F(CashSettlementTest, AClaimAfterTheTokensWentOutAlwaysEndsThroughTheRefundEndOnce) {
    struct Case {
        bool printerAnswers;
        std::int32_t errorMs;
    };
    // With afterReceiptMs at 8000, an errorMs of 3000 lies below it and 12000 above, which can
    // turn round the order in which the claim's timers expire.
    for (const Case c : {Case{true, 3000}, Case{true, 12000}, Case{false, 3000}, Case{false, 12000}}) {
        SCOPED_TRACE(testing::Message() << "printer answers " << c.printerAnswers << ", error " << c.errorMs);
        Make();
        inserted = 0;
        tx.SetPaidAmount(0);
        app.armed.clear();
        app.afterReceiptMs = 8000;
        app.errorMs = c.errorMs;
        Paid(60, 1, {100});
        Deliver(1);
        cash.results["Refund"] = 5;
        (void)payment->StartRefund();
        Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, true));
        ASSERT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
        // The timers expire in the order of their deadlines; the printer answers first when it does.
        std::map<std::uint16_t, std::uint64_t> deadline;
        std::uint64_t now = 0;
        // Index of the first arming not yet given a deadline. The list still holds armings of
        // earlier cases, but a later one of the same id overwrites them, and just the ids left in
        // app.armed are looked up.
        std::size_t seen = 0;
        const auto take = [&] {
            // Delays count from the current value of now, so take() must run after each step that
            // may arm a timer and before now moves on. An arming of 3000 taken at 1000 is due at
            // 4000.
            for (; seen < app.armings.size(); ++seen)
                deadline[app.armings[seen].first] = now + app.armings[seen].second;
        };
        take();
        if (c.printerAnswers) {
            CKIVEvent printed(RECEIPT_COMP, AUTO_EVENT);
            printed.SetUserType(5);
            printed.SetStatus(1);
            now = 1000;
            Feed(printed);
            take();
        }
        // Plays the clock by sending the timer due first, then taking up what it armed. The limit
        // of 10 rounds keeps timers that arm each other again from looping for ever.
        for (int round = 0; round < 10 && !app.armed.empty(); ++round) {
            std::uint16_t next = app.armed.begin()->first;
            for (const auto& [id, delay] : app.armed)
                if (deadline[id] < deadline[next]) next = id;
            now = deadline[next];
            // Removed before it is sent: removing it afterwards would wipe out an arming made
            // while the event is handled.
            app.armed.erase(next);
            Timer(next);
            take();
        }
        EXPECT_EQ(State(), P::STATE_IDLE);
        // Comparing the whole list, not just its last entry, shows that the end was posted once.
        EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, P::REFUND_FAILED}}));
    }
}

// With Refund and Encash both refused there is no answer to wait for, so StartRefund runs through
// to the claim in one call. It returns AUTOMATON_FAILED, yet the claim is open and its refund end
// is still to come, so a caller must not take that result as the end.
TEST_F(CashSettlementTest, AClaimWhosePrintFailsShowsTheNotPrintedScreenWithReturn) {
    receipts.log.printResult = false;
    Paid(50, 2, {60, 50});  // 10 of change
    Deliver(2);
    cash.results["Refund"] = 5;
    cash.results["Encash"] = 5;
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_FAILED);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
    EXPECT_EQ(tx.GetClaimAmount(), 10);
    EXPECT_EQ(receipts.log.prints, 2);  // printed once more after the first failure
    EXPECT_FALSE(tx.IsClaimPrinted());
    EXPECT_EQ(payment->GetLastScreen(), 8);  // not printed, distribution successful
    EXPECT_EQ(app.armed.at(P::RORORODUZ_SCREEN_TIMER), 8000u);
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_RETURN);
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent().back(), (std::pair<int, int>{AUTOMATON_EVT_USERTYPE_REFUND_END, P::REFUND_FAILED}));
}

TEST_F(CashSettlementTest, APaybackWhileTheAcceptanceIsOpenDeniesFirstAndPaysBackAfterTheReport) {
    Basket(100, 1);
    payment->StartPayment();
    Insert(20);
    Insert(10);
    cash.calls.clear();
    ASSERT_EQ(payment->StartPayback(), AUTOMATON_OK);
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"DenyPayment"}));
    // The report releases the payback; no accept answer has to come first.
    Feed(ev::Report(100, 30));
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"DenyPayment", "StartDIOSignal", "Payback"}));
    Feed(ev::CanceledPayment(30, 30));
    EXPECT_EQ(tx.GetChangeAmount(), 30);
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_CANCEL, 0}}));
}

// The payback starts by itself when the acceptance ends in failure with 50 + 20 = 70 inserted. 20
// come back, so the claim is 70 - 20 = 50.
TEST_F(CashSettlementTest, APaybackThatFailsClaimsWhatItDidNotReturn) {
    Basket(100, 1);
    payment->StartPayment();
    Insert(50);
    Insert(20, 2);
    Feed(ev::Report(100, 70));
    Feed(ev::AcceptAnswer(false));
    ASSERT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 1);
    Feed(ev::CanceledPayment(70, 20));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, false));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
    EXPECT_EQ(tx.GetClaimAmount(), 50);
    EXPECT_EQ(tx.GetChangeAmount(), 20);
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "PAYBACK : Requested[$70] Returned[$20]"));
    Timer(P::RORORODUZ_SCREEN_TIMER);
    // This claim grew out of the payment and not out of a refund, so it ends with PAY_END.
    EXPECT_EQ(Sent().back(), (std::pair<int, int>{AUTOMATON_EVT_USERTYPE_PAY_END, P::PAYMENT_FAILED}));
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "BeginRororoduzPayment_End():Send a pay_end"));
}

// With no money in, the payback state is still entered and keeps its screen up until the timer or
// Return ends it, but the cash service gets no Payback call.
TEST_F(CashSettlementTest, NothingInsertedPaysNothingBack) {
    Basket(100, 1);
    payment->StartPayment();
    Feed(ev::AcceptAnswer(true));  // closed with nothing inserted and not denied: timed out
    ASSERT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 0);
    EXPECT_EQ(payment->GetLastScreen(), 18);      // timed out, nothing to give back
    EXPECT_EQ(bridge.lines.back(), "Manage []");  // asked again by the payback: only its actions
    Timer(P::RORORODUZ_SCREEN_TIMER);
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent().back().first, AUTOMATON_EVT_USERTYPE_PAY_END);

    // Return on a cancelled one leads to the cancel.
    app.posted.clear();
    // The basket is not set up again, so the time-out mark is cleared by hand for the second run
    // to count as cancelled.
    tx.SetPaymentTimedOut(false);
    payment->StartPayment();
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
    Feed(ev::AcceptAnswer(true));
    ASSERT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_RETURN);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_CANCEL, 0}}));

    // Asked for a payback with nothing inserted and the acceptance closed: not started, and not left active.
    EXPECT_EQ(payment->StartPayback(), AUTOMATON_FAILED);
    EXPECT_FALSE(payment->IsActiveTransaction());
}

// Make(false) expects Activate to fail, but the payment object can still be called.
TEST_F(CashSettlementTest, WithoutACashServiceAPaybackDoesNotStart) {
    Make(false);
    Basket(100, 1);
    EXPECT_EQ(payment->StartPayback(), AUTOMATON_FAILED);
    EXPECT_FALSE(payment->IsActiveTransaction());
}

// 70 paid with one token of 50 delivered would normally leave 20 to refund; test mode gives back
// the full 70 through Payback.
TEST_F(CashSettlementTest, InTestModeTheRefundPaysEverythingBack) {
    Paid(50, 1, {50, 20});
    Deliver(1);
    app.testMode = true;
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_EQ(cash.Count("Refund"), 0);
    EXPECT_EQ(cash.Count("Payback"), 1);
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(tx.GetChangeAmount(), 70);
    // The successful answer does not end this payback: the state holds until the screen timer,
    // whereas a payback asked for during the acceptance goes idle on its answer.
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    Timer(P::RORORODUZ_SCREEN_TIMER);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_PAYBACK_END, P::REFUND_PERFORMED}}));
}

// A forced mode does not wait for the report as StartPayback does: denial, signal and payback go
// out within SetNewMode, and the automaton is idle with its abort posted when the call returns.
TEST_F(CashSettlementTest, AForcedModeAfterTwoCoinsPaysThemBackThenAborts) {
    Basket(100, 1);
    payment->StartPayment();
    Insert(20);
    Insert(20);
    cash.calls.clear();
    ASSERT_EQ(payment->SetNewMode(OUT_OF_ORDER_FORCED), AUTOMATON_OK);
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"DenyPayment", "StartDIOSignal", "Payback"}));
    EXPECT_EQ(cash.Last("DenyPayment").first, 0);
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_ABORT, 0}}));

    // Nothing inserted, or another mode: no payback.
    cash.calls.clear();
    app.posted.clear();
    // A new payment with no coin in it: the 40 of the first one must not be paid back again.
    payment->StartPayment();
    EXPECT_EQ(payment->SetNewMode(IN_SERVICE), AUTOMATON_OK);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    payment->SetNewMode(SHUTDOWN_FORCED);
    EXPECT_EQ(cash.Count("Payback"), 0);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_ABORT, 0}}));
}

// Paid marks the prepare answer as received, so the mark is taken back first. The first answer
// starts the refund of the one undelivered token, 50; the repeated one must not call Refund again,
// or the money would go out twice.
TEST_F(CashSettlementTest, TheRefundWaitsForThePrepareAnswerAndTakesItOnce) {
    Paid(50, 2, {50, 50});
    Deliver(1);
    tx.SetPrepareRefundAnswered(false);
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_TRUE(cash.calls.empty());
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PREPARE_REFUND, true));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PREPARE_REFUND, true));
    EXPECT_EQ(cash.Count("Refund"), 1);
    EXPECT_EQ(cash.Last("Refund").first, 50);
    EXPECT_TRUE(tx.IsPrepareRefundSucceeded());
}

// No token went out, so the full 40 is due; 10 come back before the failure, leaving a claim of
// 30. Unlike StartRefund, this way asks IsRefundPossible first and goes from the failed refund
// straight to the claim, with no encash answer between.
TEST_F(CashSettlementTest, TheRefundOfTheDepositReturnsTheUndeliveredAmount) {
    Paid(40, 1, {40});
    ASSERT_EQ(payment->StartRefundDeposit(), AUTOMATON_OK);
    EXPECT_EQ(cash.Names(), (std::vector<std::string>{"IsRefundPossible", "Refund"}));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_REFUND_DEPOSIT);
    Feed(ev::RefundingDone(10));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_REFUND, false));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
    EXPECT_EQ(tx.GetClaimAmount(), 30);
    EXPECT_EQ(receipts.log.claims, 1);
}

}  // namespace
