#pragma once
// A token's 16 pages of 4 bytes as the token dispenser simulator shows them, and the signed part
// of a sold token: the data the signing library's MAC covers and the MAC in pages 7 and 8.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The bytes of a "device 0 token pages" answer ("OK " and hexadecimal pages, blanks between).
inline std::vector<std::uint8_t> TokenPagesOf(const std::string& answer) {
    std::string hex;
    const std::size_t start = answer.find(' ');
    if (start == std::string::npos) return {};
    for (const char c : answer.substr(start + 1))
        if (c != ' ') hex += c;
    std::vector<std::uint8_t> pages;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        pages.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return pages;
}

// The data the MAC covers: serial, product, dates, price and status bit.
inline std::array<std::uint8_t, 17> TokenSignedData(const std::vector<std::uint8_t>& p) {
    return {p[0],
            p[1],
            p[2],
            p[4],
            p[5],
            p[6],
            p[7],
            p[16],
            static_cast<std::uint8_t>(p[17] >> 6),
            p[18],
            p[19],
            p[20],
            p[21],
            p[22],
            p[23],
            p[24],
            static_cast<std::uint8_t>(p[26] >> 7)};
}

// The MAC, stored from its last byte in page 7 to its first in page 8.
inline std::array<std::uint8_t, 8> TokenMac(const std::vector<std::uint8_t>& p) {
    return {p[35], p[34], p[33], p[32], p[31], p[30], p[29], p[28]};
}

}  // namespace testsupport
