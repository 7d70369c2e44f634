/*
 * Turns the serial number in the context into a two-word key and looks that key up in a decoded
 * black list. The medium only picks which pair of arrays is searched; one shared template does the
 * work, first among single serials, then among ranges. The search keeps no state and touches the
 * context only when the key is built.
 */
#include "TpDll/tpef/TpSerialKeySearch.h"

#include <algorithm>
#include <span>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpval/TpCore.h"

namespace {

constexpr unsigned kFieldManufacturerSerialNumber = 1;
constexpr unsigned kFieldManufacturerCodeHi = 163;

template <class T>
std::span<const T> Within(std::uint16_t count, const XdrArray<T>& array) {
    // A count of 10 over a decoded array of 8 gives a view of 8 entries.
    if (!array.items) return {};
    return {array.items, std::min<std::size_t>(count, array.count)};
}

// The packed parts are read by value, never bound to references.
TpSerialKey KeyOf(const BlackListIdB& id) { return {id.Field1, id.Field2}; }
TpSerialKey KeyOf(const PhysicalId& id) { return {id.High, id.Low}; }

bool Before(TpSerialKey a, TpSerialKey b) { return a.high < b.high || (a.high == b.high && a.low < b.low); }

template <class Entry, class Range>
std::optional<std::uint16_t> Find(std::span<const Entry> serials, std::span<const Range> ranges, TpSerialKey key) {
    const auto entry = std::partition_point(serials.begin(), serials.end(),
                                            [key](const Entry& e) { return Before(KeyOf(e.Id), key); });
    // The partition point is the first entry not below the key, so if the key is not below it
    // either, the two are equal.
    if (entry != serials.end() && !Before(key, KeyOf(entry->Id))) return entry->Value;
    for (const Range& range : ranges) {
        const TpSerialKey first = KeyOf(range.First);
        const TpSerialKey last = KeyOf(range.Last);
        // Each word is tested alone: the range (1, 100) to (3, 200) holds (2, 150) but not (2,
        // 50).
        if (first.high <= key.high && key.high <= last.high && first.low <= key.low && key.low <= last.low)
            return range.Value;
    }
    return std::nullopt;
}

}  // namespace

TpSerialKey TP_CardSerialKey() {
    const TpgContext& context = *TP_Context();
    const auto serial = static_cast<std::uint32_t>(context.FieldValue[kFieldManufacturerSerialNumber]);
    const auto code = static_cast<std::uint32_t>(context.FieldValue[kFieldManufacturerCodeHi]);
    // Code 0x12345678 with serial 0xAABBCC gives high 0x123456 and low 0x78AABBCC.
    return {code >> 8, (serial & 0xFFFFFFu) | ((code & 0xFFu) << 24)};
}

std::optional<std::uint16_t> TP_FindSerialKey(const BlackList* list, TpSerialMedium medium, TpSerialKey key) {
    if (!list) return std::nullopt;
    if (medium == TpSerialMedium::PaperTicket)
        return Find(Within(list->Fields[2], list->EntriesB), Within(list->Fields[3], list->RangesB), key);
    return Find(Within(list->Fields[4], list->EntriesC), Within(list->Fields[5], list->RangesC), key);
}
