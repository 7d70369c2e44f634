#pragma once
// Moves one card field between a block image of the context and its 32-bit
// FieldValue slot, at the place its object-list entry gives. Bits are counted
// from the most significant bit of each byte; a value is handled as its four
// little-endian bytes. Nothing is allocated.
#include <cstdint>

// The entry's field from the ReadImage (or the Snapshot's read image) at `slot`.
std::uint32_t TP_DecodeFieldAt(std::uint8_t slot, std::uint8_t entry);
std::uint32_t TP_DecodeSnapshotField(std::uint8_t slot, std::uint8_t entry);
// FieldValue of the field from its logical block.
void TP_DecodeField(std::uint8_t field);
// Writes the value into the WriteImage at `slot`; every other bit stays. 1.
std::uint16_t TP_EncodeFieldAt(std::uint8_t slot, std::uint8_t entry, std::uint32_t value);

std::uint32_t TP_ReadRaw32(const std::uint8_t* bytes);
void TP_WriteRaw32(std::uint8_t* bytes, std::uint32_t value);
void TP_SetBitmapBit(std::uint8_t* bitmap, std::uint8_t bit, std::uint32_t value);

// The primitives: `count` bits from bit `start` (0 the top bit) of the image bytes.
void TP_ExtractBits(std::uint8_t* value, unsigned count, unsigned start, const std::uint8_t* image);
void TP_InsertBits(const std::uint8_t* value, unsigned count, unsigned start, std::uint8_t* image);
void TP_ExtractBitsLsb(std::uint8_t* destination, unsigned count, unsigned position, const std::uint8_t* source);
void TP_InsertBitsLsb(const std::uint8_t* source, unsigned count, unsigned position, std::uint8_t* destination);
