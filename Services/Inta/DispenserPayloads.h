#pragma once
// Fixed layouts of the data blocks the dispenser libraries send with their
// events, and of the hopper record the dispenser service posts. A dispenser
// driver library built apart builds these records byte for byte as declared
// here: sizes, offsets and order never change. The hopper pointer is a native
// pointer, only compared.
#include <cstddef>
#include <cstdint>

#include "Services/Inta/DispenserCodes.h"

class ICmdHopper;

namespace dispenser {

struct HopperPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// Hopper insertion or extraction (EXEC_LOCK with event 2002 or 2001): a
// value, the number of pairs and the pairs, and the hopper concerned.
constexpr std::size_t kReportPairCapacity = 16;
struct HopperMovementReport {
    std::uint32_t value = 0;
    std::uint32_t pairCount = 0;  // pairs used, at most kReportPairCapacity
    HopperPair pairs[kReportPairCapacity] = {};
    ICmdHopper* hopper = nullptr;
};
static_assert(sizeof(HopperMovementReport) == 144);

// Put-into-service record (EXEC_HP_PUTINTOSERVICE).
struct PutIntoServiceRecord {
    std::uint32_t hopperId = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t quantity = 0;
    std::uint32_t reserved2 = 0;
};
static_assert(sizeof(PutIntoServiceRecord) == 16);

// One block of a block read: the track, 4 bytes, the data.
struct BlockRecord {
    std::int32_t track = 0;
    std::uint32_t reserved = 0;
    std::uint8_t data[kBlockSize] = {};
};
static_assert(sizeof(BlockRecord) == 264);

// Block read report (completion EXEC_PRW_READBLOCK of the ticket
// dispensers): up to three blocks; the first present one is the answer.
constexpr std::size_t kReportBlocks = 3;
struct BlockReadReport {
    std::uint32_t present[kReportBlocks] = {};
    std::uint32_t reserved = 0;
    BlockRecord blocks[kReportBlocks] = {};
};
static_assert(sizeof(BlockReadReport) == 808);

// The record of a hopper insertion or extraction, posted as tag 23.
constexpr std::size_t kHopperRecordPairs = 10;
#pragma pack(push, 1)
struct DispenserHopperRecord {
    HopperPair pairs[kHopperRecordPairs] = {};  // bytes 0 to 79
    std::uint32_t hopperIndex = 0;              // 1 for the second hopper
    std::uint32_t extractionValue = 0;          // the report's value, extractions only
    std::uint32_t pairCount = 0;                // 0 to 10
    std::uint8_t reserved[8] = {};
};
#pragma pack(pop)
static_assert(sizeof(DispenserHopperRecord) == 100);
static_assert(offsetof(DispenserHopperRecord, hopperIndex) == 80);
static_assert(offsetof(DispenserHopperRecord, extractionValue) == 84);
static_assert(offsetof(DispenserHopperRecord, pairCount) == 88);

}  // namespace dispenser
