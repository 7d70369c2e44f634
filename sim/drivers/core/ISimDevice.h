#pragma once
// The simulator's own device interface, offered by every simulated
// peripheral beside its type code: lets a host check that a peripheral
// handed across the library boundary casts to a device interface.
#include <cstdint>

#include "Services/Inta/ICmdPeripheral.h"

class ISimDevice : public virtual ICmdPeripheral {
public:
    // Answers the slot's script; writes `value` + 1 into `echo`.
    virtual std::uint32_t Ping(std::uint32_t value, std::uint32_t* echo) = 0;
};
