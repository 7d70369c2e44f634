#pragma once
// Screen documents of the cash boxes: the box-status menu (panel 332), one
// box's history (panel 333) and the box identifiers (panel 358). Each answers 0
// when the link queued its document and 5 otherwise.
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

class IMMILink;

// One box's history, a value per entry in each list; the kinds list gives the entries.
struct BoxHistory {
    const std::vector<std::uint8_t>& kinds;
    const std::vector<int>& firsts;
    const std::vector<std::time_t>& times;
    const std::vector<int>& seconds;
};

// The rows a box history fills up to with blank ones.
inline constexpr std::size_t kBoxHistoryRows = 20;

int SendBoxStatusMenu(IMMILink& link);
// A row per entry, then blank rows up to 20; a value missing from a shorter list is blank.
int SendBoxStatusHistory(IMMILink& link, int box, const BoxHistory& history);
// A row per entry in ascending key: the key's caption and the value.
int SendBoxIds(IMMILink& link, const std::map<int, int>& ids);
