// The banknote recycler's reports: the banknote automaton's notifications and
// the notes escrowed during a payment.
#include <memory>

#include "rororoduz/include/CBNAAutomaton.h"
#include "rororoduz/include/CRororoduzAutomaton.h"
#include "rororoduz/include/CRororoduzPeriph.h"

void CRororoduzPeriph::OnBNAAutomatonNotification(AutomatonNotification* notification) {
    constexpr const char* function = "OnBNAAutomatonNotification";
    Log(function, "Begin", __FILE__, __LINE__);
    if (notification == nullptr) return;
    const std::unique_ptr<RororoduzPieceMap> pieces(std::exchange(notification->pieces, nullptr));
    CRororoduzAutomaton* const automaton = m_pRororoduzAutomaton;
    const std::uint32_t failed = (notification->result & 0xFF) != 0 ? 0 : 1;
    constexpr std::uint32_t notes = CRororoduzAutomaton::kDeviceNotes;
    if (automaton) {
        switch (notification->code) {
            case 0:
                automaton->SendCommandResult(notes, CRororoduzAutomaton::kResultStart, failed);
                break;
            case 1:
                automaton->SendCommandResult(notes, CRororoduzAutomaton::kResultEnd, failed);
                break;
            case 2:
                automaton->SendEncashResult(notes, failed, notification->value);
                break;
            case 3:
                automaton->SendRefundResult(notes, failed, notification->value, pieces.get());
                break;
            case 4:
                automaton->SendPrepareRefundResult(notes, failed, notification->value, pieces.get());
                break;
            case 5:
                Log("BNAAN_PaybackResult", "Transaction payback result", __FILE__, __LINE__);
                automaton->SendPaybackResult(notes, failed, notification->value, pieces.get());
                break;
            case 7:
                automaton->SendMoneyInserted(notes, notification->result, true);
                break;
            default:
                break;
        }
    }
    Log(function, "End", __FILE__, __LINE__);
}

void CRororoduzPeriph::OnBnaEscrowResp(std::uint32_t amount) {
    const std::uint32_t notes = ++m_ulTxNoteCount;
    if (m_pBNAAutomaton) m_pBNAAutomaton->OnBanknoteInserted(amount);
    // The last note a transaction may take: no further insertion in this cash-in.
    if (notes >= m_ulMaxBanknoteInsertionPerTx && m_pBNA6) m_pBNA6->CancelIfEscrowOpen();
}
