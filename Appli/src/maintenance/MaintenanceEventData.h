#pragma once
// Reading the data entries of the events the maintenance automaton treats:
// an entry is used only when it has the size its record has.
#include <array>
#include <cstdint>
#include <cstring>

#include "KivCore/CKIVEvent.h"

namespace maintevent {

// True, with `out` filled, when the tag is there with exactly `size` bytes.
inline bool ReadExact(const CKIVEvent& event, std::uint16_t tag, void* out, std::size_t size) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.FindTag(tag, offset, length) != 0 || length != size) return false;
    return event.GetData(tag, out, size) == 0;
}

template <std::size_t N>
bool ReadExact(const CKIVEvent& event, std::uint16_t tag, std::array<std::uint8_t, N>& out) {
    return ReadExact(event, tag, out.data(), N);
}

inline bool ReadInt32(const CKIVEvent& event, std::uint16_t tag, std::int32_t& value) {
    return ReadExact(event, tag, &value, sizeof value);
}

// True when the tag is there at all (of any size).
inline bool HasTag(const CKIVEvent& event, std::uint16_t tag) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    return event.FindTag(tag, offset, length) == 0;
}

}  // namespace maintevent
