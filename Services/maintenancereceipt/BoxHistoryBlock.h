#pragma once
// The history of one cash box that the maintenance bridge keeps (history box
// 0 bank-note box, 1 coin box, 2 and 3 the banknote dispenser's cassettes, 4
// its trash box): a ring of 20 entries, then the index of the latest one.
// Little-endian, the machine's own order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#pragma pack(push, 1)

struct BoxHistoryEntry {
    static constexpr std::size_t kDenominations = 10;

    std::uint32_t serialNumber = 0;
    std::uint32_t operationTime = 0;  // seconds since 1970
    std::uint8_t insertion = 0;       // 0 for an extraction
    std::uint8_t unused[3] = {};
    std::int32_t totalCount = 0;
    std::uint32_t transactionNumber = 0;
    std::uint32_t agentId = 0;
    std::uint32_t previousTime = 0;
    // The bill trash box keeps here the count of cassette 1.
    std::int32_t denominationCount = 0;
    std::int32_t types[kDenominations] = {};
    std::int32_t facialValues[kDenominations] = {};  // tenths
    std::int32_t counts[kDenominations] = {};
};

struct BoxHistoryBlock {
    static constexpr int kEntries = 20;
    BoxHistoryEntry entries[kEntries];
    std::int32_t latest = 0;
};

#pragma pack(pop)

static_assert(sizeof(BoxHistoryEntry) == 152);
static_assert(offsetof(BoxHistoryEntry, totalCount) == 12);
static_assert(offsetof(BoxHistoryEntry, denominationCount) == 28);
static_assert(offsetof(BoxHistoryEntry, types) == 32);
static_assert(offsetof(BoxHistoryEntry, facialValues) == 72);
static_assert(offsetof(BoxHistoryEntry, counts) == 112);
static_assert(sizeof(BoxHistoryBlock) == 3044);

// The block of `bytes` (all zero when they are not the block's size).
inline BoxHistoryBlock ReadBoxHistoryBlock(std::span<const std::uint8_t> bytes) {
    BoxHistoryBlock block{};
    if (bytes.size() == sizeof block) std::memcpy(&block, bytes.data(), sizeof block);
    return block;
}

// The entry index of row `row` counted back from the latest entry (row 0 the
// latest), wrapping below 0; the latest index is taken modulo the ring.
inline int BoxHistoryIndex(std::int32_t latest, int row) {
    const int ring = BoxHistoryBlock::kEntries;
    int index = (static_cast<int>(latest % ring) - row) % ring;
    if (index < 0) index += ring;
    return index;
}
