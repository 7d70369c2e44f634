#pragma once
// The coin module's frames as the module sends and checks them:
//   05 hdr 01 L data.. P X   (L = data length + 1; P = odd parity of the 1 bits
//   from hdr to the last data byte, X = their exclusive-or)
#include <cstdint>
#include <span>
#include <vector>

namespace sim::esm2500 {

inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kPollHeader = 0x82;
inline constexpr std::uint8_t kCommandHeader = 0xC2;  // data block, both ways
inline constexpr std::uint8_t kShortStatusHeader = 0x92;
inline constexpr std::uint8_t kLongBlockHeader = 0xD2;

struct Checks {
    std::uint8_t parity = 0;
    std::uint8_t xorSum = 0;
};

// P and X over `covered` (header to the last data byte).
Checks ComputeChecks(std::span<const std::uint8_t> covered);

// 05 C2 01 L data P X.
std::vector<std::uint8_t> DataBlock(std::span<const std::uint8_t> data);

// 16-bit big-endian helpers.
void PutWord(std::vector<std::uint8_t>& out, std::uint16_t value);
std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace sim::esm2500
