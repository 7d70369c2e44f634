#pragma once
// The record a cash box builds on its stack when it is taken out or put back.
// The peripheral turns it into the data of automatic events 2001 and 2002
// (cash::RororoduzBoxReport with its content list), naming the box by its
// place in the instance's list, so nothing in the event points into the library.
#include <cstdint>
#include <vector>

#include "Services/Inta/CashPayloads.h"

class CHopperBase;

struct HopperMovementRecord {
    std::int32_t hopperId = 0;
    std::vector<cash::RororoduzBoxContent> content;  // (item type, item count) pairs
    const CHopperBase* box = nullptr;
};
