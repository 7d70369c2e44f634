/*
 * Turns the card's block map and an object list of fields into block reads, then decodes the
 * blocks that were read into FieldValue. Planning works out a physical block, its key block and
 * access bits and leaves them as a request in BlockStates; decoding later picks up pending blocks
 * whose read status has become 1. Resolving a block needs values from earlier rounds: the current
 * FAT for paired blocks, the application sector for relative ones, the history pointer for chained
 * ones. Reads therefore go in rounds, each decoded before the planning that depends on it.
 */
#include "TpDll/tpef/TpBlockMap.h"

#include <cstring>

#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kBlocks = kTpImageBlocks;
// Each sector spans four blocks here, so sector s starts at block 4 * s and the highest valid one,
// 15, starts at 60.
constexpr unsigned kSectors = 16;
constexpr unsigned kAccessRightError = 122;
constexpr unsigned kBadPhysicalFormat = 124;
constexpr unsigned kCantFindAsn = 125;
constexpr unsigned kFatError = 126;
constexpr unsigned kBlockReadError = 133;
// A failed read of this block makes decoding report kTpReadFail; a failed read of another pending
// block aborts.
constexpr std::uint8_t kToleratedBlock = 9;
constexpr std::uint8_t kHistoryRing = 16;
constexpr std::uint8_t kUsedKeyIndicators = 45;
constexpr std::uint8_t kFareProductType = 0;
constexpr std::uint8_t kFirstDirectoryEntry = 9;  // AID11 to AID17
constexpr std::uint8_t kLastDirectoryEntry = 15;
constexpr std::uint8_t kEquipmentType5 = 5;
constexpr std::uint8_t kTransactionRecordPointer = 71;
constexpr std::uint8_t kPointerToLastHistoryRecord = 148;
constexpr std::uint8_t kFatFields[] = {52, 56};    // the low words of FAT 1 and FAT 2
constexpr std::uint8_t kValueFields[] = {60, 61};  // the electronic value and its backup

// Key requirement by access-condition group and column: 0 key A, 1 key B, 2 never.
constexpr std::uint8_t kAccess[8][4] = {{0, 1, 1, 1}, {0, 2, 2, 1}, {0, 2, 2, 2}, {1, 1, 2, 2},
                                        {0, 1, 2, 2}, {1, 2, 2, 2}, {1, 1, 1, 1}, {2, 2, 2, 2}};

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

// Byte 0 of the map is the base, the first relative logical block. Two bytes follow per block: the
// first holds the relative mark (0x80) and the key value (low 7 bits), the second the chained mark
// (0x80) and the partner (low 7 bits). Logical block 3 thus uses bytes 7 and 8.
const std::uint8_t* Map() { return TP_CurrentBlockMap(); }
std::uint8_t Base() { return Map()[0]; }
bool Relative(std::uint8_t l) { return TP_BlockRelative(l); }
bool Chained(std::uint8_t l) { return TP_BlockChained(l); }
std::uint8_t Partner(std::uint8_t l) { return TP_BlockPartner(l); }

// The type sits in bits 12 to 15 of the identifier: 0x5123 gives 5.
std::uint8_t EquipmentType() { return static_cast<std::uint8_t>((Ctx().EquipmentId >> 12) & 0xF); }

const std::uint8_t* List() { return static_cast<const std::uint8_t*>(Area().ObjectList); }

// Relative descriptors count from the map's base. The sum is cut to 8 bits and not range-checked
// here, so planners pass it through CheckedBlock before using it as an index.
std::uint8_t LogicalOf(const TpDescriptor& d) {
    return static_cast<std::uint8_t>(d.Block() + (d.Relative() ? Base() : 0));
}

