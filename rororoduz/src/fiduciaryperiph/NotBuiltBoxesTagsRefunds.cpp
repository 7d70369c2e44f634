// Boxes, tags and refunds: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

void CRororoduzPeriph::SendHopperConf(std::int32_t, std::uint16_t) { NotBuilt(__func__); }

bool CRororoduzPeriph::RealModeCoinPrepareRefund(const std::uint32_t (&)[2], std::uint32_t* amount,
                                                 std::map<std::uint32_t, std::uint32_t>*) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}

bool CRororoduzPeriph::RealModebanknotePrepareRefund(const std::uint32_t (&)[2], std::uint32_t* amount,
                                                     std::map<std::uint32_t, std::uint32_t>*) {
    NotBuilt(__func__);
    if (amount) *amount = 0;
    return false;
}
