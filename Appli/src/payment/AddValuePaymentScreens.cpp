/*
 * Turns a screen number or an error state into calls on the user-interface bridge, then into a
 * voice message and the display timer. The error and claim methods choose a number and pass it to
 * DisplayScreen, which hands 1 and 4 to PaymentScreen and looks the rest up in a switch. Payment
 * data comes in with each call as AddValueScreenFacts; what is remembered between draws is the
 * last screen number. Without a bridge nothing is shown, but that number is still recorded and the
 * timer still armed.
 */
#include "Appli/src/payment/AddValuePaymentScreens.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CashPaymentLinks.h"
#include "Appli/src/payment/CashPaymentScreens.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr int kHelpGroup = 11;
constexpr int kUnchanged = 0;
// Rows without a card message carry this, and DisplayScreen then skips the call instead of sending
// -1 to the bridge.
constexpr int kNoMessage = -1;

// A drawn screen: its voice sequence (0 leaves the first one), card message,
// help message and the flag of its action display.
struct ScreenRow {
    int voice;
    int cardMessage;
    bool help;
    bool actionFlag;
};

}  // namespace

void AddValuePaymentScreens::Line(int level, const char* text) {
    if (m_trace != nullptr) m_trace->Line(level, text);
}

// Disarming first drops a run still pending, so the delay counts from the latest screen.
void AddValuePaymentScreens::ArmDisplayTimer() {
    if (m_app == nullptr) return;
    m_app->DisarmTimer(kDisplayTimer);
    m_app->ArmTimer(kDisplayTimer, static_cast<std::uint32_t>(m_app->GetErrorMsgTimeOut()));
}

int AddValuePaymentScreens::DisplayScreen(int screen, bool withReturn, bool voice, const AddValueScreenFacts& facts) {
    std::list<int> actions;
    if (withReturn) actions.push_back(KIVMMI_ACTION_RETURN);
    // A repeated error screen only resends its actions, with the flag true whatever its row says,
    // and plays no voice. Screens 1 and 4 are exempt because their amounts change and must be
    // redrawn.
    if (screen == m_lastScreen && screen != 1 && screen != 4) {
        const int result = m_mmi != nullptr ? m_mmi->DisplayAction(actions, true) : 0;
        Line(CTrace::kPrintf, "End of CAddValueRororoduzPayment::DisplayScreen() same error screen");
        return result;
    }
    m_lastScreen = screen;
    if (screen == 1 || screen == 4) {
        const int result = PaymentScreen(facts);
        if (voice && m_mmi != nullptr) m_mmi->PlayVoice(15);
        return result;
    }
    const bool payback = facts.paybackRequested;
    bool drawn = true;
    // Starting values for a number without a row: 17, for example, sends nothing to the display
    // but still plays voice 1 when a voice is asked for.
    ScreenRow row{kUnchanged, kNoMessage, false, true};
    switch (screen) {
        case 5:
            row = {30, 3, false, true};
            break;
        case 6:
            // Without a payback request, screens 6 and 8 send the action display alone and fall
            // back to voice 1.
            row = payback ? ScreenRow{23, 3, false, true} : ScreenRow{kUnchanged, kNoMessage, false, true};
            break;
        case 7:
            row = {31, 3, false, true};
            break;
        case 8:
            row = payback ? ScreenRow{26, 3, false, true} : ScreenRow{kUnchanged, kNoMessage, false, true};
            break;
        case 10:
            row = {14, 5, true, false};
            break;
        case 11:
            row = {29, 3, false, true};
            break;
        case 12:
        case 14:
            row = {24, kNoMessage, true, true};
            break;
        case 13:
            row = {22, kNoMessage, true, true};
            break;
        case 15:
            row = {32, kNoMessage, true, true};
            break;
        case 16:
            row = {kUnchanged, 2, false, true};
            break;
        case 18:
            row = {36, 5, true, false};
            break;
        case 19:
        case 20:
            row = {16, 4, true, false};
            break;
        default:
            drawn = false;
            break;
    }
    int result = 0;
    if (drawn && m_mmi != nullptr) {
        if (row.cardMessage != kNoMessage) (void)m_mmi->DisplayAddValueCardMessage(row.cardMessage);
        if (row.help) (void)m_mmi->DisplayHelpMessage(kHelpGroup, {{1, 3}, {2, 6}});
        result = m_mmi->DisplayAction(actions, row.actionFlag);
    }
    if (voice && m_mmi != nullptr) m_mmi->PlayVoice(row.voice != kUnchanged ? row.voice : 1);
    return result;
}

// The paid amount is divided by 10 to match the card's unit, so 50 paid is shown as 5. Cancel is
// offered only while something is still due; at zero or below, no action display is sent.
int AddValuePaymentScreens::PaymentScreen(const AddValueScreenFacts& facts) {
    if (m_mmi == nullptr) return 0;
    if (!facts.addValueClicked && facts.paid != 0)
        (void)m_mmi->DisplayAddValueInserted(facts.balance, facts.paid / 10, facts.banknotesLeft);
    return facts.remaining > 0 ? m_mmi->DisplayAction({KIVMMI_ACTION_CANCEL}, false) : 0;
}

// Screen 0 means nothing to draw, as when the cancelled or timed-out state comes without its fact
// set; the timer is armed all the same.
void AddValuePaymentScreens::DisplayErrorScreen(std::int32_t& state, bool withReturn, bool voice,
                                                const AddValueScreenFacts& facts) {
    const int money = facts.isMoneyBack ? 1 : 0;
    int screen = 0;
    switch (state) {
        case RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE:
            screen = 10;
            break;
        case RORORODUZ_DISTRIBUTION_ERROR_SCREEN_ERROR_STATE:
            // The card is written only after the payment: the distribution never failed here.
            break;
        case RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE:
            screen = 12 + money;
            break;
        case RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE:
            if (facts.transactionCancelled) screen = 17 + money;
            break;
        case RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE:
            if (facts.paymentTimedOut) screen = 19 + money;
            break;
        case RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE:
            // With money back this takes 14, which shares the row of 12, so voice 24 plays in both
            // cases and not the 22 of screen 13.
            screen = money != 0 ? 14 : 12;
            break;
        case RORORODUZ_MAX_INSERTION_SCREEN_ERROR_STATE:
            screen = 15;
            break;
        case ADDVALUE_MAX_INSERTION_OVERPAYMENT_SCREEN_ERROR_STATE:
            screen = 16;
            break;
        case RORORODUZ_SCREEN_ERROR_STATE_MAX:
            if (facts.paymentTimedOut) {
                // Written back through the reference, so the caller keeps the time-out state from
                // here on.
                state = RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE;
                screen = 19 + money;
            }
            break;
        default:
            Line(CTrace::kError, "TreatAllRororoduzAll - Screen State Error - Unknown state");
            break;
    }
    if (screen != 0) (void)DisplayScreen(screen, withReturn, voice, facts);
    ArmDisplayTimer();
}

void AddValuePaymentScreens::DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice,
                                                     const AddValueScreenFacts& facts) {
    Line(CTrace::kDebug, printed ? "Claim was printed" : "Claim was not printed");
    (void)DisplayScreen(printed ? 6 : 7, withReturn, voice, facts);
    // A claim shown without the return action leaves the display timer untouched.
    if (withReturn) ArmDisplayTimer();
}
