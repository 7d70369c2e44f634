// The cash payment's acceptance on a scripted cash service.
#include <gtest/gtest.h>

#include "Appli/src/payment/CashPaymentAlarms.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/CashPaymentSupport.h"

namespace {

using cashtest::CashPaymentFixture;
using P = CRororoduzPayment;
namespace ev = testsupport::cashevents;

// Scripts a sale from the outside: money, alarms, screen actions and timers go in as events, and
// each test then reads the payment's state, the calls recorded in cash, the messages returned by
// Sent() and the amounts kept in tx. The payment never waits for a real device, so the order in
// which a test feeds its events is the whole scenario.
class CashAcceptanceTest : public CashPaymentFixture {
protected:
    // The price is for one item, so the sum due is price times count. A failed ASSERT in this
    // helper leaves the helper but not the calling test, which then goes on with a payment that
    // may not have started.
    void StartAt(std::int32_t price, std::uint32_t count = 1) {
        Basket(price, count);
        ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
        ASSERT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    }
};

TEST_F(CashAcceptanceTest, AnExactPaymentEndsDoneAndAnOverpaymentKeepsItsChangeOrPaysBack) {
    struct Case {
        std::vector<std::int32_t> coins;
        bool changePossible;
        // The pair (-1, -1) marks a row that expects no message; the test branches on the negative
        // user type further down.
        std::pair<int, int> sent;  // (user type, status), none when the payment goes to the payback
        std::int32_t refund;
        int state;
    };
    // With 100 due, 50 + 50 is exact, while 50 + 100 makes 150 and leaves 50 over. If change can
    // be given, the sale ends done and the 50 is kept as the refund to prepare. If not, the same
    // coins lead to the payback and no end of payment is posted.
    const Case cases[] = {
        {{50, 50}, true, {AUTOMATON_EVT_USERTYPE_PAY_END, P::PAYMENT_DONE}, 0, P::STATE_IDLE},
        {{50, 100}, true, {AUTOMATON_EVT_USERTYPE_PAY_END, P::PAYMENT_DONE}, 50, P::STATE_IDLE},
        {{50, 100}, false, {-1, -1}, 50, P::STATE_RORORODUZ_PAYBACK_START},
    };
    for (const Case& c : cases) {
        Make();
        // The recorders, the paid amount and the inserted total are cleared for each row, so that
        // exact counts such as one DenyPayment or one message speak of that row alone.
        inserted = 0;
        app.posted.clear();
        cash.calls.clear();
        tx.SetPaidAmount(0);
        StartAt(100);
        for (std::int32_t coin : c.coins) Insert(coin);
        EndAcceptance(c.changePossible);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(payment->GetRefundAmount(), c.refund);
        if (c.sent.first >= 0) {
            ASSERT_EQ(Sent().size(), 1u);
            EXPECT_EQ(Sent()[0], c.sent);
            EXPECT_EQ(tx.GetRefundToPrepare(), c.refund);
        } else {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE);
            EXPECT_EQ(cash.Count("Payback"), 1);  // the acceptance is over: paid back at once
        }
        // One denial after the first coin (money still due), with the price and the cancel time-out in seconds.
        EXPECT_EQ(cash.Count("DenyPayment"), 1);
        EXPECT_EQ(cash.Last("DenyPayment").first, 100);
        EXPECT_EQ(cash.Last("DenyPayment").second, 30);
    }
}

