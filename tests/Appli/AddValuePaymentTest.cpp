// The add-value cash payment on a scripted cash service: the insertions, the
// passenger's confirmation and cancel, the settlement and the screens.
#include <gtest/gtest.h>

#include "tests/Appli/AddValuePaymentSupport.h"

namespace {

using avpaytest::AddValuePaymentFixture;
using avpaytest::P;
namespace ev = testsupport::cashevents;

// The event and status that Sent() shows once a payment is confirmed and its acceptance has ended.
// Tests compare it with the whole list, so a second event or a missing one fails them as well.
constexpr std::pair<int, int> kPayEnd{AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END, 1};

class AddValuePaymentTest : public AddValuePaymentFixture {};

// The confirmation works in two steps. The action lowers the amount given to DenyPayment from the
// price of 2990 to the 1500 already paid, and the pay end goes out only when the cash service
// reports the end of the acceptance. Posting it at the action would close the payment while the
// acceptor could still take money.
TEST_F(AddValuePaymentTest, TheAddValueActionEndsTheAcceptanceAtThePaidAmountAndThePayment) {
    Start(2990);
    Insert(1000);
    Insert(500);
    EXPECT_EQ(tx.GetPaidAmount(), 1500);
    EXPECT_EQ(payment->GetRemainingAmount(), 1490);
    // Each insertion re-arms the acceptance's time-out and, the coin limit being 0, tests the acceptor.
    EXPECT_EQ(cash.Count("TestFunction"), 2);
    // While the passenger may still insert, the last DenyPayment carries the full price, not the
    // remaining 1490.
    EXPECT_EQ(cash.Last("DenyPayment").first, 2990);
    EXPECT_EQ(cash.Last("DenyPayment").second, 30);
    AddValue();
    EXPECT_EQ(cash.Last("DenyPayment").first, 1500);
    EXPECT_EQ(cash.Last("DenyPayment").second, 0);
    // The action alone does not leave the payment state; EndAcceptance() below does.
    EXPECT_EQ(State(), P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START);
    EndAcceptance();
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{kPayEnd}));
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "BeginAddValueRororoduzPayment_End():Send a pay_end"));
    EXPECT_EQ(cash.Count("Payback"), 0);
}

// Money taken before the payment starts must not be lost. The hold sees a coin of 50 against a
// price of 100 before StartPayment() is called, and the payment then opens with 50 paid and one
// coin counted. StartPayment() is called directly because the insertion has to come first.
TEST_F(AddValuePaymentTest, ThePaymentTakesTheHeldFirstInsertion) {
    tx.Reset();
    tx.SetPaymentPrice(100);
    hold.SetHolding(1);
    hold.Observe(ev::Coin(50, 50, 1));
    ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
    EXPECT_EQ(tx.GetPaidAmount(), 50);
    EXPECT_EQ(payment->GetCoinCount(), 1);
}

// 100 and 25 make 125, which is no multiple of ten, so the action neither calls DenyPayment nor
// changes the state; it only draws the payment screen again. With 5 more the total is 130 and the
// same action goes through.
TEST_F(AddValuePaymentTest, AnAmountThatIsNotAMultipleOfTenIsNotConfirmed) {
    Start(2990);
    Insert(100, 1);
    Insert(25, 1);
    // The insertions can call DenyPayment themselves, so the count is taken after them and
    // compared after the action.
    const std::size_t denies = static_cast<std::size_t>(cash.Count("DenyPayment"));
    // Empties the record of screens drawn so far, so the next Take() holds only what the action
    // draws.
    bridge.Take();
    AddValue();
    EXPECT_EQ(static_cast<std::size_t>(cash.Count("DenyPayment")), denies);
    EXPECT_EQ(State(), P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START);
    // The amount on the screen is in tenths, cut down: 125 is shown as 12.
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Inserted 700 12 15", "Action [1] 0"}));
    // Five more make it whole.
    Insert(5, 1);
    AddValue();
    EndAcceptance();
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{kPayEnd}));
    EXPECT_EQ(tx.GetPaidAmount(), 130);
}

