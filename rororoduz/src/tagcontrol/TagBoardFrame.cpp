/*
 * Builds request frames and checks reply frames. Both directions take CHK from ComputeBoardCheck,
 * whose table is filled from Crc7Step on first use, so a change to the step affects what is sent
 * as well as what is accepted.
 */
#include "rororoduz/src/tagcontrol/TagBoardFrame.h"

#include <algorithm>
#include <array>

namespace {

// Takes the bits from the highest down and keeps 7 bits of remainder: byte 0x01 from crc 0 gives
// 0x09.
std::uint8_t Crc7Step(std::uint8_t crc, std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool in = ((byte >> bit) & 1) != 0;
        const bool top = (crc & 0x40) != 0;
        crc = static_cast<std::uint8_t>((crc << 1) & 0x7F);
        if (in != top) crc ^= 0x09;
    }
    return crc;
}

const std::array<std::uint8_t, 256>& CheckTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = Crc7Step(0, static_cast<std::uint8_t>(i));
        return t;
    }();
    return table;
}

}  // namespace

std::uint8_t Crc7Mmc(std::span<const std::uint8_t> bytes) {
    std::uint8_t crc = 0;
    for (std::uint8_t b : bytes) crc = Crc7Step(crc, b);
    return crc;
}

std::uint8_t ComputeBoardCheck(std::span<const std::uint8_t> bytes) {
    const auto& table = CheckTable();
    std::uint8_t c = 0;
    // The 7-bit value is XORed in unshifted, so this is not Crc7Mmc beyond one byte: 01 00 gives
    // 0x41 here but 0x0B there.
    for (std::uint8_t b : bytes) c = table[c ^ b];
    return c;
}

std::vector<std::uint8_t> BuildBoardFrame(std::uint8_t command, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(kBoardFrameMax);
    frame.push_back(kBoardStx);
    frame.push_back(0);
    frame.push_back(command);
    for (std::uint8_t b : data.first(std::min(data.size(), kBoardDataMax))) frame.push_back(b);
    frame.push_back(kBoardEtx);
    // LEN must be set before CHK is computed over it; the 1 added is for CHK itself, so an empty
    // DATA gives 5.
    frame[1] = static_cast<std::uint8_t>(frame.size() + 1);
    frame.push_back(ComputeBoardCheck(frame));
    return frame;
}

std::size_t BoardReplyLength(int command) {
    switch (command) {
        case 5:
            return 7;
        case 6:
            return 27;
        case 7:
            return 11;
        case 8:
            return 9;
        case 9:
            return 8;
        case 10:
            return 22;
        default:
            return 0;
    }
}

bool BoardReplyFramed(std::span<const std::uint8_t> reply) {
    const std::size_t n = reply.size();
    // The size test comes first because n - 2 would wrap around for a shorter reply.
    return n >= 5 && reply[0] == kBoardStx && reply[1] == n && reply[n - 2] == kBoardEtx &&
           reply[n - 1] == ComputeBoardCheck(reply.first(n - 1));
}
