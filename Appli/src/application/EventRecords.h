#pragma once
// Reads a fixed-size record out of an event's data tag: nothing unless the
// entry holds exactly the record's bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "KivCore/CKIVEvent.h"

// The entry's bytes; empty when the tag is absent.
inline std::span<const std::uint8_t> TagBytes(const CKIVEvent& event, std::uint16_t tag, bool& present) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    const auto used = event.UsedData();
    present = event.FindTag(tag, offset, length) == CKIVEvent::kOk &&
              static_cast<std::size_t>(offset) + length <= used.size();
    return present ? used.subspan(offset, length) : std::span<const std::uint8_t>();
}

template <class Record>
std::optional<Record> ReadExactRecord(const CKIVEvent& event, std::uint16_t tag) {
    static_assert(std::is_trivially_copyable_v<Record>);
    bool present = false;
    const auto bytes = TagBytes(event, tag, present);
    if (!present || bytes.size() != sizeof(Record)) return std::nullopt;
    Record record;
    std::memcpy(&record, bytes.data(), sizeof(Record));
    return record;
}