// The same coin event is fed twice with the clock moved in between. Inside the window the second
// one is dropped; from 700 ms on it counts as new money, and its stale remaining amount then
// contradicts the payment's own sum.
TEST_F(CashAcceptanceTest, AnInsertionRepeatedWithin700MsIsADuplicateAndLaterItIsAFaultyReport) {
    struct Case {
        std::uint32_t gapMs;
        bool qrDone;
        std::int32_t paid;
        int state;
    };
    // The window is open at its upper end: a gap of 699 is still a duplicate, 700 no longer is. At
    // 700 the paid amount becomes 20, so 80 should remain, but the repeated event still says 90.
    // That mismatch cancels the sale unless the cash service reports a QR-code payment as done.
    const Case cases[] = {
        {500, false, 10, P::STATE_RORORODUZ_PAYMENT_START},
        {699, false, 10, P::STATE_RORORODUZ_PAYMENT_START},
        {700, false, 20, P::STATE_RORORODUZ_PAYBACK_START},
        {700, true, 20, P::STATE_RORORODUZ_PAYMENT_START},
    };
    for (const Case& c : cases) {
        Make();
        cash.calls.clear();
        cash.qrCodePaymentDone = c.qrDone;
        tx.SetPaidAmount(0);
        tx.SetCancelled(false);
        StartAt(100);
        // The first argument is the amount the cash service says is still due, the second the
        // value inserted: 100 - 10 = 90, so the first delivery agrees with the payment's own
        // count.
        const CKIVEvent coin = ev::Coin(90, 10);
        Feed(coin);
        // Time is simulated: moving tick sets the gap exactly, so both sides of the limit can be
        // tried without sleeping.
        tick += c.gapMs;
        Feed(coin);
        EXPECT_EQ(tx.GetPaidAmount(), c.paid) << c.gapMs;
        EXPECT_EQ(State(), c.state) << c.gapMs;
        if (c.state == P::STATE_RORORODUZ_PAYBACK_START) {
            EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE);
            EXPECT_TRUE(tx.IsCancelled());
            // The acceptance is still open: denied first, paid back after the payment report.
            EXPECT_EQ(cash.Last("DenyPayment").first, 0);
            EXPECT_EQ(cash.Count("Payback"), 0);
            // The report gives 100 requested and 20 inserted. The payback is asked for once the
            // report is in, not at the moment the mismatch is found.
            Feed(ev::Report(100, 20));
            EXPECT_EQ(cash.Count("Payback"), 1);
        } else {
            // The remaining amount comes from the payment's own sum, not from the event: in the
            // QR-code row it is 100 - 20 = 80 although the last event said 90.
            EXPECT_EQ(payment->GetRemainingAmount(), 100 - c.paid);
        }
    }
}

TEST_F(CashAcceptanceTest, AQrCodePaymentSelectedSkipsTheRemainingAmountCheckOnce) {
    StartAt(100);
    app.qrSelected = true;
    tick += 1000;
    // The event claims that nothing remains, while 100 - 10 leaves 90. Such a mismatch would
    // normally count as a faulty report; the selected QR code lets it pass, and the flag is
    // cleared by doing so.
    Feed(ev::Coin(0, 10));  // the cash library counts the QR-code payment
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    EXPECT_FALSE(app.qrSelected);
    EXPECT_EQ(payment->GetRemainingAmount(), 90);
}

TEST_F(CashAcceptanceTest, IncompleteOrRefusedInsertionsAreNotCounted) {
    StartAt(100);
    // Only the remaining amount and the value are filled in. An insertion that lacks its other
    // tags is traced as an error and adds nothing to the paid amount.
    CKIVEvent partial = ev::Make(RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    partial.AddLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, 90);
    partial.AddULong(RORORODUZ_EVT_TAG_MONEY_VALUE, 10);
    Feed(partial);
    // The last argument 0 makes the insertion a refused one, so the 10 is not counted even though
    // the event is complete.
    Feed(ev::Coin(90, 10, 1, 0));
    EXPECT_EQ(tx.GetPaidAmount(), 0);
    EXPECT_TRUE(trace.Has(CTrace::kError, "Coin insertion=>degraded case ..."));
    // Empties the recorded screen lines, so that the first and last lines checked below belong to
    // the refused banknote.
    bridge.Take();
    Feed(ev::Coin(100, 500, 2, 0));  // a refused banknote: the payment screen again, with voice 12
    EXPECT_EQ(tx.GetPaidAmount(), 0);
    const std::vector<std::string> lines = bridge.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Pay 100 0 100 1 101 icons 8,-1 (1,1)");
    EXPECT_EQ(lines.back(), "Voice 12");
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    EXPECT_EQ(payment->GetCoinCount() + payment->GetBanknoteCount(), 0);
}

TEST_F(CashAcceptanceTest, TheLimitsCancelOnlyWhenBothCountsAreReachedWhileMoneyIsDue) {
    app.maxCoins = 15;
    app.maxBanknotes = 15;
    // The price is far above what the test inserts: 15 x 10 + 15 x 100 = 1650 of 10000. Money
    // therefore stays due throughout, and the cancellation can come from the limits alone.
    StartAt(10000);
    // The coin limit is reached here, but no banknote has gone in yet, so the sale must go on.
    for (int i = 0; i < 15; ++i) Insert(10);
    EXPECT_FALSE(payment->IsTransactionCancelled());
    // Type 2 makes these banknotes. Fourteen is one short of the limit, so the next insertion is
    // the one that brings both counts to 15.
    for (int i = 0; i < 14; ++i) Insert(100, 2);
    EXPECT_FALSE(payment->IsTransactionCancelled());
    EXPECT_EQ(payment->GetMaxCoinInsertion(), 15);
    const int denials = cash.Count("DenyPayment");
    Insert(100, 2);
    EXPECT_TRUE(payment->IsTransactionCancelled());
    EXPECT_TRUE(tx.IsCancelled());
    EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_MAX_INSERTION_SCREEN_ERROR_STATE);
    EXPECT_EQ(cash.Count("DenyPayment"), denials + 2);  // the one after each insertion, then (0, 0)
    EXPECT_EQ(cash.Last("DenyPayment").first, 0);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);  // the answer to the denial moves on
    EndAcceptance();
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 1);
}

