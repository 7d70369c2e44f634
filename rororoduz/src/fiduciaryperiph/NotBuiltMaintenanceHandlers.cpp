// The maintenance and test command handlers: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

// Gives the maintenance and test handlers a placeholder answer, so the command table can bind them
// before their bodies exist. Arguments are left unnamed and have no effect: the flag decoded for
// closing the escrow changes nothing here. Most handlers return whatever NotBuiltCommand gives for
// their command code, while four trace through NotBuilt and return INTA_RESULT_PERIPHERAL_FAILURE
// themselves. No handler touches a member directly or depends on another having run, so each can
// be given its body separately.
std::uint32_t CRororoduzPeriph::TreatMaintenanceCloseEscrow(bool) {
    return NotBuiltCommand(__func__, cash::CMD_CLOSE_ESCROW);
}

std::uint32_t CRororoduzPeriph::TreatMaintenanceCloseAcceptor() {
    return NotBuiltCommand(__func__, cash::CMD_CLOSE_ACCEPTOR);
}

std::uint32_t CRororoduzPeriph::TreatMoneyatOutlet(bool) {
    return NotBuiltCommand(__func__, cash::CMD_MONEY_AT_OUTLET);
}

std::uint32_t CRororoduzPeriph::TreatResetMaintenanceCounters(const std::string&) {
    return NotBuiltCommand(__func__, 902);
}

std::uint32_t CRororoduzPeriph::TreatAcceptExtraction() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TreatDenyExtraction() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TreatSuperviseHoppers(bool) { return NotBuiltCommand(__func__, cash::CMD_SUPERVISE); }

// Takes the plain NotBuilt path, so no command code goes with the trace; the caller learns of the
// failure from the return value.
std::uint32_t CRororoduzPeriph::TreatGetPaymentMeans() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TreatGetPeripheralModuleStatus(std::uint32_t) {
    return NotBuiltCommand(__func__, cash::CMD_GET_MODULE_STATUS);
}

std::uint32_t CRororoduzPeriph::TreatTestCoinAcceptor() { return NotBuiltCommand(__func__, cash::CMD_TEST_COIN); }

std::uint32_t CRororoduzPeriph::TreatTestBanknote() { return NotBuiltCommand(__func__, cash::CMD_TEST_BNA); }

std::uint32_t CRororoduzPeriph::TreatOpenCoinAcceptor() {
    return NotBuiltCommand(__func__, cash::CMD_OPEN_COIN_ACCEPTOR);
}

std::uint32_t CRororoduzPeriph::TreatReInitChs() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}
