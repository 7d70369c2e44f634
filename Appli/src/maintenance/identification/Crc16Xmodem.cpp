/*
 * Computes the check value one byte at a time through a 256-entry table built at compile time.
 * Compute and Start both end in Update with an initial value of 0, and Update can carry on from an
 * earlier result to process a text in pieces.
 */
#include "Appli/src/maintenance/identification/Crc16Xmodem.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        // For i = 1 the value starts at 0x0100 and seven shifts bring it to 0x8000. The eighth
        // finds the top bit set and gives 0x10000 ^ 0x1021 = 0x11021, which the cast below cuts to
        // 0x1021.
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1;
        table[i] = static_cast<std::uint16_t>(value);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x1021 && kTable[255] == 0x1EF0);

}  // namespace

std::uint16_t Crc16Xmodem::Update(const std::uint8_t* bytes, std::size_t count, std::uint16_t initial) {
    std::uint16_t value = initial;
    // Each byte enters at the low end, so from 0 the bytes 0x41 and 0x42 simply give 0x4142; the
    // table first matters at the third byte, with index 0x41. No bytes at all return the initial
    // value.
    for (std::size_t i = 0; i < count; ++i)
        value = static_cast<std::uint16_t>(kTable[value >> 8] ^ static_cast<std::uint16_t>(value << 8) ^ bytes[i]);
    return value;
}

std::uint16_t Crc16Xmodem::Start(const std::uint8_t* bytes, std::size_t count) { return Update(bytes, count, 0); }

std::uint16_t Crc16Xmodem::Compute(std::string text) const {
    return Start(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
