#pragma once
// LED message board (ECMDTYPE_LEDBOARD). The codes and the 32-bit value
// belong to the board's library and to the callers; the host passes them on.
#include <cstdint>
#include <vector>

#include "Services/Inta/ICmdPeripheral.h"

class ICmdLedBoard : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t DisplayLedMessage(std::uint16_t code) = 0;
    // The library keeps its own copy of the list.
    virtual std::uint32_t DisplayLedMessageList(std::vector<std::int32_t> codes, std::int32_t value) = 0;
};
