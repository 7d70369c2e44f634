/*
 * Picks the screen that fits a cash payment's situation and sends its message, help, actions and
 * voice to the user interface. The two error entry points turn an error state or a print result
 * into a screen number, and DisplayScreen draws that number from a row of codes, or through
 * PaymentScreen for the live payment view. The number last asked for is remembered, so a repeated
 * request refreshes just the actions. The facts of the payment come from the caller at each call,
 * while ticket counts and prices are read from the transaction. Without a user interface nothing
 * is drawn, yet the error screens still arm the screen timer.
 */
#include "Appli/src/payment/CashPaymentScreens.h"

#include <cstdlib>
#include <list>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CashPaymentLinks.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr int kHelpGroup = 11;
// Transaction kind that gets its own first help value on machine type 1 and whose extra quantity
// is added on the end screen.
constexpr int kTokenKind = 31;
// Kinds 27 and 28 have their own screens on machine type 2, kind 32 on machine type 1.
constexpr int kKind27 = 27;
constexpr int kKind28 = 28;
constexpr int kKind32 = 32;
// Flags handed to IsUnavailable; they decide the payment-mean icons and the second help value of
// the payment screen.
constexpr int kFlagPaymentMeans = 7;
constexpr int kFlagBanknotes = 8;

// One row of the screen table: the information message and voice, by the
// condition of the row (distribution begun, refund or payback asked).
struct ScreenRow {
    // 0 sends no information message.
    int message;
    int voice;
    bool help;      // H(4, 3) then (2, 6)
    bool modeZero;  // the action list in mode 0
};

}  // namespace

void CashPaymentScreens::Line(int level, const char* text) {
    if (m_trace != nullptr) m_trace->Line(level, text);
}

bool CashPaymentScreens::IsDistributionBegin() const { return m_tx.GetIssuedTicketCount() >= 1; }

// Compares for equality, so zero requested and zero issued also counts as successful.
bool CashPaymentScreens::IsDistributionSuccessfull() const {
    return m_tx.GetIssuedTicketCount() == m_tx.GetRequestedTicketCount();
}

// Sends two pairs. HelpMessage(4, 3, 2, 6) gives {1, 4}, {2, 6} for kind 31 on machine type 1, and
// {1, 3}, {2, 6} otherwise, including when there is no application.
void CashPaymentScreens::HelpMessage(int firstKind31, int firstOther, int secondKind, int secondValue) {
    if (m_mmi == nullptr) return;
    const bool tokens = m_app != nullptr && m_app->GetMachineType() == 1 && m_tx.GetTransactionKind() == kTokenKind;
    (void)m_mmi->DisplayHelpMessage(kHelpGroup, {{1, tokens ? firstKind31 : firstOther}, {secondKind, secondValue}});
}

int CashPaymentScreens::DisplayScreen(int screen, bool withReturn, bool voice, const CashScreenFacts& facts) {
    // The same screen again resends its actions without message, help or voice. Screens 1 and 4
    // are exempt because their amounts change while the number stays the same.
    if (screen == m_lastScreen && screen != 1 && screen != 4) {
        int result = 0;
        if (m_mmi != nullptr) {
            std::list<int> actions;
            if (withReturn) actions.push_back(KIVMMI_ACTION_RETURN);
            result = m_mmi->DisplayAction(actions, true);
            (void)m_mmi->DisplayTicketManageAction({});
        }
        Line(CTrace::kPrintf, "End of CRororoduzPayment::DisplayScreen() same error screen");
        return result;
    }
    // Remembered before drawing, so an unknown number or a missing user interface also counts as
    // the last screen.
    m_lastScreen = screen;
    if (screen == 1 || screen == 4) {
        const int result = PaymentScreen(screen, facts);
        if (voice && m_mmi != nullptr) m_mmi->PlayVoice(screen == 1 ? 12 : 15);
        return result;
    }
    const bool begun = IsDistributionBegin();
    ScreenRow row{0, 1, false, false};
    bool shown = true;
    switch (screen) {
        case 5:
            // With one ticket issued this is message 102 and voice 27; with none, 105 and 30.
            row = {begun ? 102 : 105, begun ? 27 : 30, false, false};
            break;
        case 6:
            // A refund takes precedence over a payback. With neither, message 0 shows no
            // information, but the actions are still sent and voice 1 can play.
            row = facts.refundRequested    ? ScreenRow{35, 21, false, false}
                  : facts.paybackRequested ? ScreenRow{37, 23, false, false}
                                           : ScreenRow{0, 1, false, false};
            break;
        case 7:
            row = {begun ? 103 : 106, begun ? 28 : 31, false, false};
            break;
        case 8:
            row = facts.refundRequested    ? ScreenRow{48, 25, false, false}
                  : facts.paybackRequested ? ScreenRow{49, 26, false, false}
                                           : ScreenRow{0, 1, false, false};
            break;
        case 10:
            row = {42, 14, true, true};
            break;
        case 11:
            row = {begun ? 38 : 104, begun ? 20 : 29, false, false};
            break;
        case 12:
            row = {39, 24, true, false};
            break;
        case 13:
            row = {36, 22, true, false};
            break;
        case 14:
            row = {108, 24, true, false};
            break;
        case 15:
            row = {109, 32, true, false};
            break;
        case 16:
        case 17:
            // 16 and 17 look alike, as do 18 and 19, but they are distinct numbers: going from one
            // to the other draws the screen in full.
            row = {23, 18, true, true};
            break;
        case 18:
        case 19:
            row = {20, 16, true, true};
            break;
        default:
            // An unknown number draws nothing; if a voice is wanted, voice 1 plays.
            shown = false;
            break;
    }
    int result = 0;
    if (shown && m_mmi != nullptr) {
        if (row.message != 0) (void)m_mmi->DisplayInformation(row.message);
        if (row.help) HelpMessage(4, 3, 2, 6);
        std::list<int> actions;
        if (withReturn) actions.push_back(KIVMMI_ACTION_RETURN);
        result = m_mmi->DisplayAction(actions, !row.modeZero);
    }
    if (voice && m_mmi != nullptr) m_mmi->PlayVoice(shown ? row.voice : 1);
    return result;
}