TEST_F(CashAcceptanceTest, ACancelIsTakenOnceAndOnlyWhileMoneyIsDue) {
    StartAt(100);
    Insert(50);
    const int before = cash.Count("DenyPayment");
    // Two different screen events carry the same cancel action. The first sends the denial; the
    // second arrives while that denial is pending and must not send another.
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_CANCEL_ACTION), KIVMMI_ACTION_CANCEL);
    EXPECT_EQ(cash.Count("DenyPayment"), before + 1);
    EXPECT_TRUE(tx.IsCancelled());
    EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE);
    EndAcceptance();
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(cash.Count("Payback"), 1);
    EXPECT_EQ(payment->GetStatusPay(), P::PAYMENT_NOT_PERFORMED);

    // The second half starts a fresh payment, with the transaction and the inserted total reset by
    // hand because the first half left 50 and a cancellation in them.
    Make();
    tx.SetPaidAmount(0);
    tx.SetCancelled(false);
    inserted = 0;
    StartAt(100);
    // The full price is in, so nothing is due any more and the cancel that follows is ignored: no
    // denial is sent and the transaction is not marked as cancelled.
    Insert(100);
    const int paidDenials = cash.Count("DenyPayment");
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
    EXPECT_EQ(cash.Count("DenyPayment"), paidDenials);
    EXPECT_FALSE(tx.IsCancelled());
}

TEST_F(CashAcceptanceTest, ACardRemovedDeniesThePaymentEvenWhenItWasDeniedBefore) {
    StartAt(100);
    Insert(20);
    // Puts the payment in the state it has after a denial. The removed card must still send one
    // more denial and cancel the transaction.
    payment->SetPayDenied(true);
    const int before = cash.Count("DenyPayment");
    CKIVEvent removed(FRONT_READER_COMP, AUTO_EVENT);
    removed.SetUserType(2);
    Feed(removed);
    EXPECT_EQ(cash.Count("DenyPayment"), before + 1);
    EXPECT_TRUE(payment->IsTransactionCancelled());
}

TEST_F(CashAcceptanceTest, AFailedAcceptanceWithNothingInsertedOffersReturnWhichStartsAnew) {
    StartAt(100);
    // With no money inserted there is nothing to pay back, so the payment stays in its start
    // state, shows the incident screen and arms the screen timer.
    Feed(ev::AcceptAnswer(false));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE);
    EXPECT_EQ(app.armed.at(P::RORORODUZ_SCREEN_TIMER), 5000u);
    // Return begins the acceptance again with the full 100 due.
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_RETURN);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    EXPECT_EQ(payment->GetRemainingAmount(), 100);

    // The same failure with 30 already inserted takes the other way: the customer's money has to
    // go back, so the payment ends as failed and enters the payback.
    Insert(30);
    Feed(ev::AcceptAnswer(false));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(payment->GetStatusPay(), P::PAYMENT_FAILED);
}

TEST_F(CashAcceptanceTest, ACashLibraryTimeOutPaysBackWithTheTimeOutScreen) {
    StartAt(100);
    Insert(30);
    // A report that falls short of the price is what marks the sale as timed out; no timer event
    // is fed in this test.
    EndAcceptance();  // the report says 30 of 100
    EXPECT_TRUE(tx.IsPaymentTimedOut());
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(payment->GetStatusPay(), P::PAYMENT_FAILED);
    EXPECT_EQ(payment->GetLastScreen(), 19);
}