// The allocation bitmap of the current FAT: its LO and HI words, in memory order.
bool FatBit(unsigned n) {
    // Without a current FAT every bit reads as 0, which would look like "use the first copy";
    // TP_ResolveBlock therefore tests HasFat before it asks.
    const std::uint8_t fat = Area().CurrentFat;
    if (fat != 1 && fat != 2) return false;
    const std::int32_t lo = Ctx().FieldValue[fat == 1 ? 52 : 56];
    const std::int32_t hi = Ctx().FieldValue[fat == 1 ? 53 : 57];
    std::uint8_t bytes[8];
    std::memcpy(bytes, &lo, 4);
    std::memcpy(bytes + 4, &hi, 4);
    // Bits run from the high end of each byte: block 10 is byte 1, shift 5, mask 0x20. The LO word
    // covers blocks 0 to 31 and the HI word 32 to 63.
    return n < 64 && ((bytes[n / 8] >> (7 - n % 8)) & 1u) != 0;
}

bool HasFat() { return Area().CurrentFat == 1 || Area().CurrentFat == 2; }

// The 1 in the second map byte marks the logical block as planned, which is how
// TP_PlanObjectListReads avoids requesting it again for the next field in the same block.
void MapAndRequest(std::uint8_t physical, std::uint8_t logical, std::uint8_t key, std::uint8_t access) {
    Area().LogicalMap[logical][0] = physical;
    Area().LogicalMap[logical][1] = 1;
    TP_RequestBlockRead(physical, logical, key, access);
}

// Requests `physical` as `logical` with the read access of block `accessOf`, unless it is read already.
void Request(std::uint8_t physical, std::uint8_t logical, std::uint8_t accessOf) {
    // A block that is already read keeps its state, and LogicalMap is left untouched for it as
    // well.
    if (Ctx().BlockStates[physical].ReadStatus == 1) return;
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    TP_ComputeAccess(accessOf, TP_ACCESS_READ, &key, &access);
    MapAndRequest(physical, logical, key, access);
}

std::uint8_t CheckedBlock(unsigned block) {
    if (block >= kBlocks) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    return static_cast<std::uint8_t>(block);
}

bool Listed(std::uint8_t field) { return Area().EntryOfField[field] != kTpNoEntry; }

// The field must be in the list: check Listed first, as kTpNoEntry is not a usable entry index.
TpDescriptor DescriptorOf(std::uint8_t field) {
    return TpDescriptor{TP_ObjectEntryDescriptor(List(), Area().EntryOfField[field])};
}

// Declares a block whose content is in the image as read, decodes it as `logical`, and tells whether it decoded.
bool DecodeHeld(std::uint8_t physical, std::uint8_t logical) {
    BlockState& state = Ctx().BlockStates[physical];
    state.ReadRequest = 0;
    state.LogicalBlock = logical;
    state.DecodePending = 1;
    state.ReadStatus = 1;
    return TP_DecodeReadBlocks() == kTpReadOk;
}

}  // namespace

const std::uint8_t* TP_CurrentBlockMap() {
    const std::uint8_t* map = TP_BlockMapOf(Ctx().CardType, Area().BlockMapVersion);
    if (map == nullptr) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    return map;
}
// These three accessors index the map without a range check, so the logical number must already be
// below kBlocks.
bool TP_BlockRelative(std::uint8_t logical) { return (TP_CurrentBlockMap()[1 + 2 * logical] & 0x80) != 0; }
bool TP_BlockChained(std::uint8_t logical) { return (TP_CurrentBlockMap()[2 + 2 * logical] & 0x80) != 0; }
std::uint8_t TP_BlockPartner(std::uint8_t logical) { return TP_CurrentBlockMap()[2 + 2 * logical] & 0x7F; }

void TP_RequestBlockRead(std::uint8_t physical, std::uint8_t logical, std::uint8_t keyBlock, std::uint8_t access) {
    BlockState& state = Ctx().BlockStates[CheckedBlock(physical)];
    state.ReadRequest = 1;
    state.DecodePending = 1;
    state.LogicalBlock = logical;
    state.KeyBlock = keyBlock;
    state.Access = access;
}

