#pragma once
// The report record of the four device automatons. It belongs to its sender
// and is valid only during the report; the receiver owns and frees the pieces map.
#include <cstdint>
#include <map>

struct AutomatonNotification {
    std::uint32_t code = 0;
    // Low byte: success (codes 0 to 5); low 16 bits: the exit code (code 10);
    // whole slot: the inserted amount (code 7).
    std::uint32_t result = 0;
    std::uint32_t value = 0;
    // Denomination value -> piece count, newly allocated, or null.
    std::map<std::uint32_t, std::uint32_t>* pieces = nullptr;
    // The coin drums' count record (code 9).
    std::uint8_t drumCounts[16] = {};
};