// Returns the result of sending the cancel action, so it is 0 when nothing remains to pay; the
// results of the other calls are dropped.
int CashPaymentScreens::PaymentScreen(int screen, const CashScreenFacts& facts) {
    if (m_mmi == nullptr) return 0;
    const bool moneyRemains = facts.remaining > 0;
    const int remaining = moneyRemains ? facts.remaining : 0;
    // The unclamped remainder is used so that an overpayment shows in full: price 100 and
    // remaining -20 give 120 paid and 0 remaining.
    const int paid = std::abs(facts.requestedPrice - facts.remaining);
    const int kind = m_tx.GetTransactionKind();
    const int unit = m_tx.GetUnitPrice();
    const int voiceArgument = screen == 1 ? 101 : 0;
    // Without an application nothing counts as unavailable.
    const auto unavailable = [this](int flag) { return m_app != nullptr && m_app->IsUnavailable(flag); };

    PaymentMeanIcons icons;
    if (moneyRemains) {
        std::vector<std::int32_t> means;
        // A selection of 3 and 5 gives the entries (0, 1), (3, 1), (5, 1). With the means
        // unavailable, or no selection, the single entry (1, 1) stands in. Once the price is
        // covered there are no entries.
        if (!unavailable(kFlagPaymentMeans) && m_tx.GetSelectionList(means) && !means.empty()) {
            icons.entries.emplace_back(0, 1);
            for (std::int32_t mean : means) icons.entries.emplace_back(mean, 1);
        } else {
            icons.entries.emplace_back(1, 1);
        }
    }
    // A missing application counts as type 1, which is why the type 2 branch can use m_app without
    // a test.
    const int machineType = m_app != nullptr ? m_app->GetMachineType() : 1;
    if (machineType == 1) {
        if (kind == kKind32) {
            (void)m_mmi->DisplayPaymentScreenKind32(remaining, paid, unit, m_tx.GetLineValue(), icons, voiceArgument);
        } else {
            (void)m_mmi->DisplayPaymentScreen(remaining, paid, unit, static_cast<int>(m_tx.GetRequestedTicketCount()),
                                              icons, voiceArgument);
        }
    } else if (machineType == 2) {
        const int value1 = m_app->GetSaleValue1();
        const int value2 = m_app->GetSaleValue2();
        if (kind == kKind27)
            (void)m_mmi->DisplayPaymentScreenKind27(remaining, paid, value1, value2, icons, voiceArgument);
        if (kind == kKind28)
            (void)m_mmi->DisplayPaymentScreenKind28(remaining, paid, value1, value2, icons, voiceArgument);
        // Sent for other kinds too; with nothing left to pay the empty list offers no cancel
        // button.
        std::list<int> buttons;
        if (moneyRemains) buttons.push_back(KIVMMI_ACTION_CANCEL);
        (void)m_mmi->DisplayTicketManageAction(buttons);
    } else {
        Line(CTrace::kError, "DisplayScreenSelection : No machine Type");
    }
    // Flag 8 is tested first, so with both flags unavailable the value is 3, not 9.
    const int banknotes = unavailable(kFlagBanknotes) ? 3 : unavailable(kFlagPaymentMeans) ? 9 : 2;
    HelpMessage(3, 2, 2, banknotes);
    int result = 0;
    if (moneyRemains) result = m_mmi->DisplayAction({KIVMMI_ACTION_CANCEL}, false);
    (void)m_mmi->DisplayPaidAmount(paid);
    return result;
}

