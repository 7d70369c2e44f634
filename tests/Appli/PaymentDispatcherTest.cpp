// The payment dispatcher on a scripted cash payment: starts, forwarding, the ends it turns into its own
// events, the cancel, the forced modes and the prepare-refund answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/payment/CPayment.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

// Stands in for the cash payment and keeps a record of what the dispatcher asked of it. It becomes
// active through an accepted start and stays so until the test clears the flag, which lets a test
// choose whether an end event arrives during or after the run.
class ScriptedCashPayment : public ISubAutomaton {
public:
    // The answer to the four start calls; set it to AUTOMATON_FAILED to play a refusal.
    int startResult = AUTOMATON_OK;
    bool active = false;
    std::vector<std::string> calls;
    std::vector<int> forwarded;  // user types

    int Activate() override { return Rec("Activate"); }
    int StartPayment() override { return Started("StartPayment"); }
    int StartRefund() override { return Started("StartRefund"); }
    int StartPayback() override { return Started("StartPayback"); }
    int StartRefundDeposit() override { return Started("StartRefundDeposit"); }
    int ForwardEvent(const CKIVEvent& event) override {
        forwarded.push_back(event.GetUserType());
        // Deliberately different from AUTOMATON_OK, so a test can tell the dispatcher's own result
        // from this one.
        return AUTOMATON_NEXT_STATE;  // never propagated
    }
    bool IsActiveTransaction() override { return active; }
    int SetNewMode(EMode mode) override { return Rec("SetNewMode " + std::to_string(mode)); }

private:
    int Rec(const std::string& call) {
        calls.push_back(call);
        return AUTOMATON_OK;
    }
    int Started(const std::string& call) {
        calls.push_back(call);
        // A refused start leaves the flag as it was, so the dispatcher finds no running
        // transaction after it.
        if (startResult == AUTOMATON_OK) active = true;
        return startResult;
    }
};

class Owner : public IPaymentOwner {
public:
    // Packs both values into one number: user type 20 with status 3 becomes 203. This stays
    // unambiguous only for statuses from 0 to 9.
    std::vector<int> posted;  // user type * 10 + status
    int disarms = 0;
    void Post(const CKIVEvent& event) override { posted.push_back(event.GetUserType() * 10 + event.GetStatus()); }
    void DisarmTimer(std::uint16_t id) override { disarms += id == CPayment::kPaymentTimer ? 1 : 0; }
};

