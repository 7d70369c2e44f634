#pragma once
// The checksums of the contactless card's system blocks (manufacturer block,
// the two directory blocks, three card-data blocks): checked after a read,
// computed before a write.
#include <cstdint>

std::uint8_t TP_Lrc(const std::uint8_t* bytes, std::uint8_t count);
std::uint16_t TP_Checksum16(const std::uint8_t* bytes, std::uint8_t count);
// All six blocks are compared and printed before the one refusal (121). 1.
std::uint8_t TP_VerifySystemBlockChecksums();
// Encodes the checksum of every system block written in pass 1.
void TP_ComputeSystemBlockChecksums();
