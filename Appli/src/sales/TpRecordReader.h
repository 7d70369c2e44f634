#pragma once
// Reads a ticket-processing answer record out of raw bytes or an event's
// data tag: nothing when the bytes are absent or shorter than the record,
// so no field is ever read past the record.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "KivCore/CKIVEvent.h"

template <class Record>
std::optional<Record> ReadTpRecord(std::span<const std::uint8_t> bytes) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if (bytes.data() == nullptr || bytes.size() < sizeof(Record)) return std::nullopt;
    Record record;
    std::memcpy(&record, bytes.data(), sizeof(Record));
    return record;
}

template <class Record>
std::optional<Record> ReadTpRecord(const Record* record) {
    if (record == nullptr) return std::nullopt;
    return *record;
}

template <class Record>
std::optional<Record> ReadTpRecord(const CKIVEvent& event, std::uint16_t tag) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.FindTag(tag, offset, length) != CKIVEvent::kOk) return std::nullopt;
    const auto used = event.UsedData();
    if (static_cast<std::size_t>(offset) + length > used.size()) return std::nullopt;
    return ReadTpRecord<Record>(used.subspan(offset, length));
}
