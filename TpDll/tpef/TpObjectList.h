#pragma once
// The object lists of the built-in layouts: byte 0 the number of entries, then
// ten-byte entries from byte 2 (the field identifier, then its descriptor).
#include <cstdint>

inline constexpr unsigned kTpObjectListMax = 166;

// A 32-bit object descriptor.
struct TpDescriptor {
    std::uint32_t raw;
    bool Relative() const { return (raw >> 31) != 0; }
    std::uint8_t Block() const { return static_cast<std::uint8_t>((raw >> 24) & 0x7F); }
    std::uint8_t Offset() const { return static_cast<std::uint8_t>((raw >> 16) & 0xFF); }
    std::uint8_t Length() const { return static_cast<std::uint8_t>((raw >> 8) & 0xFF); }
    bool NoRead() const { return ((raw >> 7) & 1u) != 0; }
    bool ValueField() const { return ((raw >> 6) & 1u) != 0; }
    std::uint8_t Print() const { return static_cast<std::uint8_t>(raw & 0x3F); }
};

inline unsigned TP_ObjectListCount(const std::uint8_t* list) { return list[0]; }
inline std::uint8_t TP_ObjectEntryField(const std::uint8_t* list, unsigned entry) { return list[2 + 10 * entry]; }
inline std::uint32_t TP_ObjectEntryDescriptor(const std::uint8_t* list, unsigned entry) {
    const std::uint8_t* p = list + 3 + 10 * entry;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
