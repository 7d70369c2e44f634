#pragma once
// The dispenser libraries' alarm keys and counter keys, mapped onto the
// alarms of the dispenser's component and onto maintenance counters.
#include <cstdint>
#include <optional>
#include <string_view>

#include "KivCore/ComponentIds.h"

namespace mediadispenser {

// The alarm of a key (the same table for every dispenser).
std::optional<std::int16_t> AlarmOf(std::string_view key);

// The counter of a key: on the token dispenser chosen by the component text
// first, on the two ticket dispensers by the key alone.
std::optional<int> CounterOf(EComponentId dispenser, std::string_view component, std::string_view key);

}  // namespace mediadispenser
