#pragma once
// The persistent record of one cash box, stored in the "Rororoduz_Hopper"
// context and carried whole in the service's events; and that context's image.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct RororoduzContent {
    std::int32_t type = 0;
    std::int32_t count = 0;
};

struct RororoduzHopperInfo {
    static constexpr std::size_t kContents = 100;
    static constexpr std::size_t kDenominations = 16;

    std::int32_t boxId = 0;
    std::uint32_t serialNumber = 0;
    std::int32_t itemKind = 0;  // 1 coins, 2 banknotes, 0 none
    std::int32_t itemType = 0;
    std::int32_t itemNumber = 0;
    std::int32_t unitValue = 0;
    std::int32_t reportAmount = 0;
    RororoduzContent contents[kContents];
    std::int32_t contentCount = 0;
    std::int32_t vault = 0;
    std::uint8_t autoExtraction = 0;
    std::uint8_t filler1[3] = {};
    std::int32_t totalAmount = 0;
    std::uint8_t autoInsertion = 0;
    std::uint8_t filler2[3] = {};
    std::int32_t denominationCounts[kDenominations] = {};
};

#pragma pack(pop)

static_assert(sizeof(RororoduzHopperInfo) == 912);
static_assert(offsetof(RororoduzHopperInfo, contents) == 28);
static_assert(offsetof(RororoduzHopperInfo, contentCount) == 828);
static_assert(offsetof(RororoduzHopperInfo, autoExtraction) == 836);
static_assert(offsetof(RororoduzHopperInfo, totalAmount) == 840);
static_assert(offsetof(RororoduzHopperInfo, autoInsertion) == 844);
static_assert(offsetof(RororoduzHopperInfo, denominationCounts) == 848);

// The context image: the fifteen box records, then one extracted flag per box id.
struct RororoduzHopperContext {
    static constexpr std::size_t kBoxes = 15;
    RororoduzHopperInfo boxes[kBoxes];
    std::uint8_t boxExtracted[16] = {};
};
static_assert(sizeof(RororoduzHopperContext) == 13696);
static_assert(offsetof(RororoduzHopperContext, boxExtracted) == 13680);
