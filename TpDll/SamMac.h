#pragma once
// The SAM commands of the token's MAC: the check of a read token and the MAC
// of a token about to be written.
#include <cstdint>

#include "TpDll/ApduCodec.h"

struct TpgContext;

// 0x01 0x04 0x02 0x01 0x11, 17 bytes of pages 0, 1, 3, 4 and 9 of the read image, 0x00.
ApduBuffer BuildMacCheckCommand(const TpgContext& context);
// 0x01 0x04 0x03 0x02 0x10, pages 0 and 1 of the read image and 4, 5, 6 of the write image, 0x04.
ApduBuffer BuildGetMacCommand(const TpgContext& context);
// The 16 data bytes of the get-MAC command.
inline constexpr unsigned kGetMacDataOffset = 5;
inline constexpr unsigned kGetMacDataSize = 16;
// A MAC answer counts when it holds at least the 4 MAC bytes and ends in 90 00.
[[nodiscard]] bool IsMacAnswer(const std::uint8_t* answer, std::uint16_t length);
// A check answer counts when it starts with 90 00.
[[nodiscard]] bool IsCheckAnswer(const std::uint8_t* answer, std::uint16_t length);
