#pragma once
// The check value of an agent's typed password: the remainder of the text's
// bytes over the polynomial 0x1021 (table-driven, most significant bit first,
// initial value 0, no augmentation). The usual CRC-16/XMODEM of a text equals
// this value over the text followed by two zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>

class Crc16Xmodem {
public:
    // The value of the text's bytes, without a terminator.
    std::uint16_t Compute(std::string text) const;
    // The value over `count` bytes, starting from 0, or from `initial`.
    static std::uint16_t Start(const std::uint8_t* bytes, std::size_t count);
    static std::uint16_t Update(const std::uint8_t* bytes, std::size_t count, std::uint16_t initial);
};
