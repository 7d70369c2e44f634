#pragma once
// The generation rule of one alarm, read from the settings as a comma list.
#include <cstdint>
#include <string>
#include <string_view>

struct SAlarmGenRule {
    bool forward = true;                 // field 0
    std::int32_t resetAtStart = 0;       // field 1
    bool emitOnNextStart = true;         // field 2
    bool history = false;                // field 3
    std::int32_t severity = 0;           // field 4
    std::int32_t descriptionTextId = 0;  // field 5
    std::int32_t sourceTextId = 0;       // field 6
    std::int32_t peripheralId = 0;       // field 7
    std::uint8_t clearFunction = 0;      // field 8
    bool flag = false;                   // field 9
    std::string label;                   // field 10
};

// Applies a rule text of at least 10 fields to `rule` and returns true; a
// shorter text leaves the rule untouched and returns false.
bool ApplyGenRuleText(std::string_view text, SAlarmGenRule& rule);