TEST_F(CashAcceptanceTest, AnAcceptanceEndedShortWithoutATimeOutReportIsNotAPaymentDone) {
    StartAt(100);
    Insert(30);
    // The acceptance answer says success, but no report came and 70 is still due. The payment
    // compares the amounts instead of relying on the answer, so no end of payment is posted.
    Feed(ev::AcceptAnswer(true));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    EXPECT_EQ(payment->GetStatusPay(), P::PAYMENT_FAILED);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CashAcceptanceTest, TheAcceptErrorByteRaisesAlarm70) {
    // Keeps each signalled alarm as component, alarm and value, so the test can check both that
    // one was raised and that no second one followed.
    struct RecordingAlarms : testsupport::NullAlarmManager {
        int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
            signalled.push_back({component, alarm, value});
            return 0;
        }
        std::vector<std::vector<int>> signalled;
    };
    RecordingAlarms recording;
    CRororoduzPayment::Links links;
    links.application = &app;
    links.transaction = &tx;
    links.holdQueue = &hold;
    // The components are captured by reference. The recorder is declared before the payment, so it
    // is destroyed after it and outlives any use of this function.
    links.resolve = [&] { return CashPaymentComponents{&bridge, &cash, &receipts, &recording}; };
    CRororoduzPayment other(links);
    ASSERT_EQ(other.Activate(), AUTOMATON_OK);
    ASSERT_EQ(other.StartPayment(), AUTOMATON_OK);
    // Two failed answers differ in their error byte alone. The byte 1 raises the alarm and the
    // byte 0 does not, which leaves exactly one entry.
    other.ForwardEvent(ev::AcceptAnswer(false, 1));
    other.ForwardEvent(ev::AcceptAnswer(false, 0));
    ASSERT_EQ(recording.signalled.size(), 1u);
    EXPECT_EQ(recording.signalled[0], (std::vector<int>{RORORODUZ_COMP, kAcceptErrorAlarm, 1}));
}

TEST(CashPaymentAlarmTest, EachAlarmOfTheListsHasItsClass) {
    using A = ECashPaymentAlarm;
    struct Case {
        std::int16_t component;
        std::vector<std::int16_t> alarms;
        std::int32_t value;
        A expected;
    };
    // For the dispenser the value decides between fault and cleared; numbers outside its list are
    // unknown even with value 1. Alarm 70, which the payment itself raises on an accept error,
    // falls in the unknown cash class.
    const Case cases[] = {
        {CST_DISPENSER_COMP, {1, 2, 3, 4, 5, 6, 7, 8, 20, 21}, 1, A::DispenserFault},
        {CST_DISPENSER_COMP, {1, 2, 3, 4, 5, 6, 7, 8, 20, 21}, 0, A::DispenserOk},
        {CST_DISPENSER_COMP, {9, 10, 19, 22, 0, -1}, 1, A::DispenserUnknown},
        {RORORODUZ_COMP, {12, 13, 14, 15, 69}, 0, A::BanknoteGroup},
        {RORORODUZ_COMP, {1, 2, 4, 5, 6, 9, 11, 29, 30, 31, 32, 33, 34, 59, 60}, 1, A::CoinGroup},
        {RORORODUZ_COMP, {3, 7, 10, 16, 61, 70}, 1, A::CashUnknown},
        {FRONT_READER_COMP, {1}, 1, A::OtherComponent},
    };
    for (const Case& c : cases)
        for (std::int16_t alarm : c.alarms)
            EXPECT_EQ(ClassifyCashPaymentAlarm(c.component, alarm, c.value), c.expected) << c.component << "/" << alarm;
}

class ActiveDispenserAlarm : public testsupport::NullAlarmManager {
public:
    // Answers a query about the current alarm state, as opposed to an alarm event. The value is 1
    // for the dispenser alarm whose number equals active and 0 for the rest.
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record.value = component == CST_DISPENSER_COMP && alarm == active ? 1 : 0;
        return 0;
    }
    // Rows that leave this at 0 expect no interruption from the manager, so there the alarm event
    // alone decides.
    std::int16_t active = 0;
};

