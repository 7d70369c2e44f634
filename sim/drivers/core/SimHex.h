#pragma once
// Hex texts of the control commands and the call log.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhex {

// "0a1B" as {0x0a, 0x1b}; throws for an odd length or a non-hex digit.
inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    if (text.size() % 2) throw std::invalid_argument(text);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text.substr(i, 2), &used, 16);
        if (used != 2) throw std::invalid_argument(text);
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

inline std::string Text(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace simhex
