#pragma once
// The hopper dispenser board driver as the cash core uses it. Exchange results:
// 1 done, 0 failed, 256 the driver's lock was not obtained.
#include <cstdint>

#include "rororoduz/include/STagEvent.h"

class IHopperDispenser {
public:
    virtual ~IHopperDispenser() = default;

    virtual bool Start(std::int32_t port, std::int32_t baudRate) = 0;
    virtual bool CheckConnection() = 0;
    // Hopper 1 to 3; the result record holds the status and the three reply bytes.
    virtual std::int32_t SendDistributeItem(int hopper, std::uint8_t count, STagEvent* out) = 0;
};
