#pragma once
// Whether the alarm manager forwards alarm changes at once (1) or holds them back.
#include <cstdint>

enum EWorkingMode : std::int32_t {
    WORKING_MODE_HOLD = 0,
    WORKING_MODE_FORWARD = 1,
};