// The map's key value selects an access group in bits 4 to 6, and the group and operation select
// the key in kAccess. A key value of 0x12 is group 1: key A for column 0, while column 1 is
// "never" and refuses. Either output may be null, and with both null nothing is checked.
std::uint8_t TP_ComputeAccess(std::uint8_t physical, std::uint8_t type, std::uint8_t* keyBlock, std::uint8_t* access) {
    if (keyBlock == nullptr && access == nullptr) return 1;
    std::uint8_t key = static_cast<std::uint8_t>(Map()[1 + 2 * CheckedBlock(physical)] & 0x7F);
    std::uint8_t bits = 0x80;
    const unsigned group = (key >> 4) & 0x7;
    // Equipment type 5 may only read; writes and the operations above them are refused before the
    // table is consulted.
    if (type > TP_ACCESS_RESTORE || (type >= TP_ACCESS_WRITE && EquipmentType() == kEquipmentType5)) {
        TP_Refuse(kAccessRightError, kTpAbort);
    }
    // Decrement and the operations after it share the last column.
    const std::uint8_t need = kAccess[group][type < TP_ACCESS_DECREMENT ? type : 3];
    if (need == 2) TP_Refuse(kAccessRightError, kTpAbort);
    // Bit 0x40 asks for key B. Equipment type 5 does not set it, even where the table names key B.
    if (need == 1 && EquipmentType() != kEquipmentType5) bits |= 0x40;
    const auto indicators = static_cast<std::uint32_t>(Ctx().FieldValue[kUsedKeyIndicators]);
    if (physical <= 6 || (indicators & 0x10) != 0) bits |= 0x20;
    // Bits 2 and 3 of the indicators become the two lowest access bits. With indicators 0x1C and
    // key A the result is 0x80 + 0x20 + 3 = 0xA3.
    bits |= static_cast<std::uint8_t>((indicators >> 2) & 0x3);
    if (keyBlock != nullptr) *keyBlock = key;
    if (access != nullptr) *access = bits;
    return 1;
}

std::uint8_t TP_RelativeIndex(std::uint8_t logical) {
    if (logical < Base()) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    return static_cast<std::uint8_t>(logical - Base());
}

std::uint8_t TP_AbsoluteBlock(std::uint8_t index) { return static_cast<std::uint8_t>(index + Base()); }

// Picks the physical block by the map's marks: sector offset for relative blocks, pointer for
// chained ones, FAT bit where a block has a different partner, otherwise the block itself. The
// access is that of the physical block found.
std::uint8_t TP_ResolveBlock(std::uint8_t logical, std::uint8_t* keyBlock, std::uint8_t* access) {
    CheckedBlock(logical);
    const std::uint8_t partner = Partner(logical);
    std::uint8_t physical = logical;
    if (Relative(logical)) {
        const std::uint8_t sector = Area().ApplicationSector;
        if (sector >= kSectors) TP_Refuse(kCantFindAsn, kTpAbort);
        const std::uint8_t index = TP_RelativeIndex(logical);
        // A relative chained block comes back unresolved, and the key and access outputs keep what
        // the caller put there.
        if (Chained(logical)) return logical;
        if (partner == index) {
            physical = CheckedBlock(index + 4u * sector);
        } else {
            if (!HasFat()) TP_Refuse(kBadPhysicalFormat, kTpAbort);
            // The FAT bit is looked up at the absolute position, but the partner is an index
            // within the application. With sector 5, index 1 and partner 2, bit 21 clear gives
            // block 21 and bit 21 set gives block 22.
            physical = CheckedBlock((FatBit(index + 4u * sector) ? partner : index) + 4u * sector);
        }
    } else if (Chained(logical)) {
        std::uint8_t field = 0;
        std::uint8_t block = 0;
        if (!TP_FindHistoryPointerField(logical, field) ||
            !TP_FollowBlockChain(logical, static_cast<unsigned>(Ctx().FieldValue[field]), block)) {
            TP_Refuse(kBadPhysicalFormat, kTpAbort);
        }
        physical = block;
    } else if (partner != logical) {
        if (partner == 0) TP_Refuse(kBadPhysicalFormat, kTpAbort);  // unmapped
        if (!HasFat()) TP_Refuse(kFatError, kTpAbort);
        physical = FatBit(logical) ? partner : logical;
    }
    TP_ComputeAccess(physical, TP_ACCESS_READ, keyBlock, access);
    return physical;
}

