// The checkout's screens through their ports: a key starts a checkout of its
// kind unless one runs, the history prints or opens the print key-in, and the
// escapes go where each screen's parent is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/checkout/CheckoutScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// Stands behind all four ports of the checkout screens at once, so calls made through different
// interfaces land in the single list `calls` in the order they happen. A test can therefore
// compare the order across ports and not just within one. Two members steer the answers, `running`
// and `keyed`; the steps handed back are fixed.
class CheckoutRecorder : public ICheckoutScreenDisplay,
                         public ICheckoutRun,
                         public ICheckoutScreenHost,
                         public IAutomatonTrace {
public:
    void ShowCheckout() override { Add("show checkout"); }
    void ShowCheckoutHistory() override { Add("show history"); }
    // Answers without logging, so the expected lists never show that the screens asked whether a
    // checkout runs.
    bool InProgress() override { return running; }
    void Push(int kind) override { Add("push " + std::to_string(kind)); }
    void ClearCoinSelections() override { Add("clear selections"); }
    void StateLine() override { Add("state line"); }
    // The returned step is fixed. Seen together with the logged code, it shows that the screens
    // hand the host's answer on.
    MaintenanceStep Escape(std::int16_t code) override {
        Add("escape " + std::to_string(code));
        return MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU);
    }
    std::string KeyedText(const CKIVEvent&) override {
        Add("keyed");
        return keyed;
    }
    void RelaunchAgentTimer(int function) override { Add("timer " + std::to_string(function)); }
    void SetCommandInProgress(bool on) override { Add(on ? "command on" : "command off"); }
    MaintenanceStep OpenPrintKeyIn(int function) override {
        Add("print key-in " + std::to_string(function));
        return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
    }
    void PostScreenEvent(std::int16_t code) override { Add("post " + std::to_string(code)); }
    void PrintCheckoutHistory(const CKIVEvent&) override { Add("print history"); }
    // Traces below or above the warning level are dropped, so that a new information trace in the
    // screens does not change the expected lists.
    void Line(int level, const std::string& text) override {
        if (level == CTrace::kWarning) Add("warning " + text);
    }
    void Add(std::string call) { calls.push_back(std::move(call)); }

    bool running = false;
    std::string keyed;
    std::vector<std::string> calls;
};

MMIScreenEvent CheckoutEvent(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

class CheckoutScreensTest : public ::testing::Test {
protected:
    // The text reaches the screens through the host's KeyedText and not through the screen event,
    // which carries only its code here. It has to be set before the call.
    MaintenanceStep Key(const std::string& text) {
        recorder.keyed = text;
        return screens.OnCheckoutScreen(event, CheckoutEvent(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)));
    }
    using Calls = std::vector<std::string>;
    CheckoutRecorder recorder;
    // The same object fills the four roles. It is declared before the screens because they are
    // built from its address and must not outlive it.
    CheckoutScreens screens{CheckoutScreenPorts{&recorder, &recorder, &recorder, &recorder}};
    CKIVEvent event{KIVMMI_COMP, AUTO_EVENT};
};

TEST_F(CheckoutScreensTest, TheEntryShowsTheEmptyScreenClearsTheSelectionsAndArmsTheCheckoutTimer) {
    screens.BeginCheckout();
    // Comparing the whole list makes an extra call or a changed order fail as well as a lacking
    // one.
    EXPECT_EQ(recorder.calls,
              (Calls{"show checkout", "clear selections", "timer " + std::to_string(CheckoutQueue::kTimerFunction)}));
}

TEST_F(CheckoutScreensTest, KeyOneAndTwoStartTheirKindAndOtherTextsDoNothing) {
    EXPECT_EQ(Key("1"), MaintenanceStep::Stay());
    EXPECT_EQ(Key("2"), MaintenanceStep::Stay());
    // The kind pushed is the keyed number less one: "1" pushes 0 and "2" pushes 1. The list is not
    // cleared between the keys, so both sequences stand one after the other, each marking the
    // command in progress before the push.
    EXPECT_EQ(recorder.calls,
              (Calls{"state line", "keyed", "command on", "push 0", "state line", "keyed", "command on", "push 1"}));
    // "0" and "3" are the neighbours of the accepted keys, and the last two are no numbers. The
    // text is read before it is judged, so "keyed" is logged even for these.
    for (const char* text : {"0", "3", "", "x"}) {
        recorder.calls.clear();
        EXPECT_EQ(Key(text), MaintenanceStep::Stay()) << text;
        EXPECT_EQ(recorder.calls, (Calls{"state line", "keyed"})) << text;
    }
}

TEST_F(CheckoutScreensTest, AKeyWhileACheckoutRunsIsRefused) {
    recorder.running = true;
    EXPECT_EQ(Key("1"), MaintenanceStep::Stay());
    // The text is still fetched, but neither "command on" nor a push follows, so the running
    // checkout is left as it was.
    EXPECT_EQ(recorder.calls,
              (Calls{"state line", "keyed",
                     "warning TreatAllMMIAll - STATE_MAINTENANCE_CHECKOUT - a checkout runs, key refused"}));
}

TEST_F(CheckoutScreensTest, TheCheckoutsEscapeIsTheNewerScreensEscape) {
    const auto escape = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    EXPECT_EQ(screens.OnCheckoutScreen(event, CheckoutEvent(escape)),
              MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU));
    // No "keyed" here: an escape goes to the host without reading the key text.
    EXPECT_EQ(recorder.calls, (Calls{"state line", "escape " + std::to_string(escape)}));
}

// Four events leave four calls, but not one each: the print gives the timer and the printing, the
// print key the key-in, the escape none, and the unknown code a warning. As the escape logs
// nothing, its step comes from the screens themselves and not from the host's Escape.
TEST_F(CheckoutScreensTest, TheHistoryPrintsOpensThePrintKeyInOrGoesBackToTheReceiptMenu) {
    EXPECT_EQ(screens.OnHistoryScreen(event, CheckoutEvent(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(screens.OnHistoryScreen(event, CheckoutEvent(MMICode(KIVMMI_EVT_PRINT_KEYBOARD))),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN));
    EXPECT_EQ(screens.OnHistoryScreen(event, CheckoutEvent(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))),
              MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU));
    EXPECT_EQ(screens.OnHistoryScreen(event, CheckoutEvent(E_OPERATION_DATA)), MaintenanceStep::Stay());
    // An assertion that stops the test, because the lines below index the list.
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0], "timer 493");
    EXPECT_EQ(recorder.calls[1], "print history");
    EXPECT_EQ(recorder.calls[2], "print key-in 493");
    // Only part of the warning is searched for, so the rest of its text may change.
    EXPECT_NE(recorder.calls[3].find("STATE_MAINTENANCE_CHECKOUT_HISTORY. Unknown"), std::string::npos);
}

TEST_F(CheckoutScreensTest, TheAbnormalTransactionsGoToTheTransactionMenuOrPostItOnEscape) {
    EXPECT_EQ(screens.OnAbnormalTransactionsScreen(CheckoutEvent(E_OPERATION_DATA)),
              MaintenanceStep::To(STATE_MAINTENANCE_KIV_TXN_MENU));
    EXPECT_EQ(screens.OnAbnormalTransactionsScreen(CheckoutEvent(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))),
              MaintenanceStep::Stay());
    // The escape stays on the screen and posts the very code that the first event turned into a
    // move. That first event itself made no call on the ports.
    EXPECT_EQ(recorder.calls, (Calls{"post " + std::to_string(E_OPERATION_DATA)}));
}

}  // namespace
