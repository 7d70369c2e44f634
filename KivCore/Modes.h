#pragma once
// Operating modes of the machine and their names.
#include <cstdint>

enum EMode : std::int32_t {
    INIT = 0,
    IN_SERVICE = 1,
    OUT_OF_SERVICE = 2,
    OUT_OF_ORDER = 3,
    OUT_OF_ORDER_FORCED = 4,
    SHUTDOWN = 5,
    SHUTDOWN_FORCED = 6,
};

inline constexpr int kModeCount = 7;

// Names of the modes 0 to 6, in mode order.
extern const char16_t* const ModeNameTable[kModeCount];