// A report is taken for a repeat by its remaining amount and its age. After 1000 of 2990 the
// remaining is 1990, and a true second insertion of 1000 would report 990. The same 1990 is
// dropped 699 ms later, while at 700 ms it is counted, giving 2000, and the payment is cancelled
// and paid back as a faulty report. The limit of 700 itself is therefore outside the window.
TEST_F(AddValuePaymentTest, RepeatedReportsCountOnceWithin700MsAndAreAFaultyReportAfter) {
    struct Case {
        std::uint32_t gapMs;
        std::int32_t paid;
        int state;
    };
    for (const Case& c : {Case{699, 1000, P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START},
                          Case{700, 2000, P::STATE_RORORODUZ_PAYBACK_START}}) {
        SCOPED_TRACE(c.gapMs);
        // The recorded calls outlive Make(), so without this the Payback count of the second case
        // would include calls from the first.
        cash.calls.clear();
        Make();
        Start(2990);
        Insert(1000);
        // The library repeats its report: same remaining, which no longer matches.
        tick += c.gapMs;
        Feed(ev::Coin(1990, 1000, 2));
        EXPECT_EQ(tx.GetPaidAmount(), c.paid);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(cash.Count("Payback"), c.state == P::STATE_RORORODUZ_PAYBACK_START ? 1 : 0);
        if (c.state == P::STATE_RORORODUZ_PAYBACK_START) {
            EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE);
            EXPECT_TRUE(tx.IsCancelled());
        }
    }
}

// The event has a remaining amount and a value but lacks the other tags of an insertion. The money
// is left out of the paid amount and the banknote count, yet the acceptor test that follows an
// insertion still runs once.
TEST_F(AddValuePaymentTest, InsertionsWithoutTheirTagsAreNotCounted) {
    Start(2990);
    CKIVEvent event = ev::Make(RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    event.AddLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, 1990);
    event.AddULong(RORORODUZ_EVT_TAG_MONEY_VALUE, 1000);
    Feed(event);
    EXPECT_EQ(tx.GetPaidAmount(), 0);
    EXPECT_EQ(payment->GetBanknoteCount(), 0);
    EXPECT_EQ(cash.Count("TestFunction"), 1);
}

// At the last allowed banknote the acceptance is closed at what was paid, but the payment itself
// stays open for the passenger's action. A setting from 1 to 15 is used as it is, and 0 or 16
// falls back to 15. With 3, two notes leave it open and the third calls DenyPayment with 300 and
// arms the payment timer.
TEST_F(AddValuePaymentTest, TheBanknoteLimitClosesTheAcceptanceAtThePaidAmountAndWaitsForTheConfirmation) {
    for (std::int32_t setting : {15, 0, 16, 3}) {
        SCOPED_TRACE(setting);
        app.maxBanknotes = setting;
        cash.calls.clear();
        app.posted.clear();
        Make();
        // The price is far above the 1500 that fifteen notes of 100 can make, so the number of
        // notes closes the acceptance, never the amount.
        Start(99990);
        const int limit = setting >= 1 && setting <= 15 ? setting : 15;
        EXPECT_EQ(payment->GetMaxBanknoteInsertion(), limit);
        // Stops one note short of the limit, so the checks below see the last state in which
        // insertion is still open.
        for (int i = 1; i < limit; ++i) Insert(100);
        EXPECT_FALSE(payment->IsLimitReached());
        EXPECT_EQ(cash.Count("TestFunction"), limit - 1);
        Insert(100);
        EXPECT_TRUE(payment->IsLimitReached());
        EXPECT_EQ(cash.Last("DenyPayment").first, 100 * limit);
        EXPECT_EQ(cash.Last("DenyPayment").second, 0);
        EXPECT_EQ(app.armed.at(P::ADDVALUE_PAYMENT_TIMER), 5000u);
        EndAcceptance();
        // Here the acceptance ends before the confirmation, so its end must not finish the
        // payment; AddValue() then sends the pay end with no further acceptance to wait for.
        EXPECT_EQ(State(), P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START);
        AddValue();
        EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{kPayEnd}));
    }
}

