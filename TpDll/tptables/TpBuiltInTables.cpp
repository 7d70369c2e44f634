/*
 * Builds one read-only block of fare and card tables at compile time and offers readers that walk
 * it by offsets. MakeBlock writes a header, then a media section with two directories (object
 * lists and block maps) and a product index. A lookup goes from the section to a directory, to the
 * version table of a card type, to the entry of a version; the product's record says which
 * versions to ask for. Each offset counts from the start of the structure that holds it, and all
 * ones mark an absent part. A block put in with TP_SetBuiltInTableBlock must keep this layout.
 */
#include "TpDll/tptables/TpBuiltInTables.h"

#include <array>

namespace {

// ---- the fare-product table ----------------------------------------------------------------

// Fare products by family, object-list version and block-map version; products
// 498 to 511 share the record of product 416.
struct ProductRange {
    // Both ends are inclusive, so {90, 90, ...} covers a single product.
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t family;
    // A record names versions but no card type. Object lists 2 and 3 exist for card type 5 alone
    // and list 4 for card type 1 alone, so asking for the other type ends in null.
    std::uint8_t objectList;
    std::uint8_t blockMap;
};
// The order here fixes the record numbers, one per product: 10 to 19 take records 0 to 9, 20 to 29
// take 10 to 19, and 416 gets record 107. A product outside the ranges, such as 60, has none.
constexpr ProductRange kProducts[] = {
    {10, 19, 10, 1, 1},    {20, 29, 20, 1, 1},    {30, 39, 30, 1, 1},    {40, 49, 40, 1, 1},    {50, 59, 50, 1, 1},
    {70, 79, 70, 1, 1},    {80, 89, 80, 1, 1},    {90, 90, 90, 4, 2},    {300, 309, 300, 1, 1}, {310, 319, 310, 1, 1},
    {400, 409, 400, 2, 1}, {410, 419, 410, 2, 1}, {420, 429, 420, 2, 1}, {430, 430, 430, 3, 1},
};
constexpr std::uint16_t kSharedFirst = 498;
constexpr std::uint16_t kSharedWith = 416;
constexpr std::size_t kIndex = 512;
// The sum of the range lengths: twelve ranges of ten products and two of one, 12 * 10 + 2. It
// sizes the block, so it must follow a change of the ranges, and it may not exceed 255, because
// index value 255 means no record.
constexpr std::size_t kRecords = 122;

// ---- the object lists: field identifier and descriptor --------------------------------------

struct ObjectEntry {
    // First byte of a ten-byte entry in the block. Entries are written in array order, which in
    // the card type 5 lists is not the order of the field numbers.
    std::uint8_t field;
    std::uint32_t descriptor;
};

// Card type 1, version 1: 119 entries.
constexpr ObjectEntry kList1v1[] = {
    {0, 0x80000882u},   {1, 0x00002082u},   {2, 0x00200882u},   {3, 0x00280882u},   {4, 0x00301082u},
    {5, 0x00400882u},   {6, 0x00481882u},   {7, 0x00602085u},   {8, 0x01001082u},   {9, 0x01101082u},
    {10, 0x01201082u},  {11, 0x01301082u},  {12, 0x01401082u},  {13, 0x01501082u},  {14, 0x01601082u},
    {15, 0x01701082u},  {17, 0x02001082u},  {18, 0x02101082u},  {19, 0x02201082u},  {20, 0x02301082u},
    {21, 0x02401082u},  {22, 0x02501082u},  {23, 0x02601082u},  {24, 0x02701082u},  {26, 0x04000882u},
    {27, 0x04081082u},  {28, 0x04181082u},  {29, 0x04282085u},  {30, 0x04482085u},  {31, 0x04680882u},
    {32, 0x04700882u},  {33, 0x04780882u},  {34, 0x05000882u},  {35, 0x05081089u},  {36, 0x05181089u},
    {37, 0x05281089u},  {38, 0x05380882u},  {39, 0x05401083u},  {40, 0x05500882u},  {41, 0x05580882u},
    {42, 0x05600882u},  {43, 0x05780882u},  {44, 0x06002082u},  {45, 0x06200882u},  {46, 0x06282082u},
    {47, 0x06481082u},  {48, 0x06580889u},  {49, 0x06601089u},  {50, 0x06700882u},  {51, 0x06780882u},
    {52, 0x18002082u},  {53, 0x18202082u},  {54, 0x18671182u},  {55, 0x18780882u},  {56, 0x19002082u},
    {57, 0x19202082u},  {58, 0x19671182u},  {59, 0x19780882u},  {60, 0x080020C8u},  {61, 0x090020C8u},
    {62, 0x0A000882u},  {63, 0x0A082085u},  {64, 0x0A280882u},  {65, 0x0A301089u},  {66, 0x0A401088u},
    {67, 0x0A500882u},  {68, 0x0A580882u},  {69, 0x0A602082u},  {70, 0x0C001002u},  {71, 0x0C100802u},
    {72, 0x0C181002u},  {73, 0x0C281002u},  {74, 0x0C380802u},  {75, 0x0C401002u},  {76, 0x0C501003u},
    {77, 0x0C601002u},  {78, 0x0C701002u},  {79, 0x0D000802u},  {80, 0x0D082005u},  {81, 0x0D280802u},
    {82, 0x0D301009u},  {83, 0x0D401008u},  {84, 0x0D500802u},  {85, 0x0D580802u},  {86, 0x0D602002u},
    {87, 0x10000802u},  {88, 0x10082005u},  {89, 0x10280802u},  {90, 0x10301009u},  {91, 0x10401008u},
    {92, 0x10500802u},  {93, 0x10580802u},  {94, 0x10602002u},  {95, 0x10000882u},  {96, 0x10082085u},
    {97, 0x10280882u},  {98, 0x10301089u},  {99, 0x10401088u},  {100, 0x10500882u}, {101, 0x10580882u},
    {102, 0x10602082u}, {103, 0x80081003u}, {104, 0x80181003u}, {105, 0x80281009u}, {106, 0x80380802u},
    {107, 0x80400802u}, {108, 0x80480802u}, {109, 0x80500802u}, {110, 0x80581002u}, {118, 0x81000802u},
    {119, 0x81081003u}, {120, 0x81180802u}, {121, 0x81200802u}, {122, 0x81281002u}, {123, 0x81381002u},
    {124, 0x81482005u}, {125, 0x81680802u}, {126, 0x81700802u}, {162, 0x81780802u},
};
// Card type 1, version 4: after the first 58 entries of version 1.
constexpr ObjectEntry kList1v4Extra[] = {
    {103, 0x80081003u}, {104, 0x80181003u}, {130, 0x80281002u}, {131, 0x80380802u}, {132, 0x80401002u},
};
// Card type 5, version 0: 3 entries.
constexpr ObjectEntry kList5v0[] = {
    {1, 0x00001802u},
    {163, 0x01002002u},
    {0, 0x04000A02u},
};
// Card type 5, version 1: 21 entries.
constexpr ObjectEntry kList5v1[] = {
    {1, 0x00001882u},   {163, 0x01002082u}, {0, 0x04000A82u},   {29, 0x04101003u},  {30, 0x05001003u},
    {162, 0x05101004u}, {105, 0x06000809u}, {125, 0x06080802u}, {165, 0x06100100u}, {159, 0x07002002u},
    {160, 0x08002002u}, {32, 0x0A000802u},  {54, 0x0A081202u},  {115, 0x0A1A0402u}, {120, 0x0A1E0102u},
    {50, 0x0A1F0102u},  {161, 0x0B001003u}, {124, 0x0B101004u}, {121, 0x0C000802u}, {86, 0x0C081802u},
    {58, 0x0D081202u},
};
// Card type 5, version 2: 26 entries.
constexpr ObjectEntry kList5v2[] = {
    {1, 0x00001882u},   {163, 0x01002082u}, {0, 0x04000A82u},   {29, 0x04101003u},  {103, 0x05001003u},
    {162, 0x05101004u}, {106, 0x06000802u}, {107, 0x06080802u}, {104, 0x06101003u}, {110, 0x07000902u},
    {125, 0x07090802u}, {118, 0x07110502u}, {105, 0x07160809u}, {159, 0x08002002u}, {160, 0x09002002u},
    {54, 0x0A001002u},  {121, 0x0A100802u}, {32, 0x0A180402u},  {120, 0x0A1C0202u}, {50, 0x0A1E0102u},
    {124, 0x0B001004u}, {161, 0x0B101003u}, {86, 0x0C001802u},  {164, 0x0C180502u}, {166, 0x0C1D0300u},
    {58, 0x0D001002u},
};
// Card type 5, version 3: 22 entries.
constexpr ObjectEntry kList5v3[] = {
    {1, 0x00001882u},   {163, 0x01002082u}, {0, 0x04000A82u},   {29, 0x04101003u},  {103, 0x05001003u},
    {104, 0x05101003u}, {130, 0x06001002u}, {132, 0x06101002u}, {131, 0x07000802u}, {125, 0x07080802u},
    {118, 0x07100502u}, {165, 0x07150100u}, {159, 0x08002002u}, {160, 0x09002002u}, {54, 0x0A001002u},
    {32, 0x0A100402u},  {164, 0x0A140502u}, {120, 0x0A190102u}, {124, 0x0B001004u}, {161, 0x0B101003u},
    {86, 0x0C001802u},  {58, 0x0D001002u},
};

// A list: the first `baseCount` entries of `base` (with the no-read flag on the
// first `noReadFirst` of them and off on the others, when `setNoRead`), then `extras`.
struct ListRef {
    unsigned cardType;
    unsigned version;
    const ObjectEntry* base;
    std::size_t baseCount;
    // When on, the flag of each base entry is overwritten, whatever the array holds; when off,
    // descriptors are taken as they stand.
    bool setNoRead;
    std::size_t noReadFirst;
    const ObjectEntry* extras;
    std::size_t extraCount;
    // The sum of baseCount and extraCount. PutList stores it in one byte, so it may not exceed
    // 255.
    std::size_t count;
};
// The one descriptor bit a derived list changes: 0x01001082 with the flag off becomes 0x01001002.
constexpr std::uint32_t kNoRead = 0x80;
// Takes the whole array with its length deduced, so adding an entry to the array is enough to
// lengthen the list and the block.
template <std::size_t N>
constexpr ListRef Ref(unsigned cardType, unsigned version, const ObjectEntry (&entries)[N]) {
    return {cardType, version, entries, N, false, 0, nullptr, 0, N};
}
// Reuses a prefix of another list, so an entry changed or inserted among the first `baseCount` of
// `base` changes this list too. `baseCount` may not exceed N.
template <std::size_t N, std::size_t M>
constexpr ListRef Derived(unsigned cardType, unsigned version, const ObjectEntry (&base)[N], std::size_t baseCount,
                          std::size_t noReadFirst, const ObjectEntry (&extras)[M]) {
    return {cardType, version, base, baseCount, true, noReadFirst, extras, M, baseCount + M};
}
template <std::size_t N>
constexpr ListRef Derived(unsigned cardType, unsigned version, const ObjectEntry (&base)[N], std::size_t baseCount,
                          std::size_t noReadFirst) {
    return {cardType, version, base, baseCount, true, noReadFirst, nullptr, 0, baseCount};
}
// Version 0 of card type 1: the first 50 entries of version 1, no-read on the first eight only;
// version 4: the first 58, all no-read, then its own.
constexpr ListRef kLists[] = {Derived(1, 0, kList1v1, 50, 8),
                              Ref(1, 1, kList1v1),
                              Derived(1, 4, kList1v1, 58, 58, kList1v4Extra),
                              Ref(5, 0, kList5v0),
                              Ref(5, 1, kList5v1),
                              Ref(5, 2, kList5v2),
                              Ref(5, 3, kList5v3)};

// ---- the block maps ----------------------------------------------------------------------

constexpr unsigned kLogicalBlocks = 64;
// One base byte, then two bytes for each of the 64 blocks, 129 in all.
constexpr std::size_t kBlockMapSize = 1 + 2 * kLogicalBlocks;

// Decides how PutMap encodes the two bytes of a block. Plain names the block itself as partner and
// Pair names another; Ring does the same with bit 7 set on the partner byte; Relative sets bit 7
// on the key byte and stores the partner as an offset.
enum class Kind { Plain, Pair, Ring, Relative, Unmapped };
struct MapRun {
    unsigned first;
    unsigned last;
    std::uint8_t keyBlock;
    Kind kind;
    // Ignored for Plain. All blocks of a run would get the same partner, so the runs of the other
    // kinds cover one block each.
    unsigned partner;
};
struct MapRef {
    unsigned cardType;
    unsigned version;
    // Counted from base 28, the relative partners 2 and 1 of blocks 29 and 30 give 30 and 29, so
    // these two name each other.
    std::uint8_t base;
    std::uint8_t otherKeyBlock;  // of the blocks no run names (unmapped)
    const MapRun* runs;
    std::size_t count;
};

// The pairs are mutual, 12 with 26 and 13 with 14, and the ring closes on itself: 16, 17, 18, 20,
// 21, 22 and back to 16. Changing one partner means adjusting the rest of its pair or ring.
constexpr MapRun kMap1v1[] = {
    {0, 3, 0x20, Kind::Plain, 0},      {4, 7, 0x31, Kind::Plain, 0},      {8, 11, 0x62, Kind::Plain, 0},
    {12, 12, 0x33, Kind::Pair, 26},    {13, 13, 0x33, Kind::Pair, 14},    {14, 14, 0x33, Kind::Pair, 13},
    {15, 15, 0x33, Kind::Plain, 0},    {16, 16, 0x34, Kind::Ring, 17},    {17, 17, 0x34, Kind::Ring, 18},
    {18, 18, 0x34, Kind::Ring, 20},    {19, 19, 0x34, Kind::Plain, 0},    {20, 20, 0x35, Kind::Ring, 21},
    {21, 21, 0x35, Kind::Ring, 22},    {22, 22, 0x35, Kind::Ring, 16},    {23, 23, 0x35, Kind::Plain, 0},
    {24, 25, 0x36, Kind::Plain, 0},    {26, 26, 0x36, Kind::Pair, 12},    {27, 27, 0x36, Kind::Plain, 0},
    {28, 28, 0x37, Kind::Relative, 0}, {29, 29, 0x37, Kind::Relative, 2}, {30, 30, 0x37, Kind::Relative, 1},
    {31, 31, 0x37, Kind::Plain, 0},
};
// Blocks 8 to 11, 16 to 27 and 32 to 63 are in no run, so they get key byte 0x70 and partner 0.
constexpr MapRun kMap1v0[] = {
    {0, 3, 0x20, Kind::Plain, 0},      {4, 7, 0x31, Kind::Plain, 0},      {12, 15, 0x50, Kind::Plain, 0},
    {28, 28, 0x57, Kind::Relative, 0}, {29, 29, 0x57, Kind::Relative, 2}, {30, 30, 0x57, Kind::Relative, 1},
    {31, 31, 0x57, Kind::Relative, 0},
};
constexpr MapRun kMap1v2[] = {
    {0, 3, 0x20, Kind::Plain, 0},      {4, 7, 0x31, Kind::Plain, 0},      {24, 27, 0x36, Kind::Plain, 0},
    {28, 28, 0x37, Kind::Relative, 0}, {29, 29, 0x37, Kind::Relative, 2}, {30, 30, 0x37, Kind::Relative, 1},
    {31, 31, 0x37, Kind::Plain, 0},
};
constexpr MapRun kMap5v0[] = {{0, 1, 0x01, Kind::Plain, 0}, {4, 4, 0x01, Kind::Plain, 0}};
// Partners lie three blocks apart and are mutual: 10 with 13, 11 with 14, 12 with 15.
constexpr MapRun kMap5v1[] = {
    {0, 1, 0x01, Kind::Plain, 0},   {4, 9, 0x01, Kind::Plain, 0},   {10, 10, 0x02, Kind::Pair, 13},
    {11, 11, 0x02, Kind::Pair, 14}, {12, 12, 0x02, Kind::Pair, 15}, {13, 13, 0x02, Kind::Pair, 10},
    {14, 14, 0x02, Kind::Pair, 11}, {15, 15, 0x02, Kind::Pair, 12},
};
template <std::size_t N>
constexpr MapRef Map(unsigned cardType, unsigned version, std::uint8_t base, std::uint8_t other,
                     const MapRun (&runs)[N]) {
    return {cardType, version, base, other, runs, N};
}
constexpr MapRef kMaps[] = {Map(1, 0, 28, 0x70, kMap1v0), Map(1, 1, 28, 0x70, kMap1v1), Map(1, 2, 28, 0x70, kMap1v2),
                            Map(5, 0, 0, 0x00, kMap5v0), Map(5, 1, 0, 0x00, kMap5v1)};

// ---- the block ---------------------------------------------------------------------------

constexpr std::size_t kHeader = 4 * kTpBuiltInHeaderWords;
constexpr std::size_t kSection = 6;
constexpr std::size_t kDirectory = 20;     // ten u16 offsets, card types 1 to 10
constexpr std::size_t kVersionTable = 32;  // sixteen u16 offsets
// Only these card types get version tables. A list or map of another type would be counted in
// kSize but never written, so a new type belongs here and in the inner factor 2 of kSize.
constexpr unsigned kMediaTypes[] = {1, 5};

// Two bytes for count and version, then ten per entry. The seven lists hold 304 entries, so 14 +
// 3040 = 3054 bytes.
constexpr std::size_t ListsSize() {
    std::size_t size = 0;
    for (const ListRef& l : kLists) size += 2 + 10 * l.count;
    return size;
}
// The parts in the order MakeBlock writes them: 72 + 6 + 168 + 3054 + 645 + 1000 = 4945 bytes.
// Were it too small, the write beyond the array would break the constant evaluation and so the
// build.
constexpr std::size_t kSize = kHeader + kSection + 2 * (kDirectory + 2 * kVersionTable) + ListsSize() +
                              std::size(kMaps) * kBlockMapSize + kIndex + 4 * kRecords;

using Block = std::array<std::uint8_t, kSize>;

// Low byte first, whatever the host's byte order. Bits above the sixteenth are dropped, so offsets
// must fit; the largest one stored here is 3873, from the section to the product index.
constexpr void Put16(Block& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

constexpr void Put32(Block& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Writes one list and returns the position just behind it, where the next table starts.
constexpr std::size_t PutList(Block& b, std::size_t at, const ListRef& list) {
    b[at] = static_cast<std::uint8_t>(list.count);
    b[at + 1] = static_cast<std::uint8_t>(list.version);
    for (std::size_t i = 0; i < list.count; ++i) {
        const bool fromBase = i < list.baseCount;
        const ObjectEntry& entry = fromBase ? list.base[i] : list.extras[i - list.baseCount];
        std::uint32_t descriptor = entry.descriptor;
        // With `noReadFirst` 8 and `baseCount` 50, entries 0 to 7 get the flag and 8 to 49 lose
        // it. Extras keep their own descriptors.
        if (fromBase && list.setNoRead)
            descriptor = i < list.noReadFirst ? descriptor | kNoRead : descriptor & ~kNoRead;
        b[at + 2 + 10 * i] = entry.field;
        // Fills bytes 1 to 4 of the entry; the remaining five stay 0 from the block's initial
        // value.
        Put32(b, at + 3 + 10 * i, descriptor);
    }
    return at + 2 + 10 * list.count;
}

constexpr std::size_t PutMap(Block& b, std::size_t at, const MapRef& map) {
    b[at] = map.base;
    // Defaults go in for all blocks first, because the runs below overwrite only the blocks they
    // name.
    for (unsigned l = 0; l < kLogicalBlocks; ++l) {
        b[at + 1 + 2 * l] = map.otherKeyBlock;
        b[at + 2 + 2 * l] = 0;
    }
    for (std::size_t r = 0; r < map.count; ++r) {
        const MapRun& run = map.runs[r];
        for (unsigned l = run.first; l <= run.last; ++l) {
            const bool relative = run.kind == Kind::Relative;
            const bool chain = run.kind == Kind::Ring;
            // A Plain block is its own partner, so block 5 stores 5, while a block in no run keeps
            // 0.
            const unsigned partner = run.kind == Kind::Plain ? l : run.partner;
            // Bit 7 of both bytes serves as a flag, so key bytes and partners must stay below
            // 0x80. In map version 1 of card type 1, block 28 gives 0x80 | 0x37 = 0xB7, and block
            // 16 gives 0x34 followed by 0x80 | 17 = 0x91.
            b[at + 1 + 2 * l] = static_cast<std::uint8_t>((relative ? 0x80 : 0) | run.keyBlock);
            b[at + 2 + 2 * l] = static_cast<std::uint8_t>((chain ? 0x80 : 0) | partner);
        }
    }
    return at + kBlockMapSize;
}

// One directory with the version tables of card types 1 and 5 and their tables.
template <typename Ref, typename PutFn>
constexpr std::size_t PutDirectory(Block& b, std::size_t section, std::size_t at, unsigned which, const Ref* refs,
                                   std::size_t count, PutFn put) {
    const std::size_t directory = at;
    Put16(b, section + 2 * which, directory - section);
    // Two bytes of 0xFF read back as 0xFFFF, absent, so only the slots filled below lead anywhere.
    for (std::size_t i = 0; i < kDirectory; ++i) b[directory + i] = 0xFF;
    at += kDirectory;
    for (unsigned type : kMediaTypes) {
        const std::size_t versions = at;
        Put16(b, directory + 2 * (type - 1), versions - directory);
        for (std::size_t i = 0; i < kVersionTable; ++i) b[versions + i] = 0xFF;
        at += kVersionTable;
        for (std::size_t r = 0; r < count; ++r) {
            if (refs[r].cardType != type) continue;
            // The offset has to be stored before `put` moves `at` on. For card type 1 the first
            // list lies at 32, right behind the version table, and the second at 32 + 502 = 534.
            Put16(b, versions + 2 * refs[r].version, at - versions);
            at = put(b, at, refs[r]);
        }
    }
    return at;
}

constexpr Block MakeBlock() {
    Block b{};
    Put32(b, 0, (kTpBuiltInKind << 16) | kTpBuiltInVersion);
    // Marks words 1 to 17 absent before the media word is set; in the opposite order this would
    // wipe out the media offset.
    for (std::size_t w = 1; w < kTpBuiltInHeaderWords; ++w) Put32(b, 4 * w, 0xFFFFFFFFu);
    Put32(b, 4 * kTpBuiltInMediaWord, kHeader);
    const std::size_t section = kHeader;
    std::size_t at = section + kSection;
    at = PutDirectory(b, section, at, 0, kLists, std::size(kLists), PutList);
    at = PutDirectory(b, section, at, 1, kMaps, std::size(kMaps), PutMap);
    const std::size_t index = at;
    Put16(b, section + 4, index - section);
    // 255 is free as a marker because the records run from 0 to 121.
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
    // Has to follow the loop above, since it copies the finished index byte of product 416.
    for (std::size_t p = kSharedFirst; p < kIndex; ++p) b[index + p] = b[index + kSharedWith];
    return b;
}

constexpr Block kBlock = MakeBlock();
// Word 0 is 0x54500004 and lies in memory as 04 00 50 54, so the two bytes checked cover version,
// kind and byte order.
static_assert(kBlock[0] == 4 && kBlock[3] == 0x54);

const std::uint8_t* g_block = nullptr;

}  // namespace

const std::uint8_t* TP_LibraryBuiltInBlock() { return kBlock.data(); }
std::size_t TP_LibraryBuiltInBlockSize() { return kBlock.size(); }

// Decides at each call, so a pointer fetched before a replacement still refers to the earlier
// block.
const std::uint8_t* TP_BuiltInTableBlock() { return g_block != nullptr ? g_block : kBlock.data(); }

// Keeps the pointer and copies nothing: the caller owns the block and must keep it alive while it
// is in place.
void TP_SetBuiltInTableBlock(const std::uint8_t* block) { g_block = block; }

namespace {
// Reads byte by byte, so `p` needs no alignment and the host's byte order does not matter.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
constexpr std::uint16_t kNone16 = 0xFFFF;
constexpr unsigned kCardTypes = 10;
constexpr unsigned kVersions = 16;
}  // namespace

// Null in gives null out, and the readers below pass it on, so calls can be chained with one check
// at the end. The block must hold at least 64 bytes, up to the end of word 15.
const std::uint8_t* TP_BlockMediaSection(const std::uint8_t* block) {
    if (block == nullptr) return nullptr;
    const std::uint8_t* word = block + 4 * kTpBuiltInMediaWord;
    const std::uint32_t offset =
        static_cast<std::uint32_t>(Get16(word)) | (static_cast<std::uint32_t>(Get16(word + 2)) << 16);
    // An offset of 0 would lead back to the header, so it counts as absent too.
    return offset == 0xFFFFFFFFu || offset == 0 ? nullptr : block + offset;
}

const std::uint8_t* TP_BlockFareProductIndex(const std::uint8_t* block) {
    const std::uint8_t* section = TP_BlockMediaSection(block);
    if (section == nullptr || Get16(section + 4) == kNone16) return nullptr;
    return section + Get16(section + 4);
}

// Product 416 has index byte 107, so its record lies 512 + 4 * 107 = 940 bytes into the index.
const std::uint8_t* TP_FareProductRecordOf(const std::uint8_t* index, unsigned product) {
    if (index == nullptr || product >= kIndex || index[product] == 255) return nullptr;
    return index + kIndex + 4 * index[product];
}

const std::uint8_t* TP_BlockVersionTable(const std::uint8_t* block, unsigned directory, unsigned cardType) {
    const std::uint8_t* section = TP_BlockMediaSection(block);
    // Card types count from 1; type 0 would address a slot in front of the directory.
    if (section == nullptr || directory > 1 || cardType < 1 || cardType > kCardTypes) return nullptr;
    const std::uint16_t dirOffset = Get16(section + 2 * directory);
    if (dirOffset == kNone16) return nullptr;
    const std::uint8_t* dir = section + dirOffset;
    // Card type 5 uses slot 4, at byte 8. In the library's own block the types other than 1 and 5
    // hold 0xFFFF here.
    const std::uint16_t tableOffset = Get16(dir + 2 * (cardType - 1));
    return tableOffset == kNone16 ? nullptr : dir + tableOffset;
}

// The result points at the table itself: a list starts with its count and version, a map with its
// base byte.
const std::uint8_t* TP_BlockVersionEntry(const std::uint8_t* versions, unsigned version) {
    if (versions == nullptr || version >= kVersions) return nullptr;
    const std::uint16_t offset = Get16(versions + 2 * version);
    return offset == kNone16 ? nullptr : versions + offset;
}
