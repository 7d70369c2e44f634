/*
 * Puts command data into frames, checks received frames, and builds the data of the poll, count
 * and reject commands. BuildF56Frame and F56FrameIntact are two sides of one layout and share
 * Crc16Kermit, so a change to one needs the same change in the other. The count and reject
 * builders write numbers as parity digit pairs and finish through F56CommandData. No state is kept
 * between calls.
 */
#include "rororoduz/src/bna_f56/F56Frame.h"

#include <array>

namespace {

// Indexed by the digit. ParityDigit reads it forwards and DigitOfParityByte searches it backwards,
// so the entries must stay distinct and in order.
constexpr std::array<std::uint8_t, 10> kParityDigits = {0x30, 0xB1, 0xB2, 0x33, 0xB4, 0x35, 0x36, 0xB7, 0xB8, 0x39};

}  // namespace

std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // Works from the low bit up, hence the right shift and 0x8408, which is 0x1021 with its
        // bits reversed.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

std::vector<std::uint8_t> BuildF56Frame(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + 8);
    frame.push_back(kF56Dle);
    frame.push_back(kF56Stx);
    // Two bytes, high first: 1249 data bytes, 0x04E1, go out as 04 E1. Data above 65535 bytes
    // would not fit the field.
    frame.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(data.size()));
    for (std::uint8_t b : data) frame.push_back(b);
    frame.push_back(kF56Dle);
    frame.push_back(kF56Etx);
    // Skips DLE STX and must run before the CRC bytes are appended, or it would cover part of
    // itself. The CRC goes out low byte first, unlike the length.
    const std::uint16_t crc = Crc16Kermit(std::span(frame).subspan(2));
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

bool F56FrameIntact(std::span<const std::uint8_t> frame) {
    // Eight bytes is a frame with no data; testing the size first makes the indexes below valid.
    if (frame.size() < 8 || frame[0] != kF56Dle || frame[1] != kF56Stx) return false;
    const std::size_t length = (std::size_t{frame[2]} << 8) | frame[3];
    // An exact match is needed, so bytes trailing the frame also fail it, and the indexes based on
    // length stay inside the span.
    if (frame.size() != length + 8) return false;
    if (frame[4 + length] != kF56Dle || frame[5 + length] != kF56Etx) return false;
    // The 4 added bytes are the two of the length and DLE ETX.
    const std::uint16_t crc = Crc16Kermit(frame.subspan(2, length + 4));
    return frame[6 + length] == static_cast<std::uint8_t>(crc) && frame[7 + length] == (crc >> 8);
}

// The digit must not be negative, as the remainder would then index outside the table;
// PutParityPair ensures this for its values.
std::uint8_t ParityDigit(int digit) { return kParityDigits[static_cast<std::size_t>(digit % 10)]; }

int DigitOfParityByte(std::uint8_t byte) {
    for (std::size_t i = 0; i < kParityDigits.size(); ++i)
        if (kParityDigits[i] == byte) return static_cast<int>(i);
    return 0;
}

// 15 is written as the digits 1 and 5, B1 35.
void PutParityPair(std::uint8_t* out, int value) {
    if (value < 0 || value > 20) value = 0;
    out[0] = ParityDigit(value / 10);
    out[1] = ParityDigit(value % 10);
}

int ParityPairValue(const std::uint8_t* pair) { return DigitOfParityByte(pair[0]) * 10 + DigitOfParityByte(pair[1]); }

std::vector<std::uint8_t> F56PollData() { return {0x00, kF56Poll, kF56End}; }

std::vector<std::uint8_t> F56CommandData(std::uint8_t command, std::span<const std::uint8_t> parameters) {
    // The count is a single byte here, so at most 255 parameters can be described.
    std::vector<std::uint8_t> data{0x60, command, static_cast<std::uint8_t>(parameters.size())};
    for (std::uint8_t b : parameters) data.push_back(b);
    data.push_back(kF56End);
    return data;
}

std::vector<std::uint8_t> F56CountData(std::uint8_t command, int count1, int count2, int dispenseRetry1,
                                       int dispenseRetry2, int pickRetry1, int pickRetry2) {
    // Starts zeroed, so the last two bytes, 19 and 20, go out as 0x00 without being set.
    std::array<std::uint8_t, 0x15> p{};
    p[0] = 0xE4;
    PutParityPair(&p[1], count1);
    PutParityPair(&p[3], count2);
    PutParityPair(&p[5], dispenseRetry1);
    PutParityPair(&p[7], dispenseRetry2);
    for (int i = 9; i < 17; ++i) p[i] = 0x30;
    // The pick retries are plain binary values, not digit pairs.
    p[17] = pickRetry1 >= 0 && pickRetry1 <= 15 ? static_cast<std::uint8_t>(pickRetry1) : 0;
    p[18] = pickRetry2 >= 0 && pickRetry2 <= 15 ? static_cast<std::uint8_t>(pickRetry2) : 0;
    return F56CommandData(command, p);
}

std::vector<std::uint8_t> F56RejectData(int count1, int count2) {
    std::array<std::uint8_t, 0x15> p{};
    p[0] = 0xE4;
    PutParityPair(&p[1], count1);
    PutParityPair(&p[3], count2);
    for (int i = 5; i < 17; ++i) p[i] = 0x30;
    return F56CommandData(kF56BillReject, p);
}
