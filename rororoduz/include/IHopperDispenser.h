#pragma once
// The hopper dispenser board driver as the cash core uses it.
#include <cstdint>

#include "rororoduz/include/STagEvent.h"

class IHopperDispenser {
public:
    virtual ~IHopperDispenser() = default;

    virtual bool Start(std::int32_t port, std::int32_t baudRate) = 0;
    virtual bool CheckConnection() = 0;
    // Hopper 1 to 3. Ok: all dispensed; Refused with the record: a hopper fault (the record's
    // three reply bytes say what came out); Refused without it: an answer the board does not give.
    virtual TagCommandOutcome SendDistributeItem(int hopper, std::uint8_t count) = 0;
};
