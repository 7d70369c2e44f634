#pragma once
// What the maintenance automaton asks of the cash-handling service for the
// change module: the recyclers' counting and filling, the module's door and
// its tests. Each command answers 0 when the cash library
// took it (3 refused, 7 peripheral missing or service not started); its outcome
// comes later as an event of the service.
#include <cstdint>

class IChangeModuleCash {
public:
    virtual ~IChangeModuleCash() = default;
    // Counts the coins of every recycler (answered by user type 34).
    virtual int CountCoinDrums() = 0;
    // Opens the acceptor to fill the recyclers (user types 1 and 36 follow); the stop ends it (36, 38).
    virtual int StartDrumsFilling() = 0;
    virtual int StopDrumsFilling() = 0;
    // Unlocks the change module's door (user type 40).
    virtual int UnLockCHSDoor() = 0;
    // A device test function with its two arguments.
    virtual int TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) = 0;
    // Kind 1 coins, 2 banknotes; 0 when `value` was set.
    virtual int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) = 0;
};
