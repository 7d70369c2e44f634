#pragma once
// The synthetic state tags (METSER, METPSU, METEMM, METEOD, METCSC, METCHS,
// METBNA, METTIM, TOK1ST, TOK2ST, METBIL) computed from the last tag values.
#include <functional>
#include <optional>
#include <string_view>

namespace logsynthetic {

// The value of a tag by its 6-letter name (index 153 is asked as "BILNOG").
using TagValue = std::function<int(std::string_view)>;

// The new value of synthetic tag `index` whose current value is `current`;
// the current value when no rule holds; nullopt for an index without rules.
std::optional<int> Compute(int index, int current, const TagValue& value);

}  // namespace logsynthetic