CKIVEvent Event(EComponentId source, std::int16_t userType, std::int16_t status = 0, EEventType type = AUTO_EVENT) {
    CKIVEvent event(source, type);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

class PaymentDispatcher : public ::testing::Test {
protected:
    PaymentDispatcher() : tx(nullptr) {
        CPayment::Links links;
        links.owner = &owner;
        // The raw pointer is kept before ownership passes to the dispatcher, so cash is valid only
        // as long as payment lives. Tests use it right after construction, which requires the
        // dispatcher to call this factory in its constructor.
        links.cashPayment = [this] {
            auto sub = std::make_unique<ScriptedCashPayment>();
            cash = sub.get();
            return sub;
        };
        // Reads the flag at the time of the call, so a test can take the user interface away after
        // the dispatcher was built.
        links.userInterfacePresent = [this] { return mmiPresent; };
        links.transaction = &tx;
        links.trace = &trace;
        links.sourceId = APPLICATION_COMP;
        payment = std::make_unique<CPayment>(links);
    }
    // The cash payment's end arrives back through the sales automaton.
    void CashEnds(std::int16_t userType, std::int16_t status = 0) {
        // Cleared first because the dispatcher forwards events to a cash payment that is still
        // active. Only with the flag down does it treat the end as the cue for its own event.
        cash->active = false;
        (void)payment->ForwardEvent(Event(APPLICATION_COMP, userType, status));
    }

    Owner owner;
    ScriptedCashPayment* cash = nullptr;
    bool mmiPresent = true;
    CTransactionInfo tx;
    saletest::TraceRecorder trace;
    // Declared last and so destroyed first, while the owner, the transaction and the trace its
    // links point to still exist.
    std::unique_ptr<CPayment> payment;
};

TEST_F(PaymentDispatcher, ActivatesItsCashPaymentAndNeedsTheUserInterface) {
    EXPECT_EQ(payment->Activate(), AUTOMATON_OK);
    mmiPresent = false;
    // The dispatcher fails without a user interface, but the cash payment is activated this time
    // too, as the two recorded calls below show.
    EXPECT_EQ(payment->Activate(), AUTOMATON_FAILED);
    EXPECT_TRUE(trace.Has(1, "CPayment:Activate: MMI component initialization error  "));
    EXPECT_EQ(cash->calls, (std::vector<std::string>{"Activate", "Activate"}));
    EXPECT_EQ(payment->GetRororoduzPayment(), cash);
}

// The same end event is sent twice. While the cash payment is active it is only forwarded and
// nothing is posted; once inactive, the dispatcher posts its own end with status 1 and returns to
// IDLE, where the active index is -1.
TEST_F(PaymentDispatcher, TheCashPaymentsEndIsForwardedWhileItRunsAndTurnedIntoItsOwnAfter) {
    EXPECT_EQ(payment->StartPayment(), AUTOMATON_OK);
    EXPECT_EQ(payment->GetState(), CPayment::PAYMENT_START);
    EXPECT_EQ(payment->GetActiveIndex(), 1);
    EXPECT_TRUE(payment->IsActiveTransaction());
    (void)payment->ForwardEvent(Event(APPLICATION_COMP, AUTOMATON_EVT_USERTYPE_PAY_END, 1));
    EXPECT_EQ(cash->forwarded, std::vector<int>{AUTOMATON_EVT_USERTYPE_PAY_END});
    EXPECT_TRUE(owner.posted.empty());
    CashEnds(AUTOMATON_EVT_USERTYPE_PAY_END, 1);
    EXPECT_EQ(owner.posted, std::vector<int>{AUTOMATON_EVT_USERTYPE_PAY_END * 10 + 1});
    EXPECT_EQ(payment->GetState(), CPayment::IDLE);
    EXPECT_EQ(payment->GetActiveIndex(), -1);
}

TEST_F(PaymentDispatcher, EveryEventReachesTheRunningCashPaymentAndItsResultStaysThere) {
    (void)payment->StartPayment();
    const std::vector<CKIVEvent> events{Event(RORORODUZ_COMP, RORORODUZ_EVT_USERTYPE_COIN_INSERTION),
                                        Event(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL),
                                        Event(FRONT_READER_COMP, 1),
                                        Event(TT_COMP, 4, 0, RETURN_EVENT),
                                        Event(RECEIPT_COMP, 5),
                                        Event(ALARM_COMP, 0, 0, ALARM_EVENT),
                                        Event(SELF_COMP, 2, 0, TIMER_EVENT)};
    // The cash payment answers AUTOMATON_NEXT_STATE each time, yet the dispatcher returns
    // AUTOMATON_OK and keeps its state.
    for (const CKIVEvent& event : events) EXPECT_EQ(payment->ForwardEvent(event), AUTOMATON_OK);
    EXPECT_EQ(cash->forwarded.size(), events.size());
    EXPECT_EQ(payment->GetState(), CPayment::PAYMENT_START);
}

TEST_F(PaymentDispatcher, ARefusedStartEndsThePaymentAsFailedAndARefusedRefundGoesBackToIdleSilently) {
    cash->startResult = AUTOMATON_FAILED;
    (void)payment->StartPayment();
    // A refused payment is reported to the owner through an end event with PAYMENT_FAILED. The
    // refused refund and payback below tell only their caller, so the number of posted events
    // stays at 1.
    EXPECT_EQ(owner.posted, std::vector<int>{AUTOMATON_EVT_USERTYPE_PAY_END * 10 + CPayment::PAYMENT_FAILED});
    EXPECT_EQ(payment->StartRefund(), AUTOMATON_FAILED);
    EXPECT_EQ(payment->StartPayback(), AUTOMATON_FAILED);
    EXPECT_EQ(payment->GetState(), CPayment::IDLE);
    EXPECT_EQ(payment->GetActiveIndex(), -1);
    EXPECT_EQ(owner.posted.size(), 1U);
    EXPECT_TRUE(trace.Has(1, "CPayment::BeginPayback_Start - impossible to start automaton for payback!"));
}

TEST_F(PaymentDispatcher, RefundsOfBothKindsEndInRefundEndAndAPaybackInItsOwn) {
    (void)payment->StartRefundDeposit();
    CashEnds(AUTOMATON_EVT_USERTYPE_REFUND_END, 3);
    (void)payment->StartRefund();
    CashEnds(AUTOMATON_EVT_USERTYPE_PAYBACK_END, 2);
    (void)payment->StartPayback();
    CashEnds(AUTOMATON_EVT_USERTYPE_PAYBACK_END);
    // What was started decides the event, not what the cash payment sent: the refund that ended
    // with PAYBACK_END and status 2 is still posted as REFUND_END with status 2. The statuses 3, 2
    // and 0 pass through unchanged.
    EXPECT_EQ(owner.posted,
              (std::vector<int>{AUTOMATON_EVT_USERTYPE_REFUND_END * 10 + 3, AUTOMATON_EVT_USERTYPE_REFUND_END * 10 + 2,
                                AUTOMATON_EVT_USERTYPE_PAYBACK_END * 10}));
    EXPECT_EQ(payment->GetState(), CPayment::IDLE);
}

TEST_F(PaymentDispatcher, TheCashPaymentsCancelOrAbortBecomesItsOwnInAnyState) {
    (void)payment->StartPayment();
    CashEnds(AUTOMATON_EVT_USERTYPE_CANCEL);
    (void)payment->StartRefund();
    CashEnds(AUTOMATON_EVT_USERTYPE_ABORT);
    // Cancel and abort keep their own types whether a payment or a refund was started, and no
    // payment or refund end is posted beside them.
    EXPECT_EQ(owner.posted, (std::vector<int>{AUTOMATON_EVT_USERTYPE_CANCEL * 10, AUTOMATON_EVT_USERTYPE_ABORT * 10}));
    // Another end in IDLE is an error and dropped.
    (void)payment->StartPayment();
    // With the cash payment inactive the event is not forwarded, and a refund end does not fit a
    // started payment. It changes neither the state nor the posted events.
    cash->active = false;
    (void)payment->ForwardEvent(Event(APPLICATION_COMP, AUTOMATON_EVT_USERTYPE_REFUND_END));
    EXPECT_EQ(payment->GetState(), CPayment::PAYMENT_START);
    EXPECT_EQ(owner.posted.size(), 2U);
}

// Nothing was started, so there is no running cash payment to forward to and the dispatcher
// handles the cancel itself. A selection in the same situation is only traced as unknown.
TEST_F(PaymentDispatcher, ACancelFromTheUserInterfaceWithoutCashPaymentCancels) {
    (void)payment->ForwardEvent(Event(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL));
    EXPECT_EQ(owner.posted, std::vector<int>{AUTOMATON_EVT_USERTYPE_CANCEL * 10});
    (void)payment->ForwardEvent(Event(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_SELECTION)));
    EXPECT_TRUE(trace.Has(1, "In TreatAllMMIAll(), unknown event"));
}

