#pragma once
// The dispenser libraries' alarm keys and counter keys, mapped onto the
// alarms of the dispenser's component and onto maintenance counters.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "KivCore/ComponentIds.h"

namespace mediadispenser {

struct AlarmRow {
    std::string_view key;
    std::int16_t alarm;
};
// The alarms of the keys (the same table for every dispenser), in the order of the search.
std::span<const AlarmRow> AlarmRows();

// The counter of a key: on the token dispenser chosen by the component text
// first, on the two ticket dispensers by the key alone.
std::optional<int> CounterOf(EComponentId dispenser, std::string_view component, std::string_view key);

}  // namespace mediadispenser