// Chooses the pointer field by the fare product's family, the little-endian number in the record's
// first two bytes; 0x6D 0x00 is 109 and gives field 148. An unknown product counts as family 0 and
// uses field 71. Failures refuse, so a return is always true.
bool TP_FindHistoryPointerField(std::uint8_t logical, std::uint8_t& field) {
    if (logical != kHistoryRing) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const std::uint8_t* record = TP_FareProductRecord(Ctx().TPCtxOut_FareProductType);
    const unsigned family = record != nullptr ? static_cast<unsigned>(record[0] | (record[1] << 8)) : 0;
    field = family == 104 || family == 109 || family == 115 ? 148 : 71;
    if (Area().EntryOfField[field] == kTpNoEntry) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    return true;
}

// Takes `count` steps along the partner links, moving to higher block numbers only. For a chain
// 16, 17, 18, 20 that links back to 16, count 3 gives 20 and count 4 gives false, since the link
// back is not followed. A negative pointer turned unsigned also runs out and gives false.
bool TP_FollowBlockChain(std::uint8_t start, unsigned count, std::uint8_t& block) {
    if (start >= kBlocks || !Chained(start)) return false;
    if (count == 0) {
        block = start;
        return true;
    }
    std::uint8_t expected = Partner(start);
    unsigned counted = 0;
    for (unsigned b = start + 1u; b < kBlocks; ++b) {
        if (!Chained(static_cast<std::uint8_t>(b)) || b != expected) continue;
        if (++counted == count) {
            block = static_cast<std::uint8_t>(b);
            return true;
        }
        expected = Partner(static_cast<std::uint8_t>(b));
    }
    return false;
}

// The reverse of TP_FollowBlockChain: walks down from the block and counts the links leading to
// it. In the chain 16, 17, 18, 20, block 20 has position 3 and block 16 position 0.
void TP_ChainPosition(std::uint8_t block, unsigned& count) {
    count = 0;
    std::uint8_t reached = block;
    for (int b = block - 1; b >= 0; --b) {
        if (Partner(static_cast<std::uint8_t>(b)) == reached) {
            ++count;
            reached = static_cast<std::uint8_t>(b);
        }
    }
}

void TP_ChainPartner(std::uint8_t block, std::uint8_t& partner) { partner = Chained(block) ? Partner(block) : 0; }

// Searches the whole map, so the start of a ring yields the block that links back to it. The
// lowest match wins, and 0 also means that no block links here.
void TP_ChainPredecessor(std::uint8_t block, std::uint8_t& predecessor) {
    predecessor = 0;
    for (unsigned b = 0; b < kBlocks; ++b) {
        if (Partner(static_cast<std::uint8_t>(b)) == block) {
            predecessor = static_cast<std::uint8_t>(b);
            return;
        }
    }
}

// The start counts as 1 whether or not it is chained.
void TP_ChainLength(std::uint8_t start, unsigned& count) {
    count = 1;
    std::uint8_t expected = Partner(start);
    for (unsigned b = start + 1u; b < kBlocks; ++b) {
        if (Chained(static_cast<std::uint8_t>(b)) && b == expected) {
            ++count;
            expected = Partner(static_cast<std::uint8_t>(b));
        }
    }
}

// Requests each block that the list needs once and returns the number of new requests. The FAT,
// sector and history pointer must be decoded beforehand wherever the list has blocks that depend
// on them.
std::uint16_t TP_PlanObjectListReads() {
    std::memset(Area().LogicalMap, 0, sizeof Area().LogicalMap);
    const std::uint8_t* list = List();
    if (list == nullptr) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    std::uint16_t requests = 0;
    for (unsigned e = 0; e < TP_ObjectListCount(list); ++e) {
        const TpDescriptor d{TP_ObjectEntryDescriptor(list, e)};
        if (d.NoRead()) continue;
        const std::uint8_t logical = CheckedBlock(LogicalOf(d));
        if (Area().LogicalMap[logical][1] != 0) continue;
        std::uint8_t key = 0;
        std::uint8_t access = 0;
        const std::uint8_t physical = TP_ResolveBlock(logical, &key, &access);
        if (Ctx().BlockStates[physical].ReadStatus == 1) continue;
        MapAndRequest(physical, logical, key, access);
        ++requests;
    }
    return requests;
}

