/*
 * Looks up a card's serial number in the black list held by the context, first among single
 * entries and then among ranges. The list code of the match is left in the context's ListCode,
 * where CTL_BlackList reads it.
 */
#include "TpDll/tpef/TpCscBlackList.h"

#include <algorithm>
#include <span>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpval/TpCore.h"

namespace {

template <class T>
std::span<const T> Within(std::uint16_t count, const XdrArray<T>& array) {
    // The smaller of the record's count and the array's own count is used, so the search stays
    // inside the array.
    if (!array.items) return {};
    return {array.items, std::min<std::size_t>(count, array.count)};
}

// A binary search by `compare` (serial against element): the element found, or null.
template <class T, class Compare>
const T* Search(std::span<const T> items, std::uint32_t serial, Compare compare) {
    // Needs elements in ascending order, with ranges not overlapping. The part still searched is
    // low up to but not including high.
    std::size_t low = 0;
    std::size_t high = items.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const int order = compare(serial, items[mid]);
        if (order == 0) return &items[mid];
        if (order < 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return nullptr;
}

}  // namespace

int HlCsc_CompareSerial(std::uint32_t serial, const BlackListEntryA& entry) {
    const std::uint32_t s = entry.Id.Field4;
    return serial < s ? -1 : (serial > s ? 1 : 0);
}

int HlCsc_CompareSerialRange(std::uint32_t serial, const BlackListRangeA& range) {
    const std::uint32_t first = range.First.Field4;
    const std::uint32_t last = range.Last.Field4;
    // Both ends belong to the range: 100 to 200 matches 100 and 200.
    return serial < first ? -1 : (serial > last ? 1 : 0);
}

std::int16_t HlCsc_FindInBlackList(std::uint32_t serial) {
    TpgContext& context = *TP_Context();
    // Cleared first so that no code from an earlier card remains.
    context.ListCode = 0;
    const BlackList* list = context.CscBlackList;
    if (list == nullptr) return -1;
    // A single entry takes precedence over a range holding the same serial.
    if (const auto* entry = Search(Within(list->Fields[0], list->EntriesA), serial, HlCsc_CompareSerial)) {
        context.ListCode = entry->Value;
        return 1;
    }
    if (const auto* range = Search(Within(list->Fields[1], list->RangesA), serial, HlCsc_CompareSerialRange)) {
        context.ListCode = range->Value;
        return 1;
    }
    return -1;
}

bool HlCsc_IsBlackListed() {
    const std::int16_t found =
        HlCsc_FindInBlackList(static_cast<std::uint32_t>(TP_Context()->FieldValue[F_ManufacturerSerialNumber]));
    return found != 0 && found != -1;
}
