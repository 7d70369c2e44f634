// Command dispatch: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::TreatExecuteCmd(std::uint32_t, const void*, std::uint32_t) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TreateAsycCmd(std::uint32_t, std::unique_ptr<std::uint8_t[]>) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TreatTagController_GetVersion() { return NotBuiltCommand(__func__, 1341); }