// Of the two timers only the payment timer gives up the wait; the display timer leaves the state
// alone. The payback then ends as a cancel, and the change is the 200 the cash service reports as
// returned.
TEST_F(AddValuePaymentTest, AtTheLimitThePaymentTimerPaysBackWhenNoConfirmationComes) {
    app.maxBanknotes = 2;
    Make();
    Start(99990);
    Insert(100);
    Insert(100);
    EndAcceptance();
    Timer(P::ADDVALUE_DISPLAY_TIMER);
    EXPECT_EQ(State(), P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START);
    Timer(P::ADDVALUE_PAYMENT_TIMER);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 1);
    EXPECT_TRUE(tx.IsCancelled());
    // The report with the requested and returned amounts comes before the answer, because the
    // answer closes the payback.
    Feed(ev::CanceledPayment(200, 200));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_CANCEL, 0}}));
    EXPECT_EQ(tx.GetChangeAmount(), 200);
}

// Paying the exact price does not confirm the add-value. 100 and 200 reach 300, the payment waits
// with its timer armed, and on the time-out it pays everything back, marks the transaction as
// timed out and ends with a cancel instead of a pay end.
TEST_F(AddValuePaymentTest, TheAmountReachedWaitsForTheConfirmationAndItsTimeOutPaysBack) {
    Start(300);
    Insert(100);
    Insert(200);
    EndAcceptance();
    EXPECT_TRUE(payment->IsWaitingForConfirmation());
    EXPECT_EQ(app.armed.at(P::ADDVALUE_PAYMENT_TIMER), 5000u);
    // The confirmation that never comes: the money goes back.
    Timer(P::ADDVALUE_PAYMENT_TIMER);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 1);
    EXPECT_TRUE(tx.IsPaymentTimedOut());
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_CANCEL, 0}}));
}

// Once the acceptance has ended there is nothing left to deny, so the action sends the pay end
// directly and the number of DenyPayment calls stays the same.
TEST_F(AddValuePaymentTest, TheAmountReachedIsConfirmedByTheAddValueAction) {
    Start(300);
    Insert(300);
    EndAcceptance();
    const int denies = cash.Count("DenyPayment");
    AddValue();
    EXPECT_EQ(cash.Count("DenyPayment"), denies);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{kPayEnd}));
}

// With the acceptance already over, a cancel skips DenyPayment and asks for the payback at once.
// The state is then the payback's, where a second cancel must not ask for the money again.
TEST_F(AddValuePaymentTest, ACancelWhileTheConfirmationIsAwaitedPaysBackAtOnceAndASecondIsIgnored) {
    Start(300);
    Insert(300);
    EndAcceptance();
    const int denies = cash.Count("DenyPayment");
    Cancel();
    EXPECT_EQ(cash.Count("DenyPayment"), denies);
    EXPECT_EQ(cash.Count("Payback"), 1);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    Cancel();
    EXPECT_EQ(cash.Count("Payback"), 1);
}

// During the acceptance a cancel only calls DenyPayment with 0, and the payback waits for the
// acceptance to end, so that an insertion still under way is part of what is returned. The second
// cancel and the user time-out find the cancel in progress and add no further call.
TEST_F(AddValuePaymentTest, ACancelDeniesThePaymentOnceAndThePaybackFollowsTheEndOfTheAcceptance) {
    Start(2990);
    Insert(1000, 1);
    Cancel();
    Cancel();
    Feed(ev::Make(RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT));
    EXPECT_EQ(cash.Last("DenyPayment").first, 0);
    int zeroDenies = 0;
    // Count() goes by name alone and the start and insertions call DenyPayment too, so the calls
    // with amount 0 are counted by hand.
    for (const auto& call : cash.calls) zeroDenies += call.name == "DenyPayment" && call.first == 0 ? 1 : 0;
    EXPECT_EQ(zeroDenies, 1);
    EndAcceptance();
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 1);
    // The last insertion was a coin: the output tray's light.
    EXPECT_EQ(servitude.signals, std::vector<int>{18});
    Feed(ev::CanceledPayment(1000, 1000));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_CANCEL, 0}}));
}

