#pragma once
// What the banknote automaton asks of the cash peripheral: the recycler's and
// bill dispenser's operations, each blocking until the device has finished,
// and their link states. Pieces are by value (note value -> count).
#include <cstdint>
#include <map>
#include <string>

class IBanknoteOperations {
public:
    virtual bool IsRecyclerConnected() = 0;
    virtual bool IsBNDispenserConnected() = 0;
    // ALARM_BNA_TILL_FULL is raised: the recycler takes no note.
    virtual bool IsBanknoteTillFull() = 0;
    // True while no payment runs: a note then is no sale.
    virtual bool IsRororoduzAutomatonIdle() = 0;
    // A host variable changed by `delta` in one step.
    virtual std::uint32_t IncrementVariable(const std::string& name, std::int32_t delta) = 0;
    virtual bool RealModebanknoteOpen(bool filling) = 0;
    virtual bool RealModebanknoteClose() = 0;
    virtual bool RealModebanknoteEncash(std::uint32_t* amount) = 0;
    virtual bool RealModebanknotePayBack(std::uint32_t* amount, std::uint32_t unused) = 0;
    virtual bool RealModebanknoteRefund(const std::uint32_t (&notes)[2], std::uint32_t* amount,
                                        std::map<std::uint32_t, std::uint32_t>* pieces) = 0;
    virtual bool RealModebanknotePrepareRefund(const std::uint32_t (&notes)[2], std::uint32_t* amount,
                                               std::map<std::uint32_t, std::uint32_t>* pieces) = 0;

protected:
    ~IBanknoteOperations() = default;
};
