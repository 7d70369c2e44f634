/*
 * Converts in a wider type first, so that a number too large for 32 bits is clamped instead of
 * wrapped.
 */
#include "rororoduz/src/HostKeyNumber.h"

#include <cstdlib>
#include <limits>

std::int32_t HostKeyNumber(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    // "3000000000" gives 2147483647 and "-3000000000" gives -2147483648.
    return static_cast<std::int32_t>(value < low ? low : value > high ? high : value);
}
