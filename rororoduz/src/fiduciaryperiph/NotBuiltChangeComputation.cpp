// Change computation: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

bool CRororoduzPeriph::CalcRefund(std::uint32_t) {
    NotBuilt(__func__);
    return false;
}

void CRororoduzPeriph::DispatchRefund(std::uint32_t (*)[2], bool*, std::uint32_t (*)[2], bool*) { NotBuilt(__func__); }

bool CRororoduzPeriph::CalcCoinRefund(std::uint32_t) {
    NotBuilt(__func__);
    return false;
}
