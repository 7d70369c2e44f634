// Change possibility: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

bool CRororoduzPeriph::IsRefundPossible() {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::IsBillRefundIsPossible() {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::IsCoinRefundIsPossible() {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::IsBrenlogCoinRefundPosible(std::uint32_t) {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::IsBrenlogRefundPosible(std::uint32_t) {
    NotBuilt(__func__);
    return false;
}
