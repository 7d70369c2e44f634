// The cash payment screens on a recording user-interface bridge.
#include <gtest/gtest.h>

#include "tests/Appli/CashPaymentSupport.h"

namespace {

using cashtest::CashPaymentFixture;
using Lines = std::vector<std::string>;

// Drives a CashPaymentScreens of its own on the fixture's application, transaction and bridge, so
// a test can read exactly what one display call draws.
class CashScreensTest : public CashPaymentFixture {
protected:
    void SetUp() override {
        CashPaymentFixture::SetUp();
        Basket(50, 2);
        screens = std::make_unique<CashPaymentScreens>(&app, tx, &trace);
        screens->SetBridge(&bridge);
    }
    // The first Take drops what earlier calls drew, so the result holds the lines of this call
    // alone.
    Lines Show(int screen, bool withReturn, bool voice) {
        bridge.Take();
        (void)screens->DisplayScreen(screen, withReturn, voice, facts);
        return bridge.Take();
    }
    // Takes the state by value, so a change that DisplayErrorScreen makes to it does not reach the
    // caller.
    Lines Error(std::int32_t state, bool withReturn = false) {
        bridge.Take();
        screens->DisplayErrorScreen(state, withReturn, true, facts);
        return bridge.Take();
    }
    // 60 still due of 100, the price of two tokens at 50, hence the 40 shown as paid.
    CashScreenFacts facts{60, 100, false, false, false, false};
    std::unique_ptr<CashPaymentScreens> screens;
};

// The paid amount follows from the facts: 100 - 60 = 40, and with -20 remaining 100 + 20 = 120,
// while the amount due stops at 0. The fifth number of the Pay line is the voice: 101 when asked
// for, otherwise 0.
TEST_F(CashScreensTest, ThePaymentScreenFollowsTheAmountDue) {
    std::vector<std::int32_t> means;
    EXPECT_EQ(Show(1, true, true), (Lines{"Pay 60 40 50 2 101 icons 8,-1 (1,1)", "Help 11 (1,3) (2,2)",
                                          "Action [1] mode 0", "Paid 40", "Voice 12"}));
    // An overpayment shows nothing due, the whole paid amount, no cancel and no icons.
    facts.remaining = -20;
    EXPECT_EQ(Show(4, false, false), (Lines{"Pay 0 120 50 2 0 icons 8,-1", "Help 11 (1,3) (2,2)", "Paid 120"}));
    // Banknotes unavailable, then payment means unavailable.
    facts.remaining = 60;
    app.unavailable = {8};
    EXPECT_EQ(Show(4, false, false)[1], "Help 11 (1,3) (2,3)");
    // The assignment replaces flag 8, so each flag is seen alone.
    app.unavailable = {7};
    EXPECT_EQ(Show(4, false, false)[1], "Help 11 (1,3) (2,9)");
}

// The token sale loses its Pay line here, yet kind 27 keeps its own. The 7 and 9 in it are what
// the fake application returns as sale values.
TEST_F(CashScreensTest, OnMachineType2OtherKindsShowOnlyTheButtonsTheHelpAndThePaidAmount) {
    app.machineType = 2;
    EXPECT_EQ(Show(4, false, false), (Lines{"Manage [1]", "Help 11 (1,2) (2,2)", "Action [1] mode 0", "Paid 40"}));
    tx.SetTransactionKind(27);
    EXPECT_EQ(Show(4, false, false).front(), "Pay27 60 40 7 9 0 icons 8,-1 (1,1)");
}

// The screens remember the last one shown: 12 after 12 skips information, help and voice, while 16
// after 12 is drawn in full.
TEST_F(CashScreensTest, TheSameErrorScreenTwiceOnlyRedrawsItsActions) {
    EXPECT_EQ(Show(12, true, true), (Lines{"Info 39", "Help 11 (1,4) (2,6)", "Action [4] mode 1", "Voice 24"}));
    EXPECT_EQ(Show(12, true, true), (Lines{"Action [4] mode 1", "Manage []"}));
    EXPECT_EQ(Show(16, false, true), (Lines{"Info 23", "Help 11 (1,4) (2,6)", "Action [] mode 0", "Voice 18"}));
    EXPECT_EQ(Show(1, false, false), Show(1, false, false));  // the payment screen always in full
    EXPECT_EQ(Show(3, true, true), (Lines{"Voice 1"}));
}

// The state alone does not settle the screen. The incident state gives 12 without money back and
// 13 with it, and the cancelled state draws nothing unless the transaction was cancelled.
TEST_F(CashScreensTest, EachErrorStateShowsItsScreenAndEveryOneArmsTheScreenTimer) {
    struct Case {
        std::int32_t state;
        bool moneyBack;
        bool cancelled;
        bool timedOut;
        int screen;  // 0: none
    };
    const Case cases[] = {
        {RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE, false, false, false, 10},
        {RORORODUZ_DISTRIBUTION_ERROR_SCREEN_ERROR_STATE, false, false, false, 11},
        {RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE, false, false, false, 12},
        {RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE, true, false, false, 13},
        {RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE, true, true, false, 17},
        {RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE, false, false, false, 0},
        {RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE, false, false, true, 18},
        {RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE, false, false, false, 0},
        {RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE, true, false, false, 14},
        {RORORODUZ_MAX_INSERTION_SCREEN_ERROR_STATE, false, false, false, 15},
        {RORORODUZ_SCREEN_ERROR_STATE_MAX, true, false, true, 19},
        {RORORODUZ_SCREEN_ERROR_STATE_MAX, false, false, false, 0},
        {7, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // Without this reset a row that draws nothing would still report the screen of the row
        // before it.
        screens->ClearLastScreen();
        app.armed.clear();
        facts.isMoneyBack = c.moneyBack;
        facts.transactionCancelled = c.cancelled;
        tx.SetPaymentTimedOut(c.timedOut);
        const Lines lines = Error(c.state);
        EXPECT_EQ(screens->LastScreen(), c.screen) << c.state;
        EXPECT_EQ(lines.empty(), c.screen == 0) << c.state;
        // The map was emptied before the call, so at() throws unless this call armed the timer;
        // 5000 is the fake's errorMs.
        EXPECT_EQ(app.armed.at(CashPaymentScreens::kScreenTimer), 5000u) << c.state;
    }
    // A distribution that was successful shows no distribution error.
    screens->ClearLastScreen();
    Deliver(2);
    EXPECT_TRUE(Error(RORORODUZ_DISTRIBUTION_ERROR_SCREEN_ERROR_STATE).empty());
    // The initial state becomes the time-out state when the payment timed out.
    std::int32_t state = RORORODUZ_SCREEN_ERROR_STATE_MAX;
    tx.SetPaymentTimedOut(true);
    // Called directly, not through Error(), because the change to the state is what is checked.
    screens->DisplayErrorScreen(state, false, false, facts);
    EXPECT_EQ(state, RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE);
}

// 5 and 6 belong to a printed receipt, 7 and 8 to one not printed; the higher of each pair means
// both tokens went out. One of two counts as not delivered, hence 7.
TEST_F(CashScreensTest, TheClaimScreenSaysWhetherTheReceiptWasPrinted) {
    struct Case {
        bool printed;
        int delivered;
        int screen;
    };
    for (const Case& c : {Case{true, 0, 5}, Case{true, 2, 6}, Case{false, 1, 7}, Case{false, 2, 8}}) {
        // A fresh basket undoes the deliveries of the row before; otherwise the third row would
        // find no token left to deliver.
        Basket(50, 2);
        Deliver(c.delivered);
        screens->ClearLastScreen();
        app.armed.clear();
        screens->DisplayClaimErrorScreen(c.printed, true, false, facts);
        EXPECT_EQ(screens->LastScreen(), c.screen);
        EXPECT_EQ(app.armed.at(CashPaymentScreens::kScreenTimer), 8000u);
    }
    facts.refundRequested = true;
    screens->ClearLastScreen();
    EXPECT_EQ(Show(8, false, true), (Lines{"Info 48", "Action [] mode 1", "Voice 25"}));
}

// The first End line reads paid 120, change 20, unit price 50, quantity 2, delivered 2, code 0.
// Kind 32 passes a line value in place of the quantity, here 0.
TEST_F(CashScreensTest, TheEndOfTheTransactionShowsPaidAndChange) {
    tx.SetPaidAmount(120);
    tx.SetChangeAmount(20);
    Deliver(2);
    screens->DisplayTransactionEndScreen();
    EXPECT_EQ(bridge.Take(), (Lines{"End 120 20 50 2 2 0", "Voice 10", "Help 11 (1,4) (2,5)", "Action [4] mode 1"}));
    tx.SetChangeAmount(0);
    tx.SetTransactionKind(32);
    screens->DisplayTransactionEndScreen();
    EXPECT_EQ(bridge.Take(), (Lines{"End32 120 0 50 0 2 0", "Voice 9", "Help 11 (1,3) (2,7)", "Action [] mode 1"}));
}

}  // namespace