// `state` is the caller's own variable and may be changed here. Screen 0 means that the state's
// condition isn't met and nothing is drawn.
void CashPaymentScreens::DisplayErrorScreen(std::int32_t& state, bool withReturn, bool voice,
                                            const CashScreenFacts& facts) {
    int screen = 0;
    switch (state) {
        case RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - ChangeImpossibleMoneyBack");
            screen = 10;
            break;
        case RORORODUZ_DISTRIBUTION_ERROR_SCREEN_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - DistributionError");
            // If all requested tickets were issued, there is no distribution error to show.
            if (!IsDistributionSuccessfull()) screen = 11;
            break;
        case RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - TechIncident");
            screen = facts.isMoneyBack ? 13 : 12;
            break;
        case RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - SorryTransactionCancelled");
            if (facts.transactionCancelled) screen = facts.isMoneyBack ? 17 : 16;
            break;
        case RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - SorryTransactionTimedOut");
            if (m_tx.IsPaymentTimedOut()) screen = facts.isMoneyBack ? 19 : 18;
            break;
        case RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - TechIncidentFaultyDriverReport");
            screen = facts.isMoneyBack ? 14 : 12;
            break;
        case RORORODUZ_MAX_INSERTION_SCREEN_ERROR_STATE:
            Line(CTrace::kDebug, "DisplayErrorScreen - MaxCoinsInsertionReached");
            screen = 15;
            break;
        case RORORODUZ_SCREEN_ERROR_STATE_MAX:
            Line(CTrace::kDebug, "DisplayErrorScreen - ScreenErrorStateMax");
            if (m_tx.IsPaymentTimedOut()) {
                // Written back to the caller, so the next call goes straight to the timed-out
                // case.
                state = RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE;
                screen = facts.isMoneyBack ? 19 : 18;
            }
            break;
        default:
            Line(CTrace::kError, "TreatAllRororoduzAll(): Screen State Error - Unknown state");
            break;
    }
    if (screen != 0) (void)DisplayScreen(screen, withReturn, voice, facts);
    // Armed even when no screen was drawn, with the error message delay.
    if (m_app != nullptr) m_app->ArmTimer(kScreenTimer, static_cast<std::uint32_t>(m_app->GetErrorMsgTimeOut()));
}

void CashPaymentScreens::DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice,
                                                 const CashScreenFacts& facts) {
    Line(CTrace::kDebug, AutomatonText("bool printedClaimReceipt %d", printed ? 1 : 0).c_str());
    Line(CTrace::kDebug, printed ? "Claim was printed" : "Claim was not printed");
    const bool successful = IsDistributionSuccessfull();
    // Printed with 3 of 3 tickets issued gives 6, printed with 2 of 3 gives 5; unprinted, the same
    // cases give 8 and 7.
    const int screen = printed ? (successful ? 6 : 5) : (successful ? 8 : 7);
    (void)DisplayScreen(screen, withReturn, voice, facts);
    // With a return action offered, the after-receipt delay replaces whatever delay was running on
    // the screen timer; without one, the timer is left as it was.
    if (withReturn && m_app != nullptr) {
        m_app->DisarmTimer(kScreenTimer);
        m_app->ArmTimer(kScreenTimer, static_cast<std::uint32_t>(m_app->GetAfterReceiptTimeout()));
    }
}

void CashPaymentScreens::DisplayTransactionEndScreen() {
    if (m_mmi == nullptr) return;
    // Magnitudes are shown, whatever sign the transaction keeps the amounts with.
    const int paid = std::abs(m_tx.GetPaidAmount());
    const int change = std::abs(m_tx.GetChangeAmount());
    const int kind = m_tx.GetTransactionKind();
    const int delivered = static_cast<int>(m_tx.GetIssuedTicketCount());
    const int machineType = m_app != nullptr ? m_app->GetMachineType() : 1;
    if (machineType == 1 && kind == kKind32) {
        (void)m_mmi->DisplayTransactionEndKind32(paid, change, m_tx.GetUnitPrice(), m_tx.GetLineValue(), delivered, 0);
    } else if (machineType == 1) {
        // For kind 31, a quantity of 2 and an extra quantity of 3 show as 5; other kinds ignore
        // the extra.
        const int quantity = m_tx.GetQuantity() + (kind == kTokenKind ? m_tx.GetExtraQuantity() : 0);
        (void)m_mmi->DisplayTransactionEnd(paid, change, m_tx.GetUnitPrice(), quantity, delivered, 0);
    } else if (machineType == 2) {
        if (kind == kKind27)
            (void)m_mmi->DisplayTransactionEndKind27(paid, change, m_app->GetSaleValue1(), m_app->GetSaleValue2(), 0);
        if (kind == kKind28)
            (void)m_mmi->DisplayTransactionEndKind28(paid, change, m_app->GetSaleValue1(), m_app->GetSaleValue2(), 0);
    } else {
        Line(CTrace::kError, "DisplayScreenSelection : No machine Type");
    }
    // Any change other than 0 selects voice 10 and help value 5; no change gives 9 and 7.
    m_mmi->PlayVoice(m_tx.GetChangeAmount() != 0 ? 10 : 9);
    HelpMessage(4, 3, 2, m_tx.GetChangeAmount() != 0 ? 5 : 7);
    std::list<int> actions;
    // Kind 32 gets an empty action list, so its end screen offers no return.
    if (kind != kKind32) actions.push_back(KIVMMI_ACTION_RETURN);
    (void)m_mmi->DisplayAction(actions, true);
}
