#pragma once
// The command data of a firmware download: class 0x60, the step's code, 0xFF,
// the parameter count as three bytes (high first), the parameters, 0x1C.
//   block  0xD1: "01LD00H0", the block's length + 16 as "%04X", its number as
//                "%04d", the 12 header bytes, the block
//   end    0xD2: "01LE00H00010", the number of blocks + 1 as "%04d", the header
//   reset  0xD4: "01RT00I2000E", the local date "%04d%02d%02d" and time "%02d%02d%02d"
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Clock.h"

inline constexpr std::uint8_t kF56DownloadBlock = 0xD1;
inline constexpr std::uint8_t kF56DownloadEnd = 0xD2;
inline constexpr std::uint8_t kF56ProgramReset = 0xD4;
inline constexpr std::size_t kF56BlockSize = 1214;
// The file header every download frame repeats: 12 bytes at offset 32.
inline constexpr std::size_t kF56HeaderOffset = 32;
inline constexpr std::size_t kF56HeaderSize = 12;

using F56FirmwareHeader = std::array<std::uint8_t, kF56HeaderSize>;

std::vector<std::uint8_t> F56DownloadBlockData(int number, const F56FirmwareHeader& header,
                                               std::span<const std::uint8_t> block);
std::vector<std::uint8_t> F56DownloadEndData(int blocks, const F56FirmwareHeader& header);
std::vector<std::uint8_t> F56ProgramResetData(const platform::SystemTime& local);
