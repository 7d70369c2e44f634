// The coin module operations: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

bool CRororoduzPeriph::RealModeCoinOpen(bool) {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::RealModeCoinClose() {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::RealModeCoinPayBack(std::uint32_t* amount, std::uint32_t) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RealModeCoinSequestreGiveBack() {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::RealModeCoinEncash(std::uint32_t* amount) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RealModeCoinRefund(std::uint32_t, std::uint32_t* amount,
                                          std::map<std::uint32_t, std::uint32_t>*) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RefreshCoinModuleStatus(std::uint32_t) {
    NotBuilt(__func__);
    return false;
}
