#pragma once
// The checks of the selection operations: each list is copied into the
// selection record when the operation accepts its kind, traced otherwise.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

class CTrace;

struct SelectionEntry {
    std::int32_t value = 0;
    std::int32_t state = 0;
    std::int32_t extra = 0;
};

struct SelectionList {
    std::int32_t type = 0;
    std::int32_t subtype = 0;
    std::vector<SelectionEntry> entries;
};

// One list block of the record: (value, state, third value) per entry.
struct SelectionBlock {
    std::int32_t type = 0;
    std::int32_t subtype = 0;
    std::vector<SelectionEntry> entries;
};

struct SelectionRule {
    std::string_view operation;  // "DisplayZUBSelection"
    std::string_view command;    // "E_KIV_SELECTION"
    std::initializer_list<std::pair<std::int32_t, std::int32_t>> accepted;
    // The list whose entries keep their extra value as the third value; (0, 0) for none.
    std::pair<std::int32_t, std::int32_t> withExtra{0, 0};
};

inline constexpr std::size_t kMaxSelectionLists = 20;
inline constexpr std::size_t kMaxSelectionEntries = 255;

// The blocks of the record: at most 20 lists of at most 255 entries; a refused or
// empty list stays as a block without entries.
std::vector<SelectionBlock> CheckSelectionLists(const SelectionRule& rule, const std::vector<SelectionList>& lists,
                                                CTrace& trace);
