// The device maintenance, version and change command handlers: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::TreatDIO_GetVersion() { return NotBuiltCommand(__func__, cash::CMD_DIO_VERSION); }

std::uint32_t CRororoduzPeriph::TreatInitialization() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TestSingleFuncReInit() {
    return NotBuiltCommand(__func__, cash::CMD_SINGLEFUNC_REINIT);
}

std::uint32_t CRororoduzPeriph::TestSingleFuncCloseEscrow() {
    return NotBuiltCommand(__func__, cash::CMD_SINGLEFUNC_CLOSE_ESCROW);
}

std::uint32_t CRororoduzPeriph::TreatSingleFuncPayBack() {
    return NotBuiltCommand(__func__, cash::CMD_SINGLEFUNC_PAY_BACK);
}

std::uint32_t CRororoduzPeriph::TreatSingleFuncEnCash(std::uint32_t*) {
    return NotBuiltCommand(__func__, cash::CMD_SINGLEFUNC_EN_CASH);
}

std::uint32_t CRororoduzPeriph::TreatSingleFuncGetVersionNumber() {
    return NotBuiltCommand(__func__, cash::CMD_SINGLEFUNC_GET_VERSION);
}

std::uint32_t CRororoduzPeriph::TreatPrepareRefund(std::uint32_t) {
    return NotBuiltCommand(__func__, cash::CMD_PREPARE_REFUND);
}

std::uint32_t CRororoduzPeriph::TreatReleaseRefundMoney() {
    return NotBuiltCommand(__func__, cash::CMD_RELEASE_REFUND);
}

std::uint32_t CRororoduzPeriph::TreatGetVersionAll() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}
