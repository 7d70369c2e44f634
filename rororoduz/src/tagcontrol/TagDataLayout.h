#pragma once
// The 16 content bytes of a box tag in the field order of RororoduzTagData
// (HopperId 0..3, DeviceID 4..6, 0 at 7, Time 8..11, Amount 12..15, little-endian)
// and in the tag reader's layout (HopperId 0..3, Time bits 24..31 at 4, DeviceID
// reversed at 5..7, Amount bits 24..31 at 8, Time bits 0..23 at 9..11, 0 at 12,
// Amount bits 0..23 at 13..15).
#include <cstdint>

class CDebugTracelog;

inline constexpr int kTagContentSize = 16;

// Field order to reader layout; layout byte 12 is not written.
void SwapTagDataULMOtoIO8(const std::uint8_t* source, std::uint8_t* destination, CDebugTracelog* trace);
// Reader layout to field order; field byte 7 is not written.
void SwapTagDataIO8toULMO(const std::uint8_t* source, std::uint8_t* destination, CDebugTracelog* trace);
