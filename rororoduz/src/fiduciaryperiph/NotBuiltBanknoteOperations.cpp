// The banknote operations: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

bool CRororoduzPeriph::RealModebanknoteOpen(bool) {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::RealModebanknoteClose() {
    NotBuilt(__func__);
    return false;
}

bool CRororoduzPeriph::RealModebanknoteEncash(std::uint32_t* amount) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RealModebanknotePayBack(std::uint32_t* amount, std::uint32_t) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RealModebanknoteSequestreGiveBack() {
    NotBuilt(__func__);
    return false;
}

// The requested amounts and the map are unnamed and stay untouched.
bool CRororoduzPeriph::RealModebanknoteRefund(const std::uint32_t (&)[2], std::uint32_t* amount,
                                              std::map<std::uint32_t, std::uint32_t>*) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}
