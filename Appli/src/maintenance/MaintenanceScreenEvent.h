#pragma once
// A screen event of the user-interface bridge as the maintenance automaton
// has parsed it: the code, the answer record and the keyed text.
#include <cstdint>
#include <string>

#include "mmi/MMIRecords.h"

struct MMIScreenEvent {
    std::int16_t code = 0;   // the user type
    MMIAnswerRecord record;  // tag 0; zeros when absent or not 496 bytes
    std::string typed;       // tag 56 read into 16 bytes: at most 15 characters, else empty
};
