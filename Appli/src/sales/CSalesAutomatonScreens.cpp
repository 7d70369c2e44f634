// The screens of the sales automaton: calls to the user interface's display operations.
#include <cstdlib>
#include <list>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// First argument of each help call made here; the pairs passed with it select the text.
constexpr int kHelpGroup = 11;
constexpr int kRunningCode = 64;

}  // namespace

// Sends two pairs: the first is 1 with 4 for machine type 1 selling transaction kind 31, otherwise
// 1 with 3; the second comes from the caller. m_c.mmi is used without a test, so the caller must
// have ruled out null, as DisplayScreen does.
void CSalesAutomaton::HelpMessage(int secondKind, int secondValue) {
    const bool tokens = m_app.GetMachineType() == 1 && m_tx.GetTransactionKind() == 31;
    (void)m_c.mmi->DisplayHelpMessage(kHelpGroup, {{1, tokens ? 4 : 3}, {secondKind, secondValue}});
}

// Gives the distance between paid and due, without its direction: with a total of 500, both 300
// and 700 paid give 200. The subtraction runs in 64 bits so that it cannot overflow before the
// result is narrowed to int.
int CSalesAutomaton::Remaining(bool encoded) {
    const std::int64_t total = encoded ? m_tx.GetUnitTotal() : m_tx.GetTotalPrice();
    return static_cast<int>(std::llabs(static_cast<std::int64_t>(m_tx.GetPaidAmount()) - total));
}

// Picks the display call by machine type, then by transaction kind. `second` carries the change
// when the sale has ended and the remaining amount while it runs; `code` is 0 or kRunningCode
// accordingly. Like HelpMessage, it relies on the caller's null test.
void CSalesAutomaton::EndOfSaleScreen(int paid, int second, int count, int code) {
    const int machine = m_app.GetMachineType();
    const int kind = m_tx.GetTransactionKind();
    if (machine == 1) {
        if (kind == 32) {
            (void)m_c.mmi->DisplayTransactionEndKind32(paid, second, m_tx.GetUnitPrice(), m_tx.GetLineValue(), count,
                                                       code);
        } else {
            int quantity = m_tx.GetQuantity();
            // Kind 31 shows both quantities as one figure: 3 plus 2 extra is displayed as 5.
            if (kind == 31) quantity += m_tx.GetExtraQuantity();
            (void)m_c.mmi->DisplayTransactionEnd(paid, second, m_tx.GetUnitPrice(), quantity, count, code);
        }
    } else if (machine == 2) {
        // Other kinds on machine type 2 send nothing and leave no trace.
        if (kind == 27)
            (void)m_c.mmi->DisplayTransactionEndKind27(paid, second, m_app.GetSelectionValue1(),
                                                       m_app.GetSelectionValue2(), code);
        else if (kind == 28)
            (void)m_c.mmi->DisplayTransactionEndKind28(paid, second, m_app.GetSelectionValue1(),
                                                       m_app.GetSelectionValue2(), code);
    } else {
        Line(CTrace::kError, "DisplayScreenSelection : No machine Type");
    }
}

// Here `encoded` decides before the machine type does: it forces the kind 27 display and measures
// the remaining amount against the unit total. Machine type 2 is handled before the last branch,
// so EndOfSaleScreen is reached only for the other types.
void CSalesAutomaton::RunningEndOfSaleScreen(bool encoded) {
    if (m_c.mmi == nullptr) return;
    const int paid = std::abs(m_tx.GetPaidAmount());
    const int remaining = Remaining(encoded);
    if (encoded) {
        (void)m_c.mmi->DisplayTransactionEndKind27(paid, remaining, m_app.GetSelectionValue1(),
                                                   m_app.GetSelectionValue2(), kRunningCode);
    } else if (m_app.GetMachineType() == 2) {
        (void)m_c.mmi->DisplayTransactionEndKind28(paid, remaining, m_app.GetSelectionValue1(),
                                                   m_app.GetSelectionValue2(), kRunningCode);
    } else {
        EndOfSaleScreen(paid, remaining, m_dispensed, kRunningCode);
    }
}

// Without a user interface this reports success, so a missing display does not stop the caller.
// Only DisplayAction's result is returned; results of the information and help calls are dropped.
int CSalesAutomaton::DisplayScreen(int screen) {
    if (m_c.mmi == nullptr) return AUTOMATON_OK;
    ISalesScreens& mmi = *m_c.mmi;
    const int paid = std::abs(m_tx.GetPaidAmount());
    const int change = std::abs(m_tx.GetChangeAmount());
    const int kind = m_tx.GetTransactionKind();
    const std::list<int> returnOnly{KIVMMI_ACTION_RETURN};
    switch (screen) {
        case 0:
            Line(CTrace::kDebug, "SalesAuto : DisplayScreen : a sel screen err will be send to MMI");
            // Inserted money selects information 24 with voice 32; otherwise it is 39 with voice
            // 24. Kind 33 skips only the information, not the voice.
            if (m_tx.GetReportedInsertedAmount() > 0) {
                (void)mmi.DisplayInformation(m_informationScreen, 0, 0, 24);
                mmi.PlayVoice(32);
            } else {
                if (kind != 33) (void)mmi.DisplayInformation(m_informationScreen, 0, 0, 39);
                mmi.PlayVoice(24);
            }
            HelpMessage(2, 6);
            return mmi.DisplayAction(returnOnly, true);
        case 2:
            Line(CTrace::kDebug, "payemnt err");
            (void)mmi.DisplayInformation(47, 0, 0, 0);
            HelpMessage(2, 6);
            return mmi.DisplayAction(returnOnly, true);
        case 3:
            Line(CTrace::kDebug, "Refund or paybak err");
            (void)mmi.DisplayInformation(25, 0, 0, 0);
            HelpMessage(2, 8);
            // Returns without DisplayAction, so this screen does not request the return action.
            return AUTOMATON_OK;
        case 4:
            Line(CTrace::kDebug, "Print Screen");
            (void)mmi.DisplayInformation(34, 0, 0, 0);
            return AUTOMATON_OK;
        case 5:
            Line(CTrace::kDebug, "Transaction End Screen");
            TicketLine(CTrace::kInfo, "Transaction End Screen");
            EndOfSaleScreen(paid, change, m_dispensed, 0);
            // Voice and help follow the change: 200 gives voice 10 and help 5, while 0 gives voice
            // 9 and help 7.
            mmi.PlayVoice(change != 0 ? 10 : 9);
            HelpMessage(2, change != 0 ? 5 : 7);
            // Kind 32 offers no action. The empty list is spelled with its type because a bare {}
            // cannot be an operand of ?:.
            return mmi.DisplayAction(kind == 32 ? std::list<int>{} : returnOnly, true);
        case 7:
            Line(CTrace::kDebug, "Transaction End Screen");
            (void)mmi.DisplayTicketManagePayment(change, m_tx.GetLineValue(), 0, 0, 0);
            HelpMessage(2, 20);
            return mmi.DisplayAction(returnOnly, true);
        case 9:
            Line(CTrace::kDebug, "wait screen");
            // Passes 0 as the count instead of m_dispensed, and the amount still separating paid
            // from total price instead of the change.
            EndOfSaleScreen(paid, Remaining(false), 0, kRunningCode);
            return mmi.DisplayAction({}, true);
        // Numbers without a case, such as 1, 6 and 8, display nothing and still report success.
        default:
            return AUTOMATON_OK;
    }
}