bool TP_PlanHistoryPointerRead() {
    if (List() == nullptr) return false;
    // The choice goes by which field is listed, not by the fare product's family as in
    // TP_FindHistoryPointerField.
    std::uint8_t field = kTransactionRecordPointer;
    if (!Listed(field)) field = kPointerToLastHistoryRecord;
    if (!Listed(field)) return false;
    const TpDescriptor d = DescriptorOf(field);
    if (d.NoRead()) return true;
    const std::uint8_t logical = CheckedBlock(LogicalOf(d));
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    const std::uint8_t physical = TP_ResolveBlock(logical, &key, &access);
    if (Ctx().BlockStates[physical].ReadStatus != 1) MapAndRequest(physical, logical, key, access);
    return true;
}

// Requests the blocks at their own numbers instead of resolving them, because resolving a paired
// block needs the current FAT, which these reads supply. Value fields without a FAT field are
// refused.
void TP_PlanFatReads() {
    if (List() == nullptr) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const bool fat = Listed(kFatFields[0]) || Listed(kFatFields[1]);
    const bool value = Listed(kValueFields[0]) || Listed(kValueFields[1]);
    if (value && !fat) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    for (std::uint8_t field : {kFatFields[0], kFatFields[1], kValueFields[0], kValueFields[1]}) {
        if (!Listed(field)) continue;
        const std::uint8_t block = CheckedBlock(LogicalOf(DescriptorOf(field)));
        Request(block, block, block);
    }
}

// Finds the application's sector in the directory and requests its fare product block. The first
// entry with the operator code wins: 0x1205 holds code 0x12 and sector 5.
void TP_PlanApplicationRead() {
    const std::uint8_t code = Ctx().ApplicationOperatorCode;
    bool found = false;
    for (std::uint8_t field = kFirstDirectoryEntry; field <= kLastDirectoryEntry && !found; ++field) {
        const auto entry = static_cast<std::uint32_t>(Ctx().FieldValue[field]);
        if (((entry >> 8) & 0xFF) != code) continue;
        found = true;
        Area().ApplicationSector = static_cast<std::uint8_t>(entry & 0xFF);
    }
    // The sector comes from the card: one off the 64-block image is refused.
    if (!found || Area().ApplicationSector >= kSectors) TP_Refuse(kCantFindAsn, kTpAbort);
    const std::uint8_t entry = Area().EntryOfField[kFareProductType];
    if (entry == kTpNoEntry) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const TpDescriptor d{TP_ObjectEntryDescriptor(List(), entry)};
    if (!d.Relative()) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const std::uint8_t physical = CheckedBlock(d.Block() + 4u * Area().ApplicationSector);
    const std::uint8_t logical = CheckedBlock(Base() + d.Block());
    // The access comes from the map entry of the logical block, unlike TP_ResolveBlock, which uses
    // the physical one.
    Request(physical, logical, logical);
}

// For an application block whose content is already in the image: the sector's first block is
// declared read under the base number, so the next decode fills the fields of relative block 0.
void TP_MarkApplicationBlockRead() {
    if (Area().ApplicationSector >= kSectors) TP_Refuse(kCantFindAsn, kTpAbort);
    BlockState& state = Ctx().BlockStates[4u * Area().ApplicationSector];
    state.ReadRequest = 0;
    state.LogicalBlock = Base();
    state.DecodePending = 1;
    state.ReadStatus = 1;
}

void TP_PlanChainReads(std::uint8_t start) {
    CheckedBlock(start);
    std::uint8_t expected = start;
    for (unsigned b = start; b < kBlocks; ++b) {
        if (b != expected) continue;
        // Every record is requested under the start's logical number, because the object list
        // describes the record layout once. Access is still worked out per block.
        Request(static_cast<std::uint8_t>(b), start, static_cast<std::uint8_t>(b));
        expected = Partner(static_cast<std::uint8_t>(b));
        // A link that does not lead upwards closes the ring or points to the block itself, so the
        // walk ends.
        if (expected <= b) break;
    }
}

