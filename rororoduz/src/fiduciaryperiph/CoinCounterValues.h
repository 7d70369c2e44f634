#pragma once
// The coin module's counters of inserted coins, and the value each counts.
#include <cstdint>

namespace rororoduzcoins {

enum ECoinCounter { kOneDollar = 0, kFiftyCent = 1, kRejected = 2 };

inline constexpr std::uint32_t kOneDollarValue = 10;
inline constexpr std::uint32_t kFiftyCentValue = 5;

}  // namespace rororoduzcoins
