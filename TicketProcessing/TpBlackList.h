#pragma once
// The search of a contactless card's serial number in the decoded black list.
#include <cstdint>
#include <optional>

struct BlackList;

// The list code of the serial entry, else of the range (bounds inclusive),
// that holds `serial`; nothing when neither does or there is no list. Each
// array is searched within both its count and the array's own length.
std::optional<std::uint16_t> TpFindInBlackList(const BlackList* list, std::uint32_t serial);
