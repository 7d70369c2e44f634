// The one-command slot and the main thread: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::RegisterAsycCmd(std::uint32_t, const void*) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::TreatAsyncExecuteCmd() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

void CRororoduzPeriph::ThreadGlobalFid() { NotBuilt(__func__); }
