#pragma once
// What the coin automaton asks of the cash peripheral: the coin module's
// operations, each blocking until the module has answered, and the module's
// link state. Pieces are by value (coin value -> count).
#include <cstdint>
#include <map>

class ICoinModuleOperations {
public:
    virtual bool IsCoinModuleConnected() = 0;
    virtual bool RealModeCoinOpen(bool filling) = 0;
    virtual bool RealModeCoinClose() = 0;
    virtual bool RealModeCoinEncash(std::uint32_t* amount) = 0;
    virtual bool RealModeCoinPayBack(std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces) = 0;
    virtual bool RealModeCoinRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                                    std::map<std::uint32_t, std::uint32_t>* pieces) = 0;
    virtual bool RealModeCoinPrepareRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                                           std::map<std::uint32_t, std::uint32_t>* pieces) = 0;
    // Re-evaluates the change alarms after a replenishment.
    virtual bool IsRefundPossible() = 0;

protected:
    ~ICoinModuleOperations() = default;
};
