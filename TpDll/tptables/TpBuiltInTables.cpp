#include "TpDll/tptables/TpBuiltInTables.h"

#include <array>

namespace {

// Fare products by family, object-list version and block-map version; products
// 498 to 511 share the record of product 416.
struct ProductRange {
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t family;
    std::uint8_t objectList;
    std::uint8_t blockMap;
};
constexpr ProductRange kProducts[] = {
    {10, 19, 10, 1, 1},    {20, 29, 20, 1, 1},    {30, 39, 30, 1, 1},    {40, 49, 40, 1, 1},    {50, 59, 50, 1, 1},
    {70, 79, 70, 1, 1},    {80, 89, 80, 1, 1},    {90, 90, 90, 4, 2},    {300, 309, 300, 1, 1}, {310, 319, 310, 1, 1},
    {400, 409, 400, 2, 1}, {410, 419, 410, 2, 1}, {420, 429, 420, 2, 1}, {430, 430, 430, 3, 1},
};
constexpr std::uint16_t kSharedFirst = 498;
constexpr std::uint16_t kSharedWith = 416;

constexpr std::size_t kHeader = 4 * kTpBuiltInHeaderWords;
constexpr std::size_t kSection = 6;
constexpr std::size_t kDirectory = 20;  // ten u16 offsets, card types 1 to 10
constexpr std::size_t kRecords = 122;
constexpr std::size_t kIndex = 512;
constexpr std::size_t kSize = kHeader + kSection + 2 * kDirectory + kIndex + 4 * kRecords;

using Block = std::array<std::uint8_t, kSize>;

constexpr void Put16(Block& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void Put32(Block& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

constexpr Block MakeBlock() {
    Block b{};
    Put32(b, 0, (kTpBuiltInKind << 16) | kTpBuiltInVersion);
    for (std::size_t w = 1; w < kTpBuiltInHeaderWords; ++w) Put32(b, 4 * w, 0xFFFFFFFFu);
    Put32(b, 4 * kTpBuiltInMediaWord, kHeader);
    const std::size_t section = kHeader;
    Put16(b, section, kSection);                   // object-list directory
    Put16(b, section + 2, kSection + kDirectory);  // block-map directory
    Put16(b, section + 4, kSection + 2 * kDirectory);
    for (std::size_t i = 0; i < 2 * kDirectory; i += 2) Put16(b, section + kSection + i, 0xFFFF);
    const std::size_t index = section + kSection + 2 * kDirectory;
    for (std::size_t p = 0; p < kIndex; ++p) b[index + p] = 255;
    std::size_t record = 0;
    for (const ProductRange& range : kProducts) {
        for (std::uint16_t p = range.first; p <= range.last; ++p, ++record) {
            b[index + p] = static_cast<std::uint8_t>(record);
            Put16(b, index + kIndex + 4 * record, range.family);
            b[index + kIndex + 4 * record + 2] = range.objectList;
            b[index + kIndex + 4 * record + 3] = range.blockMap;
        }
    }
    for (std::size_t p = kSharedFirst; p < kIndex; ++p) b[index + p] = b[index + kSharedWith];
    return b;
}

constexpr Block kBlock = MakeBlock();

const std::uint8_t* g_block = nullptr;

}  // namespace

const std::uint8_t* TP_LibraryBuiltInBlock() { return kBlock.data(); }
std::size_t TP_LibraryBuiltInBlockSize() { return kBlock.size(); }

const std::uint8_t* TP_BuiltInTableBlock() { return g_block != nullptr ? g_block : kBlock.data(); }

void TP_SetBuiltInTableBlock(const std::uint8_t* block) { g_block = block; }

namespace {
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
constexpr std::uint16_t kNone16 = 0xFFFF;
constexpr unsigned kCardTypes = 10;
constexpr unsigned kVersions = 16;
}  // namespace

const std::uint8_t* TP_BlockMediaSection(const std::uint8_t* block) {
    if (block == nullptr) return nullptr;
    const std::uint8_t* word = block + 4 * kTpBuiltInMediaWord;
    const std::uint32_t offset =
        static_cast<std::uint32_t>(Get16(word)) | (static_cast<std::uint32_t>(Get16(word + 2)) << 16);
    return offset == 0xFFFFFFFFu || offset == 0 ? nullptr : block + offset;
}

const std::uint8_t* TP_BlockFareProductIndex(const std::uint8_t* block) {
    const std::uint8_t* section = TP_BlockMediaSection(block);
    if (section == nullptr || Get16(section + 4) == kNone16) return nullptr;
    return section + Get16(section + 4);
}

const std::uint8_t* TP_FareProductRecordOf(const std::uint8_t* index, unsigned product) {
    if (index == nullptr || product >= kIndex || index[product] == 255) return nullptr;
    return index + kIndex + 4 * index[product];
}

const std::uint8_t* TP_BlockVersionTable(const std::uint8_t* block, unsigned directory, unsigned cardType) {
    const std::uint8_t* section = TP_BlockMediaSection(block);
    if (section == nullptr || directory > 1 || cardType < 1 || cardType > kCardTypes) return nullptr;
    const std::uint16_t dirOffset = Get16(section + 2 * directory);
    if (dirOffset == kNone16) return nullptr;
    const std::uint8_t* dir = section + dirOffset;
    const std::uint16_t tableOffset = Get16(dir + 2 * (cardType - 1));
    return tableOffset == kNone16 ? nullptr : dir + tableOffset;
}

const std::uint8_t* TP_BlockVersionEntry(const std::uint8_t* versions, unsigned version) {
    if (versions == nullptr || version >= kVersions) return nullptr;
    const std::uint16_t offset = Get16(versions + 2 * version);
    return offset == kNone16 ? nullptr : versions + offset;
}
