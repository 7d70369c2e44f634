#pragma once
// The words of the simulators' control commands and answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace simwords {

// A decimal, hexadecimal ("0x") or octal number, cut to 32 bits; throws for anything else.
inline std::uint32_t Number(const std::string& text) {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    if (used != text.size()) throw std::invalid_argument(text);
    return static_cast<std::uint32_t>(value);
}

// "0x%08x", as the answers give a result.
inline std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The text after the first `count` words of `line`.
inline std::string Rest(const std::string& line, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos != std::string::npos; ++i) {
        pos = line.find_first_not_of(' ', pos);
        if (pos != std::string::npos) pos = line.find(' ', pos);
    }
    if (pos == std::string::npos) return {};
    pos = line.find_first_not_of(' ', pos);
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

}  // namespace simwords
