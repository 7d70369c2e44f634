/*
 * Builds the coin module's data blocks, computes the check bytes and reads and writes big-endian
 * words. The functions keep no state, and the line code uses ComputeChecks for received frames
 * too.
 */
#include "sim/esm2500/Esm2500Frame.h"

#include <bit>

namespace sim::esm2500 {

Checks ComputeChecks(std::span<const std::uint8_t> covered) {
    unsigned ones = 0;
    std::uint8_t x = 0;
    for (const std::uint8_t b : covered) {
        ones += static_cast<unsigned>(std::popcount(b));
        x ^= b;
    }
    // For 92 01 there are four 1 bits, so P is 0, and X is 0x93.
    return {static_cast<std::uint8_t>(ones & 1u), x};
}

std::vector<std::uint8_t> DataBlock(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + 6);
    // L is a single byte holding size + 1, so `data` may have at most 254 bytes.
    for (const std::uint8_t b : {kEnq, kCommandHeader, std::uint8_t{0x01}, static_cast<std::uint8_t>(data.size() + 1)})
        frame.push_back(b);
    for (const std::uint8_t b : data) frame.push_back(b);
    const Checks c = ComputeChecks(std::span(frame).subspan(1));
    frame.push_back(c.parity);
    frame.push_back(c.xorSum);
    return frame;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

}  // namespace sim::esm2500
