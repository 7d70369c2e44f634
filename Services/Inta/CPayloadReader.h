#pragma once
// Reads one event data block as CPayloadBuilder lays it out. Nothing is read
// outside the block: a record longer than the block, a list whose elements
// have another size or run past the end, or a text past the end, is refused.
#include "Services/Inta/CashPayloads.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace cash {

class CPayloadReader {
public:
    CPayloadReader(const void* data, std::size_t length)
        : m_data(static_cast<const std::uint8_t*>(data)), m_length(data != nullptr ? length : 0) {}

    std::size_t Length() const { return m_length; }
    // Null when the library handed no data.
    const void* Data() const { return m_data; }

    // The fixed record at the start of the block, when the block holds it.
    template <class Record>
    std::optional<Record> Read() const {
        static_assert(std::is_trivially_copyable_v<Record>);
        if (m_length < sizeof(Record)) return std::nullopt;
        Record record;
        std::memcpy(&record, m_data, sizeof(Record));
        return record;
    }

    // The record when the block has exactly its size.
    template <class Record>
    std::optional<Record> ReadExact() const {
        if (m_length != sizeof(Record)) return std::nullopt;
        return Read<Record>();
    }

    // The elements of a list slot; at most `maxCount` of them are taken.
    template <class Element>
    std::optional<std::vector<Element>> List(const SListSlot& slot, std::size_t maxCount = SIZE_MAX) const {
        static_assert(std::is_trivially_copyable_v<Element>);
        if (slot.count == 0) return std::vector<Element>{};
        if (slot.elementSize != sizeof(Element)) return std::nullopt;
        if (!Holds(slot.offset, std::uint64_t{slot.count} * sizeof(Element))) return std::nullopt;
        const std::size_t count = slot.count < maxCount ? slot.count : maxCount;
        std::vector<Element> elements(count);
        std::memcpy(elements.data(), m_data + slot.offset, count * sizeof(Element));
        return elements;
    }

    std::optional<std::string> Text(const STextSlot& slot) const {
        if (slot.length == 0) return std::string{};
        if (!Holds(slot.offset, slot.length)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(m_data + slot.offset), slot.length);
    }

private:
    bool Holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= m_length && length <= m_length - offset;
    }

    const std::uint8_t* m_data;
    std::size_t m_length;
};

}  // namespace cash
