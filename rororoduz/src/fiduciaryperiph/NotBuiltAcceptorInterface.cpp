// The acceptor's prepared-change commands: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::PrepareRefund(std::uint32_t) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::ReleaseRefundMoney() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}
