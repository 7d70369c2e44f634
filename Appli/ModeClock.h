#pragma once
// The mode manager's view of the clock: the programs' clock (platform::Now),
// which tests can set and shift.
#include <cstdint>
#include <ctime>

// Seconds since 1970.
std::int64_t ModeNowSeconds();
// The local calendar of now.
std::tm ModeLocalNow();
// Today at local midnight, in seconds since 1970.
std::int32_t TodayLocalMidnight();
