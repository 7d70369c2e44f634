/*
 * Reads the number at the front of a rule or key text, collecting the digits in 64 bits so that
 * long runs clamp instead of overflowing.
 */
#include "Monitoring/AlarmText.h"

#include <limits>

std::int32_t AlarmTextToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsAlarmTextBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit keeps the next multiplication in range; 2147483648 negates to
        // exactly the lowest 32-bit value.
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return value >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(value);
}
