// The acceptor and box-security operations of the event and maintenance handling: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::IsMoneyReturnPossible(std::uint32_t, bool*) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::CHSTxnFinish() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::ResetRecycler(bool, bool) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

void CRororoduzPeriph::SetDisablePolling(bool) { NotBuilt(__func__); }