// No change is given on an add-value: 500 on a price of 300 returns the whole 500 through Payback,
// not 200 through Refund. It ends with a payback end instead of a cancel, since the passenger did
// not ask for it.
TEST_F(AddValuePaymentTest, AnOverpaymentIsPaidBackWhole) {
    Start(300);
    Insert(500);
    EndAcceptance();
    EXPECT_EQ(payment->GetScreenErrorState(), ADDVALUE_MAX_INSERTION_OVERPAYMENT_SCREEN_ERROR_STATE);
    EXPECT_EQ(cash.Count("Payback"), 1);
    EXPECT_EQ(cash.Count("Refund"), 0);
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_PAYBACK_END, 1}}));
}

// An acceptance that ends in failure with 1000 inserted goes to the payback without waiting for
// any confirmation, and the status tells the failure apart from a cancel.
TEST_F(AddValuePaymentTest, AFailedAcceptanceWithMoneyPaysBack) {
    Start(2990);
    Insert(1000);
    EndAcceptance(false);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(payment->GetStatusPay(), P::PAYMENT_FAILED);
}

// The payment holds a coin only, so alarm 12 leaves it running, while alarm 61 fails it and starts
// the payback. What was inserted decides whether an alarm matters.
TEST_F(AddValuePaymentTest, ACashAlarmDuringThePaymentPaysBackAndABanknoteAlarmInACoinPaymentDoesNot) {
    Start(2990);
    Insert(100, 1);
    Feed(ev::Alarm(RORORODUZ_COMP, 12, 1));
    EXPECT_EQ(State(), P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START);
    Feed(ev::Alarm(RORORODUZ_COMP, 61, 1));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(payment->GetStatusPay(), P::PAYMENT_FAILED);
}

// The forced mode does not wait for the payback's answer: the command is sent, and the payment is
// idle with its abort posted before SetNewMode() returns.
TEST_F(AddValuePaymentTest, AForcedModePaysBackBeforeTheAbort) {
    Start(2990);
    Insert(1000);
    ASSERT_EQ(payment->SetNewMode(OUT_OF_ORDER_FORCED), AUTOMATON_OK);
    EXPECT_EQ(cash.Count("Payback"), 1);
    EXPECT_EQ(State(), P::STATE_IDLE);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_ABORT, 0}}));
}

// --- Settlement.

class AddValueSettlementTest : public AddValuePaymentFixture {
protected:
    // A payment of `paid` confirmed and ended.
    void Paid(std::int32_t paid) {
        // The price stays at 2990 whatever is paid, so the payment ends through the passenger's
        // action and not through the amount being reached.
        Start(2990);
        Insert(paid);
        AddValue();
        EndAcceptance();
        // A failed ASSERT in a helper leaves only the helper, so the calling test would go on. It
        // also needs an empty event list on entry, which is why tests that call Paid() twice clear
        // it in between.
        ASSERT_EQ(Sent(), (std::vector<std::pair<int, int>>{kPayEnd}));
        app.posted.clear();
    }
};

// The money is kept by an Encash and no Refund is asked. The refund end is posted with status 0
// once the cash service has answered.
TEST_F(AddValueSettlementTest, AWrittenCardHasTheMoneyEncashed) {
    Paid(1000);
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_EQ(cash.Count("Encash"), 1);
    EXPECT_EQ(cash.Count("Refund"), 0);
    Feed(ev::Make(RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, true));
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, 0}}));
    EXPECT_EQ(State(), P::STATE_IDLE);
}

// When the money cannot be encashed, the claim depends on what the passenger is still owed. With
// the value on the card that is nothing, and the refund ends without a receipt. With an unissued
// product of 1000 it is 1000, claimed and printed, and the end has status 2.
TEST_F(AddValueSettlementTest, AFailedEncashClaimsWhatIsOwedAndNothingOwedEndsWithStatusZero) {
    // Nothing owed: the card holds the value.
    Paid(1000);
    // The cash service refuses the command itself, so no answer will follow and StartRefund() has
    // to end the refund on its own.
    cash.results["Encash"] = 5;
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, 0}}));
    EXPECT_EQ(receipts.log.prints, 0);

    // A product of the sale left unissued is owed: the claim, printed, ends on the return action.
    app.posted.clear();
    cash.results.clear();
    Paid(1000);
    CFareTicket line(kMediaKindSaleToken, ADDVALUE_CSC_COMP);
    line.SetPrices(1000, 0, 1000, 0, 0);
    tx.AddFareProduct({CFareProduct(line, 1)});
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    // The other way to fail: the command is accepted and its answer is negative.
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, false));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
    EXPECT_EQ(tx.GetClaimAmount(), 1000);
    EXPECT_TRUE(tx.IsClaimPrinted());
    EXPECT_EQ(receipts.log.claims, 1);
    EXPECT_EQ(receipts.log.prints, 1);
    PrintEnd(true);
    Return();
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, 2}}));
}

