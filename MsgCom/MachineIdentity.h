#pragma once
// The machine's identity on the central link: its identity number (maintenance
// counter 809, 0 when the counters are missing) and its machine identifier.
#include <cstdint>

struct SMachineIdentity {
    std::int32_t mid = 0;
    std::int32_t did = 0;
};

SMachineIdentity CurrentMachineIdentity();
