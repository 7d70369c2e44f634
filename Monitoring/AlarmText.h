#pragma once
// Number reading shared by the alarm rules and the rule parser.
#include <cstdint>
#include <string_view>

// Leading blanks, an optional sign, digits; stops at the first other character;
// no digits give 0; values beyond 32 bits saturate.
std::int32_t AlarmTextToInt(std::string_view text);

inline bool IsAlarmTextBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