TEST_F(PaymentDispatcher, AForcedModeReachesTheRunningCashPaymentThenAborts) {
    (void)payment->StartPayment();
    (void)payment->SetNewMode(OUT_OF_ORDER_FORCED);
    // The cash payment is still active at this point, so it must hear of the forced mode before
    // the dispatcher aborts and forgets it.
    EXPECT_EQ(cash->calls.back(), "SetNewMode " + std::to_string(OUT_OF_ORDER_FORCED));
    EXPECT_EQ(owner.posted, std::vector<int>{AUTOMATON_EVT_USERTYPE_ABORT * 10});
    EXPECT_EQ(payment->GetState(), CPayment::IDLE);
    EXPECT_EQ(payment->GetActiveIndex(), -1);
    (void)payment->SetNewMode(SHUTDOWN_FORCED);  // idle: aborts without a cash payment to tell
    EXPECT_EQ(owner.posted.size(), 2U);
    (void)payment->SetNewMode(OUT_OF_SERVICE);
    // OUT_OF_SERVICE is not one of the forced modes, so the count stays at the two aborts from
    // before.
    EXPECT_EQ(owner.posted.size(), 2U);
}

// With no cash payment running to take the answer, the dispatcher stores it in the transaction,
// where status 1 reads as success.
TEST_F(PaymentDispatcher, APrepareRefundAnswerWithoutCashPaymentIsKept) {
    (void)payment->ForwardEvent(Event(RORORODUZ_COMP, RORORODUZ_EVT_USERTYPE_PREPARE_REFUND, 1, RETURN_EVENT));
    EXPECT_TRUE(tx.IsPrepareRefundAnswered());
    EXPECT_TRUE(tx.IsPrepareRefundSucceeded());
}

TEST_F(PaymentDispatcher, ItsTimerInIdleAndTheServitudeOnlyTraceAnotherSourceFails) {
    (void)payment->ForwardEvent(Event(SELF_COMP, CPayment::kPaymentTimer, 0, TIMER_EVENT));
    EXPECT_TRUE(owner.posted.empty());
    cash->startResult = AUTOMATON_FAILED;
    (void)payment->StartRefund();  // back to IDLE
    EXPECT_TRUE(owner.posted.empty());
    (void)payment->ForwardEvent(Event(SERVITUDE_COMP, 1));
    (void)payment->ForwardEvent(Event(BANKCARD_COMP, 1));
    // The trace text includes the source number, so this check and the last one differ only in
    // eSrc: no failure may be traced for 12, while 17 must have one.
    EXPECT_FALSE(trace.Has(1,
                           "ForwardEvent - [ P M ] - FAILED to process - State[8][IDLE] eSrc[12] eUserType[1] "
                           "eStatus[0] eType[1]"));
    (void)payment->ForwardEvent(Event(CST_DISPENSER_COMP, 1));
    EXPECT_TRUE(trace.Has(1,
                          "ForwardEvent - [ P M ] - FAILED to process - State[8][IDLE] eSrc[17] eUserType[1] "
                          "eStatus[0] eType[1]"));
}

}  // namespace