// The claim is the paid amount less what the cash service says it returned. With 1000 requested
// and 400 returned, 600 is claimed and 400 recorded as change. The claim ends as a refund end with
// status 2, not as a payback end.
TEST_F(AddValueSettlementTest, AFailedCardWritePaysBackAndAFailedPaybackIsClaimedLessWhatCameBack) {
    Paid(1000);
    ASSERT_EQ(payment->StartPayback(), AUTOMATON_OK);
    EXPECT_EQ(cash.Count("Payback"), 1);
    Feed(ev::CanceledPayment(1000, 1000));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_PAYBACK_END, 1}}));

    app.posted.clear();
    Paid(1000);
    ASSERT_EQ(payment->StartPayback(), AUTOMATON_OK);
    Feed(ev::CanceledPayment(1000, 400));
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, false));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
    EXPECT_EQ(tx.GetClaimAmount(), 600);
    EXPECT_EQ(tx.GetChangeAmount(), 400);
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "PAYBACK : Requested[$1000] Returned[$400]"));
    // The claim never leaves the sale waiting: the payment timer armed by its entry ends it.
    EXPECT_EQ(app.armed.at(P::ADDVALUE_PAYMENT_TIMER), 5000u);
    Timer(P::ADDVALUE_PAYMENT_TIMER);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, 2}}));
}

// Both ways out are closed: the payback command is refused and nothing can be printed. The full
// 1000 is still claimed, and with no print end to wait for, the end is posted before
// StartPayback() returns.
TEST_F(AddValueSettlementTest, ARefusedPaybackCommandOrNoPrinterGoesThroughTheClaim) {
    Paid(1000);
    cash.results["Payback"] = 5;
    app.unavailable = {9};
    ASSERT_EQ(payment->StartPayback(), AUTOMATON_OK);
    EXPECT_EQ(tx.GetClaimAmount(), 1000);
    EXPECT_EQ(receipts.log.prints, 0);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, 2}}));
}

// The card may or may not hold the value. Paying back could give the money as well as the value,
// and encashing could keep it for nothing, so neither command is sent and the whole 1000 is
// claimed. A failed print does not keep the claim open past the payment timer.
TEST_F(AddValueSettlementTest, ACardInAnUnknownStateIsClaimedNeitherPaidBackNorEncashed) {
    Paid(1000);
    tx.SetAddValueResult(kAddValueCardStateUnknown);
    ASSERT_EQ(payment->StartPayback(), AUTOMATON_OK);
    EXPECT_EQ(cash.Count("Payback"), 0);
    EXPECT_EQ(cash.Count("Encash"), 0);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_CLAIM);
    EXPECT_EQ(tx.GetClaimAmount(), 1000);
    EXPECT_EQ(receipts.log.prints, 1);
    PrintEnd(false);
    Timer(P::ADDVALUE_PAYMENT_TIMER);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_REFUND_END, 2}}));
}

// The alarm comes before any money, so the payback state is entered for its screen alone, with no
// command and no answer to expect. The return action ends it with status 0, where a payback of
// real money gives 1.
TEST_F(AddValueSettlementTest, WithNothingInsertedNoPaybackIsAskedAndTheReturnActionEndsIt) {
    Start(2990);
    Feed(ev::Alarm(RORORODUZ_COMP, 1, 1));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 0);
    Return();
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_PAYBACK_END, 0}}));
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "In TreatAllMMIAll(): NewState  is 5"));
}

