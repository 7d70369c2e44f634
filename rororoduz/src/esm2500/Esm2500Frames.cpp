/*
 * Builds and checks the byte frames exchanged with the coin change module and keeps no state of
 * its own. The payload builders lay out the body of a command, CommandFrame puts header, lengths
 * and code around it, and ComputeChecks yields the two closing bytes. ChecksMatch uses the same
 * ComputeChecks on received blocks, so both directions follow one rule. Words go out high byte
 * first, and WordAt reads them in that order.
 */
#include "rororoduz/src/esm2500/Esm2500Frames.h"

#include <algorithm>
#include <bit>

namespace esm2500 {

namespace {

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// One decimal digit per half byte, so 24 gives 0x24; hundreds are dropped.
std::uint8_t Bcd(unsigned value) { return static_cast<std::uint8_t>(((value / 10 % 10) << 4) | (value % 10)); }

}  // namespace

FrameChecks ComputeChecks(std::span<const std::uint8_t> covered) {
    unsigned ones = 0;
    std::uint8_t x = 0;
    for (const std::uint8_t b : covered) {
        ones += static_cast<unsigned>(std::popcount(b));
        x ^= b;
    }
    return {static_cast<std::uint8_t>(ones & 1u), x};
}

std::vector<std::uint8_t> CommandFrame(std::uint16_t code, std::uint8_t parameter,
                                       std::span<const std::uint8_t> payload) {
    const std::size_t dataLength = 6 + payload.size();
    std::vector<std::uint8_t> frame;
    frame.reserve(dataLength + 6);
    frame.push_back(kEnq);
    frame.push_back(0xC2);
    frame.push_back(0x01);
    // One byte, so the payload may have at most 248 bytes: 6 + 248 + 1 = 255. An empty payload
    // gives L = 7 and K = 4.
    frame.push_back(static_cast<std::uint8_t>(dataLength + 1));
    PutWord(frame, code);
    PutWord(frame, static_cast<std::uint16_t>(4 + payload.size()));
    frame.push_back(0x00);
    frame.push_back(parameter);
    for (const std::uint8_t b : payload) frame.push_back(b);
    // The checks leave out the start byte, and must be taken before P and X are appended.
    const FrameChecks c = ComputeChecks(std::span(frame).subspan(1));
    frame.push_back(c.parity);
    frame.push_back(c.xorSum);
    return frame;
}

std::array<std::uint8_t, 5> PollFrame() {
    // Three 1 bits in all, so P is 1, and X is 0x82 ^ 0x01 = 0x83.
    const std::uint8_t covered[] = {0x82, 0x01};
    const FrameChecks c = ComputeChecks(covered);
    return {kEnq, 0x82, 0x01, c.parity, c.xorSum};
}

bool ChecksMatch(std::span<const std::uint8_t> frame) {
    // Header, length and checks alone take 6 bytes; with fewer than 3, size() - 3 below would
    // wrap.
    if (frame.size() < 6) return false;
    const FrameChecks c = ComputeChecks(frame.subspan(1, frame.size() - 3));
    return c.parity == frame[frame.size() - 2] && c.xorSum == frame.back();
}

std::vector<std::uint8_t> ParameterPayload(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                           std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                           std::uint8_t fullCollection) {
    // The limits keep the sums below within one byte: at most 92 and 40.
    const auto a = std::min<std::uint8_t>(oneDollarLimit, 46);
    const auto b = std::min<std::uint8_t>(fiftyCentLimit, 46);
    const auto c = std::min<std::uint8_t>(oneDollarRefundLimit, 20);
    const auto d = std::min<std::uint8_t>(fiftyCentRefundLimit, 20);
    return {
        0, a, b, 0, 0, static_cast<std::uint8_t>(a + b), c, d, 0, 0, static_cast<std::uint8_t>(c + d), fullCollection,
        0, 0, 0, 0};
}

std::vector<std::uint8_t> HopperSettingPayload(std::span<const std::uint16_t, 24> words,
                                               const platform::SystemTime& localTime) {
    auto payload = WordsPayload(words);
    payload.push_back(Bcd(localTime.wYear % 2000u));
    payload.push_back(Bcd(localTime.wMonth));
    payload.push_back(Bcd(localTime.wDay));
    payload.push_back(Bcd(localTime.wHour));
    payload.push_back(Bcd(localTime.wMinute));
    payload.push_back(Bcd(localTime.wSecond));
    return payload;
}

std::vector<std::uint8_t> WordsPayload(std::span<const std::uint16_t> words, std::size_t zeros) {
    std::vector<std::uint8_t> payload;
    for (const std::uint16_t w : words) PutWord(payload, w);
    payload.insert(payload.end(), zeros, 0);
    return payload;
}

std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // A lone last byte also reads as 0. Bytes 01 2C give 300.
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

}  // namespace esm2500