void TP_PlanBlockRead(std::uint8_t block) { Request(CheckedBlock(block), block, block); }

// Blocks are decoded in ascending order. Where several carry the same logical number they fill the
// same fields, and the highest block's values remain.
std::uint16_t TP_DecodeReadBlocks() {
    std::uint16_t result = kTpReadOk;
    const std::uint8_t* list = List();
    for (unsigned b = 0; b < kBlocks; ++b) {
        BlockState& state = Ctx().BlockStates[b];
        if (state.DecodePending != 1) continue;
        if (state.ReadStatus == 2) {
            if (b != kToleratedBlock) TP_Refuse(kBlockReadError, kTpAbort);
            result = kTpReadFail;
            // The failed block stays pending, so later calls report kTpReadFail again until its
            // state changes.
            continue;
        }
        // Requested but not yet read: it stays pending for a later call.
        if (state.ReadStatus != 1) continue;
        for (unsigned e = 0; list != nullptr && e < TP_ObjectListCount(list); ++e) {
            const TpDescriptor d{TP_ObjectEntryDescriptor(list, e)};
            if (LogicalOf(d) != state.LogicalBlock) continue;
            const std::uint8_t field = TP_ObjectEntryField(list, e);
            // Guards the FieldValue array against field numbers beyond its end.
            if (field < kTpFieldCount) {
                Ctx().FieldValue[field] = static_cast<std::int32_t>(
                    TP_DecodeFieldAt(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(e)));
            }
        }
        state.LogicalBlock = 0;
        state.DecodePending = 0;
    }
    return result;
}

// Decodes the record that the pointer names and makes it the starting point for stepping back. The
// ring's blocks must already be in the read image. A pointer off the chain or an empty record
// leaves both history blocks at 0, meaning no record.
void TP_DecodeHistoryRecord(std::uint8_t ring) {
    Area().CurrentHistoryBlock = 0;
    Area().FirstHistoryBlock = 0;
    std::uint8_t field = 0;
    std::uint8_t block = 0;
    if (!TP_FindHistoryPointerField(ring, field) ||
        !TP_FollowBlockChain(ring, static_cast<std::uint32_t>(Ctx().FieldValue[field]), block) ||
        TP_IsBlockEmpty(block)) {
        return;
    }
    if (DecodeHeld(block, ring)) {
        Area().CurrentHistoryBlock = block;
        Area().FirstHistoryBlock = block;
    }
}

// Steps one record back from the current one, so TP_DecodeHistoryRecord has to run first. In a
// ring 16, 17, 18, 20 started at 17, calls give 16, 20 and 18, then stop because 17 is the first
// block again. When nothing is decoded, the current block does not move.
void TP_DecodePreviousHistoryRecord(std::uint8_t ring) {
    if (Area().CurrentHistoryBlock == 0) return;
    std::uint8_t previous = 0;
    TP_ChainPredecessor(Area().CurrentHistoryBlock, previous);
    if (previous == Area().FirstHistoryBlock || !Chained(previous) || TP_IsBlockEmpty(previous)) return;
    if (DecodeHeld(previous, ring)) Area().CurrentHistoryBlock = previous;
}

bool TP_IsValueBlock(std::uint8_t block) {
    const TpBlock& s = Ctx().ReadImage[CheckedBlock(block)];
    for (unsigned i = 0; i < 4; ++i) {
        // Bytes 0 to 3 must recur at 8 to 11 and appear inverted at 4 to 7: 05 00 00 00, FA FF FF
        // FF, 05 00 00 00. The cast is needed because ~ works on int and would never equal a byte.
        if (s[i] != s[8 + i] || s[i] != static_cast<std::uint8_t>(~s[4 + i])) return false;
    }
    return s[12] == static_cast<std::uint8_t>(~s[13]) && s[14] == static_cast<std::uint8_t>(~s[15]);
}

bool TP_IsBlockEmpty(std::uint8_t block) {
    const TpBlock& s = Ctx().ReadImage[CheckedBlock(block)];
    for (std::uint8_t byte : s) {
        if (byte != 0) return false;
    }
    return true;
}
