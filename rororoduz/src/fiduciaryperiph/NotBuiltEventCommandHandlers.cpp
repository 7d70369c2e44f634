// The device maintenance, version and change command handlers: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::TreatPrepareRefund(std::uint32_t) {
    return NotBuiltCommand(__func__, cash::CMD_PREPARE_REFUND);
}

std::uint32_t CRororoduzPeriph::TreatReleaseRefundMoney() {
    return NotBuiltCommand(__func__, cash::CMD_RELEASE_REFUND);
}
