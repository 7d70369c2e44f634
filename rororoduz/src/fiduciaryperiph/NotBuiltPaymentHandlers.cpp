// The payment command handlers: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

// Stands in for the payment handlers, from accepting and denying a payment to encashing, paying
// back and refunding. Amounts and other arguments are dropped, and no payment state is read or
// changed here. All but the last handler hand their command code to NotBuiltCommand and pass its
// result on; the last one traces and returns the failure itself.
std::uint32_t CRororoduzPeriph::TreatAcceptPayment(std::uint32_t, std::uint32_t, std::uint32_t) {
    return NotBuiltCommand(__func__, cash::CMD_ACCEPT_PAYMENT);
}

std::uint32_t CRororoduzPeriph::TreatDenyPayment(std::uint32_t, std::uint32_t) {
    return NotBuiltCommand(__func__, cash::CMD_DENY_PAYMENT);
}

std::uint32_t CRororoduzPeriph::TreatEncash() { return NotBuiltCommand(__func__, cash::CMD_ENCASH); }

std::uint32_t CRororoduzPeriph::TreatPayBack() { return NotBuiltCommand(__func__, cash::CMD_PAYBACK); }

std::uint32_t CRororoduzPeriph::TreatRefund(std::uint32_t) { return NotBuiltCommand(__func__, cash::CMD_REFUND); }

std::uint32_t CRororoduzPeriph::TreatIntake() { return NotBuiltCommand(__func__, 1325); }

std::uint32_t CRororoduzPeriph::TreatBnaStartInsersion() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}
