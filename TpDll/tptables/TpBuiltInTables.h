#pragma once
// The library's built-in table block: a header of 18 words (word 0 the kind
// 0x5450 and version, word 15 the offset of the media section), the media
// section's three offsets (object-list directory, block-map directory,
// fare-product index) and what they lead to.
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kTpBuiltInKind = 0x5450;
inline constexpr std::uint32_t kTpBuiltInVersion = 4;
inline constexpr std::size_t kTpBuiltInHeaderWords = 18;
inline constexpr std::size_t kTpBuiltInMediaWord = 15;

// The block the core binds; the library's own unless one was put in its place.
const std::uint8_t* TP_BuiltInTableBlock();
// Puts `block` in place of the library's own (null: the library's own again).
void TP_SetBuiltInTableBlock(const std::uint8_t* block);
// The library's own block and its size.
const std::uint8_t* TP_LibraryBuiltInBlock();
std::size_t TP_LibraryBuiltInBlockSize();

// Readers of a block (null when the part is absent).
const std::uint8_t* TP_BlockMediaSection(const std::uint8_t* block);
// The fare-product index: 512 bytes by product (255: none), then 4-byte records
// (u16 fare family, u8 object-list version, u8 block-map version).
const std::uint8_t* TP_BlockFareProductIndex(const std::uint8_t* block);
const std::uint8_t* TP_FareProductRecordOf(const std::uint8_t* index, unsigned product);
// The 16 version offsets of a card type (1 to 10) in the object-list (0) or block-map (1) directory.
const std::uint8_t* TP_BlockVersionTable(const std::uint8_t* block, unsigned directory, unsigned cardType);
const std::uint8_t* TP_BlockVersionEntry(const std::uint8_t* versions, unsigned version);
