// Start and stop of the cash peripheral: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

std::uint32_t CRororoduzPeriph::Start(IReturnEvent*, IAutoEvent*) {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::Stop() {
    NotBuilt(__func__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}
