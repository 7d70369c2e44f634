#pragma once
// The frame of the tag reader board and the hopper dispenser board:
//   STX 0x02, LEN (bytes of the whole frame), CMD, DATA (0 to 59 bytes), ETX 0x03, CHK
// CHK chains c = T[c ^ b] over STX..ETX from c = 0, where T[i] is the CRC-7/MMC
// of the single byte i.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint8_t kBoardStx = 0x02;
inline constexpr std::uint8_t kBoardEtx = 0x03;
inline constexpr std::size_t kBoardFrameMax = 64;
inline constexpr std::size_t kBoardDataMax = kBoardFrameMax - 5;

// CRC-7/MMC of a byte stream (polynomial 0x09, initial 0, no reflection, no final XOR).
std::uint8_t Crc7Mmc(std::span<const std::uint8_t> bytes);
// The board's check of `bytes` (STX through ETX).
std::uint8_t ComputeBoardCheck(std::span<const std::uint8_t> bytes);
// A whole request frame; DATA beyond 59 bytes is not sent.
std::vector<std::uint8_t> BuildBoardFrame(std::uint8_t command, std::span<const std::uint8_t> data);
// Bytes of the reply to `command`: 5 -> 7, 6 -> 27, 7 -> 11, 8 -> 9, 9 -> 8, 10 -> 22, other 0.
std::size_t BoardReplyLength(int command);
// True when `reply` is a well-formed frame: STX, LEN equal to its size, ETX and CHK in place.
bool BoardReplyFramed(std::span<const std::uint8_t> reply);
