#pragma once
// The coin change module's frames as the host builds and checks them.
//   command: 05 C2 01 L data.. P X   (L = data length + 1)
//   poll:    05 82 01 P X
// P is 1 when the 1 bits from the header to the last data byte are odd in
// number, X the exclusive-or of those bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Clock.h"

namespace esm2500 {

inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;

struct FrameChecks {
    std::uint8_t parity = 0;
    std::uint8_t xorSum = 0;
};
FrameChecks ComputeChecks(std::span<const std::uint8_t> covered);

// The whole frame of a command: data = code (16-bit), K = 4 + payload length,
// 0x00, the parameter byte, the payload.
std::vector<std::uint8_t> CommandFrame(std::uint16_t code, std::uint8_t parameter,
                                       std::span<const std::uint8_t> payload);
std::array<std::uint8_t, 5> PollFrame();

// True when the P and X of a received data block (05 hdr xx L data P X) match.
bool ChecksMatch(std::span<const std::uint8_t> frame);

// Payloads.
std::vector<std::uint8_t> ParameterPayload(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                           std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                           std::uint8_t fullCollection);
// The 24 words big-endian, then the clock as BCD: year mod 2000, month, day, hour, minute, second.
std::vector<std::uint8_t> HopperSettingPayload(std::span<const std::uint16_t, 24> words,
                                               const platform::SystemTime& localTime);
// Each count big-endian, then `zeros` bytes of 0.
std::vector<std::uint8_t> WordsPayload(std::span<const std::uint16_t> words, std::size_t zeros = 0);

// Big-endian 16-bit word at `offset`, 0 past the end.
std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace esm2500