// Test money must not stay in the machine, so StartRefund() asks for a Payback where it would
// otherwise encash. The positive answer does not end it as it does outside test mode. No returned
// amount was reported, so the change of 1000 comes from the answer alone.
TEST_F(AddValueSettlementTest, InTestModeTheRefundPaysBackAndWaitsForTheReturnAction) {
    Paid(1000);
    app.testMode = true;
    ASSERT_EQ(payment->StartRefund(), AUTOMATON_OK);
    EXPECT_EQ(cash.Count("Encash"), 0);
    EXPECT_EQ(cash.Count("Payback"), 1);
    Feed(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, true));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(tx.GetChangeAmount(), 1000);
    Return();
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{AUTOMATON_EVT_USERTYPE_PAYBACK_END, 1}}));
}

// --- Screens.

class AddValueScreensTest : public AddValuePaymentFixture {};

// 1005 is shown as 100, the tenths cut down, next to the card's balance of 700. The same screen is
// drawn in full each time, but its voice is played only on the first.
TEST_F(AddValueScreensTest, ThePaymentScreenShowsTheBalanceAndThePaidTenths) {
    Start(2990, 700);
    Insert(1005, 1);
    bridge.Take();
    Feed(ev::Make(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS));
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Inserted 700 100 15", "Action [1] 0", "Voice 15"}));
    // Screen 4 is always drawn again, without its voice the second time.
    Feed(ev::Make(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS));
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Inserted 700 100 15", "Action [1] 0"}));
}

// Unlike the payment screen, an error screen shown twice in a row is not redrawn: the repeat sends
// the actions and neither the help nor the voice. Drawing it also arms the display timer.
TEST_F(AddValueScreensTest, TheErrorScreensByStateAndTheSameScreenTwice) {
    Start(2990);
    Insert(1000);
    bridge.Take();
    // A technical incident with money inserted: screen 13; the same again sends only the actions.
    Feed(ev::Alarm(CST_DISPENSER_COMP, 1, 1));
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Help 11 (1,3) (2,6)", "Action [] 1", "Voice 22"}));
    EXPECT_EQ(payment->GetLastScreen(), 13);
    EXPECT_EQ(app.armed.at(P::ADDVALUE_DISPLAY_TIMER), 5000u);
    Feed(ev::Alarm(CST_DISPENSER_COMP, 1, 1));
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Action [] 1"}));
}

// The error state is changed in the caller's variable, so the test reads it back after the call.
// State eight draws nothing until the facts say the payment timed out; it then becomes state four
// and screen 20 is drawn.
TEST_F(AddValueScreensTest, ErrorStateOneDrawsNothingAndStateEightWithATimeOutIsShownAsFour) {
    AddValuePaymentScreens screens(&app, &trace);
    screens.SetBridge(&bridge);
    AddValueScreenFacts facts;
    facts.isMoneyBack = true;
    std::int32_t state = RORORODUZ_DISTRIBUTION_ERROR_SCREEN_ERROR_STATE;
    screens.DisplayErrorScreen(state, false, true, facts);
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{}));
    // Though nothing was drawn, the display timer is armed.
    EXPECT_EQ(app.armed.count(AddValuePaymentScreens::kDisplayTimer), 1u);

    state = RORORODUZ_SCREEN_ERROR_STATE_MAX;
    screens.DisplayErrorScreen(state, false, true, facts);
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{}));
    facts.paymentTimedOut = true;
    screens.DisplayErrorScreen(state, true, true, facts);
    EXPECT_EQ(state, RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE);
    EXPECT_EQ(screens.LastScreen(), 20);
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Card 4", "Help 11 (1,3) (2,6)", "Action [4] 0", "Voice 16"}));
}

// The card picture is the same in both cases. A printed claim offers action 4 with voice 23, while
// one that was not printed offers no action and has voice 31.
TEST_F(AddValueScreensTest, TheClaimScreensSayWhetherTheClaimWasPrinted) {
    AddValuePaymentScreens screens(&app, &trace);
    screens.SetBridge(&bridge);
    AddValueScreenFacts facts;
    facts.paybackRequested = true;
    screens.DisplayClaimErrorScreen(true, true, true, facts);
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Card 3", "Action [4] 1", "Voice 23"}));
    screens.DisplayClaimErrorScreen(false, false, true, facts);
    EXPECT_EQ(bridge.Take(), (std::vector<std::string>{"Card 3", "Action [] 1", "Voice 31"}));
}

}  // namespace
