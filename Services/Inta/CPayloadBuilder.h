#pragma once
// Builds one event data block: a fixed record followed by the elements of its
// lists and texts, each slot in the record pointing at them by offset.
//   CPayloadBuilder builder(report);
//   builder.SetList(offsetof(RororoduzPaybackReport, money), entries);
//   sink.OnAutoEvent(..., builder.Data(), builder.Size());
#include "Services/Inta/CashPayloads.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cash {

class CPayloadBuilder {
public:
    template <class Record>
    explicit CPayloadBuilder(const Record& record) : m_fixedSize(sizeof(Record)), m_bytes(sizeof(Record)) {
        static_assert(std::is_trivially_copyable_v<Record>);
        std::memcpy(m_bytes.data(), &record, sizeof(Record));
    }

    // Appends the elements and points the list slot at `slotOffset` of the fixed record at them.
    template <class Element>
    void SetList(std::size_t slotOffset, std::span<const Element> elements) {
        static_assert(std::is_trivially_copyable_v<Element>);
        SListSlot slot;
        slot.count = static_cast<std::uint32_t>(elements.size());
        slot.offset = Append(elements.data(), elements.size_bytes());
        slot.elementSize = sizeof(Element);
        WriteSlot(slotOffset, slot);
    }
    template <class Element>
    void SetList(std::size_t slotOffset, const std::vector<Element>& elements) {
        SetList(slotOffset, std::span<const Element>(elements));
    }

    // Appends the characters and a NUL, and points the text slot at them.
    void SetText(std::size_t slotOffset, std::string_view text) {
        STextSlot slot;
        slot.length = static_cast<std::uint32_t>(text.size());
        slot.offset = Append(text.data(), text.size());
        m_bytes.push_back(0);
        WriteSlot(slotOffset, slot);
    }

    const std::uint8_t* Data() const { return m_bytes.data(); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::uint32_t Append(const void* data, std::size_t length) {
        const auto offset = static_cast<std::uint32_t>(m_bytes.size());
        if (length > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            m_bytes.insert(m_bytes.end(), bytes, bytes + length);
        }
        return offset;
    }

    template <class Slot>
    void WriteSlot(std::size_t slotOffset, const Slot& slot) {
        if (slotOffset + sizeof(Slot) > m_fixedSize) throw std::out_of_range("payload slot outside the record");
        std::memcpy(m_bytes.data() + slotOffset, &slot, sizeof(Slot));
    }

    std::size_t m_fixedSize;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace cash
