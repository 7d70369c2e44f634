// The coin module operations that reach the boxes: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

bool CRororoduzPeriph::RealModeCoinEncash(std::uint32_t* amount) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RealModeCoinRefund(const std::uint32_t (&)[2], std::uint32_t* amount,
                                          std::map<std::uint32_t, std::uint32_t>*) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}