TEST_F(CashAcceptanceTest, AlarmsDuringTheAcceptancePayBackOrLetThePaymentGoOn) {
    struct Case {
        const char* name;
        std::int16_t component;
        std::int16_t alarm;
        std::int32_t value;
        std::int32_t firstType;  // of the money inserted before the alarm
        std::int16_t activeInManager;
        bool interrupts;
    };
    // A banknote jam interrupts the sale only if a banknote has been inserted; with coins alone
    // the payment goes on. In the last two rows the event itself is harmless, but the dispenser
    // alarm found active in the manager still leads to the payback.
    const Case cases[] = {
        {"dispenser fault", CST_DISPENSER_COMP, 3, 1, 1, 0, true},
        {"dispenser alarm cleared", CST_DISPENSER_COMP, 3, 0, 1, 0, false},
        {"dispenser alarm unknown", CST_DISPENSER_COMP, 12, 1, 1, 0, false},
        {"coin module out of service", RORORODUZ_COMP, 5, 1, 1, 0, true},
        {"hopper out of service", RORORODUZ_COMP, 60, 1, 1, 0, true},
        {"banknote jam with coins only", RORORODUZ_COMP, 69, 1, 1, 0, false},
        {"banknote jam after a banknote", RORORODUZ_COMP, 69, 1, 2, 0, true},
        {"cash alarm unknown", RORORODUZ_COMP, 61, 1, 1, 0, false},
        {"other component", FRONT_READER_COMP, 1, 1, 1, 0, false},
        {"dispenser alarm 1 active in the manager", FRONT_READER_COMP, 1, 1, 1, 1, true},
        {"dispenser alarm 4 active in the manager", RORORODUZ_COMP, 61, 0, 1, 4, true},
    };
    for (const Case& c : cases) {
        ActiveDispenserAlarm manager;
        manager.active = c.activeInManager;
        // The payment is built again for each row because its links have to lead to that row's
        // alarm manager.
        CRororoduzPayment::Links links;
        links.application = &app;
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.clock = [this] { return tick; };
        links.resolve = [&] { return CashPaymentComponents{&bridge, &cash, &receipts, &manager}; };
        payment = std::make_unique<CRororoduzPayment>(links);
        ASSERT_EQ(payment->Activate(), AUTOMATON_OK);
        tx.SetPaidAmount(0);
        inserted = 0;
        StartAt(100);
        // Some money must be in before the alarm: the type of this first insertion, 1 for a coin
        // and 2 for a banknote, is what the banknote jam rows depend on.
        Insert(10, c.firstType);
        Feed(ev::Alarm(c.component, c.alarm, c.value));
        EXPECT_EQ(State(), c.interrupts ? P::STATE_RORORODUZ_PAYBACK_START : P::STATE_RORORODUZ_PAYMENT_START)
            << c.name;
        if (c.interrupts) {
            EXPECT_EQ(payment->GetScreenErrorState(), RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE) << c.name;
        }
    }
}

TEST_F(CashAcceptanceTest, TheHeldEventsAreReplayedAtTheStartOldestFirst) {
    Basket(100, 1);
    hold.SetHolding(1);
    hold.Observe(ev::Coin(90, 10));
    // The amounts fit one order only. Oldest first, 100 - 10 = 90 and 90 - 20 = 70 match the two
    // events. Replayed the other way round, 20 would leave 80 while its event says 70, which is a
    // mismatch. The clock does not move between them, yet both count because their contents
    // differ.
    hold.Observe(ev::Coin(70, 20));
    ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
    EXPECT_FALSE(hold.IsHolding());
    EXPECT_EQ(hold.HeldCount(), 0u);
    EXPECT_EQ(tx.GetPaidAmount(), 30);
    EXPECT_EQ(payment->GetRemainingAmount(), 70);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYMENT_START);
    EXPECT_EQ(app.alarmWatches, 1);
}

TEST_F(CashAcceptanceTest, ThePaymentTimeOutTimerOutsideTheAcceptanceCancels) {
    StartAt(100);
    Insert(10);
    Timer(P::RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    // The first time-out moved the sale to the payback. The same timer in that state ends the wait
    // and closes the sale with the cancel message.
    Timer(P::RORORODUZ_PAYMENT_TIME_OUT_TIMER);
    EXPECT_EQ(State(), P::STATE_IDLE);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().back().first, AUTOMATON_EVT_USERTYPE_CANCEL);
}

TEST_F(CashAcceptanceTest, APaymentMeanChosenDeniesThePaymentAndEndsWithTheSwitch) {
    StartAt(100);
    // The chosen mean, 3, is kept through the denial and the payback and comes back as the status
    // of the switch message at the end.
    Mmi(MMICode(KIVMMI_EVT_USERTYPE_PAYMENT_SELECTION), 3);
    EXPECT_EQ(cash.Last("DenyPayment").first, 0);
    EXPECT_TRUE(payment->IsPayDenied());
    // A denial of the sale's own passes to the payback; a switch with nothing paid ends with the payment end.
    Feed(ev::AcceptAnswer(true));
    EXPECT_EQ(State(), P::STATE_RORORODUZ_PAYBACK_START);
    Timer(P::RORORODUZ_SCREEN_TIMER);
    EXPECT_EQ(State(), P::STATE_IDLE);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], (std::pair<int, int>{AUTOMATON_EVT_USERTYPE_SWITCH_PAY_MEAN, 3}));
}

}  // namespace
