/*
 * Looks a serial number up by binary search, first among single entries and then among ranges, so
 * an entry's code wins over a range's.
 */
#include "TicketProcessing/TpBlackList.h"

#include <algorithm>
#include <span>

#include "Data/XdrParameterRecords.h"

namespace {

template <class T>
std::span<const T> Within(std::uint16_t count, const XdrArray<T>& array) {
    // A count of 5 over an array of 3 items gives 3.
    if (!array.items) return {};
    return {array.items, std::min<std::size_t>(count, array.count)};
}

}  // namespace

std::optional<std::uint16_t> TpFindInBlackList(const BlackList* list, std::uint32_t serial) {
    if (!list) return std::nullopt;
    const auto entries = Within(list->Fields[0], list->EntriesA);
    const auto entry = std::lower_bound(entries.begin(), entries.end(), serial,
                                        [](const BlackListEntryA& e, std::uint32_t s) { return e.Id.Field4 < s; });
    if (entry != entries.end() && entry->Id.Field4 == serial) return entry->Value;
    const auto ranges = Within(list->Fields[1], list->RangesA);
    // Needs ranges sorted and not overlapping, as one candidate is tested: with 100-199 and
    // 300-399, both 250 and 350 reach the second, and 250 fails on First.
    const auto range = std::lower_bound(ranges.begin(), ranges.end(), serial,
                                        [](const BlackListRangeA& r, std::uint32_t s) { return r.Last.Field4 < s; });
    if (range != ranges.end() && range->First.Field4 <= serial) return range->Value;
    return std::nullopt;
}
