#pragma once
// The cash library names its alarms, counters and variables by text; these
// tables give the alarm numbers of the cash component and the indices of the
// maintenance counters.
#include <optional>
#include <string_view>

namespace rororoduz {

// The alarm number of component 13 for the key, when it has one.
std::optional<int> AlarmNumber(std::string_view key);

// The maintenance-counter index for the pair of component text and key.
std::optional<int> CounterIndex(std::string_view component, std::string_view key);

}  // namespace rororoduz
