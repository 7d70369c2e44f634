/*
 * Plans the block writes that bring modified fields onto the card, and compares or undoes the last
 * transaction with the help of a snapshot. The plan is kept in shared state: bytes in WriteImage,
 * pass, kind and access in BlockStates, and the chosen target blocks in LogicalMap.
 * TP_PrepareCardWrite runs the steps in their required order: switch to the other FAT copy, choose
 * targets and encode fields, then finish that copy with its sequence number and checksum. Paired
 * blocks are written to the half not in use, so the old data and the old FAT still agree until the
 * new FAT is written. A request that cannot be planned is mostly refused with kTpAbort.
 */
#include "TpDll/tpef/TpWritePipeline.h"

#include <cstring>

#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kBadPhysicalFormat = 124;
constexpr unsigned kFatError = 126;
constexpr std::uint8_t kMainValue = 60;
constexpr std::uint8_t kBackupValue = 61;
constexpr std::uint8_t kFat1Sequence = 54;
constexpr std::int32_t kUp = 2;
constexpr std::int32_t kDown = 3;
constexpr std::uint16_t kEveryRead = 25;
constexpr std::uint8_t kSerialNumber = 1;
// The snapshot holds the read image, the write image and the block states end to end. These
// offsets must follow the order in which TP_TakeSnapshot copies them.
constexpr std::size_t kSnapshotWrite = sizeof(TpgContext::ReadImage);
constexpr std::size_t kSnapshotStates = kSnapshotWrite + sizeof(TpgContext::WriteImage);

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }
const std::uint8_t* List() { return static_cast<const std::uint8_t*>(Area().ObjectList); }
const std::uint8_t* Map() { return TP_CurrentBlockMap(); }
bool Relative(std::uint8_t l) { return TP_BlockRelative(l); }
bool Chained(std::uint8_t l) { return TP_BlockChained(l); }
std::uint8_t Partner(std::uint8_t l) { return TP_BlockPartner(l); }

// A FAT copy takes four fields in a row, 52 to 55 or 56 to 59: two bitmap words, the sequence
// number, and the checksum in the low byte of the last.
std::uint8_t FirstField(std::uint8_t n) { return n == 1 ? 52 : 56; }

bool Listed(std::uint8_t field) { return Area().EntryOfField[field] != kTpNoEntry; }

// The field must be listed, as its entry number is used unchecked.
TpDescriptor DescriptorOf(std::uint8_t field) {
    return TpDescriptor{TP_ObjectEntryDescriptor(List(), Area().EntryOfField[field])};
}

std::uint8_t LogicalOf(const TpDescriptor& d) {
    return static_cast<std::uint8_t>(d.Block() + (d.Relative() ? Map()[0] : 0));
}

// Gives the logical block, before a FAT or chain picks the physical one. The range check lets
// callers index the images with the result.
std::uint8_t BlockOf(std::uint8_t field) {
    if (!Listed(field)) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const std::uint8_t block = LogicalOf(DescriptorOf(field));
    if (block >= kTpImageBlocks) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    return block;
}

// The second byte is a separate flag because physical block 0 is a possible target and could not
// be told from an empty entry.
bool Mapped(std::uint8_t logical) { return Area().LogicalMap[logical][1] != 0; }
void MapTo(std::uint8_t logical, std::uint8_t physical) {
    Area().LogicalMap[logical][0] = physical;
    Area().LogicalMap[logical][1] = 1;
}

// The bitmap of the current FAT, in the FieldValue slots of its low and high words.
std::uint8_t* CurrentBitmap() {
    const std::uint8_t fat = Area().CurrentFat;
    if (fat != 1 && fat != 2) TP_Refuse(kFatError, kTpAbort);
    // The two 32-bit slots are used as one run of bytes in memory order, so a bit set here is
    // encoded later with the FAT fields.
    return reinterpret_cast<std::uint8_t*>(&Ctx().FieldValue[FirstField(fat)]);
}
// Bits run from the top of each byte: block 10 is in byte 1, shifted right by 5.
bool Bit(const std::uint8_t* bitmap, unsigned n) { return ((bitmap[n / 8] >> (7 - n % 8)) & 1u) != 0; }
void SetBit(std::uint8_t* bitmap, unsigned n, bool on) {
    TP_SetBitmapBit(bitmap, static_cast<std::uint8_t>(n), on ? 1 : 0);
}

// Starting from the bytes read keeps the parts of the block that no field encodes afterwards.
void FillFrom(std::uint8_t target, std::uint8_t source) {
    std::memcpy(Ctx().WriteImage[target], Ctx().ReadImage[source], kTpBlockBytes);
}

void Access(std::uint8_t block, std::uint8_t type, std::uint8_t& key, std::uint8_t& access) {
    TP_ComputeAccess(block, type, &key, &access);
}

// The sequence number of FAT copy n within its field's width; copy 2 is newer when
// it is ahead modulo that width, so that the newest stays the newest after a wrap.
bool SecondIsNewer() {
    const std::uint32_t s1 = static_cast<std::uint32_t>(Ctx().FieldValue[kFat1Sequence]);
    const std::uint32_t s2 = static_cast<std::uint32_t>(Ctx().FieldValue[kFat1Sequence + 4]);
    const unsigned width = Listed(kFat1Sequence) ? DescriptorOf(kFat1Sequence).Length() : 32;
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    // With a width of 8, copy 1 at 255 and copy 2 at 0 give 1, so copy 2 is newer; the reverse
    // gives 255, above 127, so it is not. Equal numbers leave copy 1 as the newest.
    const std::uint32_t ahead = (s2 - s1) & mask;
    return ahead != 0 && ahead <= (mask >> 1);
}

const std::uint8_t* SnapshotRead(std::uint8_t block) { return Ctx().Snapshot + kTpBlockBytes * block; }
const std::uint8_t* SnapshotWrite(std::uint8_t block) {
    return Ctx().Snapshot + kSnapshotWrite + kTpBlockBytes * block;
}
BlockState SnapshotState(std::uint8_t block) {
    BlockState state{};
    std::memcpy(&state, Ctx().Snapshot + kSnapshotStates + sizeof(BlockState) * block, sizeof state);
    return state;
}
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

// The physical block of `logical` as the copy of the FAT that is not current names it.
std::uint8_t ResolveWithOtherFat(std::uint8_t logical) {
    const std::uint8_t current = Area().CurrentFat;
    // The current copy is switched for this one call and put back, so callers see no change. It
    // has to be 1 or 2, or TP_OtherFat refuses.
    Area().CurrentFat = TP_OtherFat(current);
    const std::uint8_t physical = TP_ResolveBlock(logical, nullptr, nullptr);
    Area().CurrentFat = current;
    return physical;
}

void PlainWrite(std::uint8_t block, std::int32_t pass) {
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    Access(block, TP_ACCESS_WRITE, key, access);
    TP_RequestBlockWrite(block, false, 0, key, access);
    // Set after the request, which puts in a pass of its own.
    Ctx().BlockStates[block].WriteOrder = pass;
}

}  // namespace

bool TP_FatValid(std::uint8_t n) {
    if ((n != 1 && n != 2) || !Listed(FirstField(n))) return false;
    const TpBlock& block = Ctx().ReadImage[BlockOf(FirstField(n))];
    const std::uint8_t sum = TP_Lrc(block, 15);
    bool empty = true;
    for (std::uint8_t byte : block) empty = empty && byte == 0;
    // An all-zero block is turned down whatever its checksum says. The fields must have been
    // decoded from this same read image, since the sum comes from the image and the expected value
    // from FieldValue.
    return !empty && sum == (static_cast<std::uint32_t>(Ctx().FieldValue[FirstField(n) + 3]) & 0xFF);
}

bool TP_BothFatsValid() { return TP_FatValid(1) && TP_FatValid(2); }

std::uint8_t TP_OtherFat(std::uint8_t n) {
    if (n != 1 && n != 2) TP_Refuse(kFatError, kTpAbort);
    return n == 1 ? 2 : 1;
}

// With preferNewest the older copy is the fallback, and finding none valid is a refusal. Without
// it the older copy is tried first, and finding none returns false and leaves CurrentFat as it
// was.
bool TP_SelectFat(bool preferNewest) {
    const std::uint8_t newest = SecondIsNewer() ? 2 : 1;
    const std::uint8_t other = newest == 1 ? 2 : 1;
    const std::uint8_t first = preferNewest ? newest : other;
    const std::uint8_t second = preferNewest ? other : newest;
    if (TP_FatValid(first)) {
        Area().CurrentFat = first;
    } else if (TP_FatValid(second)) {
        Area().CurrentFat = second;
    } else {
        if (preferNewest) TP_Refuse(kFatError, kTpAbort);
        return false;
    }
    return true;
}

// Spoils a copy on purpose, so that TP_FatValid fails on it after the write. The other three
// fields go back from FieldValue; while they hold what was read, the right checksum is unchanged
// and the one written is one less, for example 0x59 for 0x5A, or 0xFF for 0.
void TP_WriteFatCopy(std::uint8_t n, std::int32_t pass) {
    if (n != 1 && n != 2) TP_Refuse(kFatError, kTpAbort);
    const std::uint8_t block = BlockOf(FirstField(n));
    const std::uint8_t wrong = static_cast<std::uint8_t>(TP_Lrc(Ctx().ReadImage[block], 15) - 1);
    Ctx().FieldValue[FirstField(n) + 3] =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(Ctx().FieldValue[FirstField(n) + 3]) & ~0xFFu) | wrong);
    FillFrom(block, block);
    for (std::uint8_t f = FirstField(n); f < FirstField(n) + 4; ++f) {
        TP_EncodeFieldAt(block, Area().EntryOfField[f], static_cast<std::uint32_t>(Ctx().FieldValue[f]));
    }
    PlainWrite(block, pass);
    Ctx().BlockStates[block].ReadStatus = 0;
}

void TP_InvalidateOtherFat() { TP_WriteFatCopy(TP_OtherFat(Area().CurrentFat), 1); }

void TP_SelectFatAndInvalidateOther(bool preferNewest, std::int32_t pass) {
    // The selection comes first because the copy to spoil is the one that CurrentFat does not
    // name.
    TP_SelectFat(preferNewest);
    TP_WriteFatCopy(TP_OtherFat(Area().CurrentFat), pass);
}

void TP_RequestBlockWrite(std::uint8_t block, bool valueBlock, std::int32_t kind, std::uint8_t keyBlock,
                          std::uint8_t access) {
    BlockState& state = Ctx().BlockStates[block];
    state.WriteOrder = 1;
    // Other writes get pass 1. On an Ultralight card with a FAT, one block of the FAT pair gets
    // pass 4 instead, chosen by the current copy.
    if (Ctx().CardType == kTpCardUltralight && Listed(kFat1Sequence)) {
        const std::uint8_t f = BlockOf(kFat1Sequence);
        const std::uint8_t g = Partner(f);
        const std::uint8_t commit = f != g && Area().CurrentFat != 1 ? f : g;
        if (block == commit) state.WriteOrder = 4;
    }
    // The kind counts for value blocks alone: 2 becomes write kind 1, 3 becomes 2, and anything
    // else is a plain write, 0.
    state.WriteKind = !valueBlock ? 0 : (kind == kUp ? 1 : (kind == kDown ? 2 : 0));
    state.KeyBlock = keyBlock;
    state.Access = access;
}

// Write kind 3 takes its content from the source block named in the state, so no bytes are put
// into WriteImage here. The pass is the caller's and is stored as given.
void TP_RequestBlockCopy(std::uint8_t source, std::uint8_t target, std::int32_t pass, std::uint8_t keyBlock,
                         std::uint8_t access) {
    BlockState& state = Ctx().BlockStates[target];
    state.WriteKind = 3;
    state.CopySource = source;
    state.WriteOrder = pass;
    state.ReadStatus = 0;
    state.KeyBlock = keyBlock;
    state.Access = access;
}

void TP_DetectFatAndValueChange(bool& valueChanged, bool& hasFat) {
    hasFat = Listed(52) || Listed(56);
    auto changed = [](std::uint8_t field) {
        return Listed(field) && Area().EntryState[Area().EntryOfField[field]].ModificationKind != 0;
    };
    valueChanged = changed(kMainValue) || changed(kBackupValue);
}

// Must run before other blocks are planned, as it makes the other FAT copy current. For a value
// change the passes are 1 for the main value, 2 for the FAT and 3 for the backup. If the other
// copy was invalid beforehand, a break before pass 2 completes leaves one valid FAT and the old
// backup; a break after it leaves two valid FATs and the new main value. TP_CheckElectronicValue
// decides by this difference.
void TP_PlanFatAndValueWrites() {
    bool valueChanged = false;
    bool hasFat = false;
    TP_DetectFatAndValueChange(valueChanged, hasFat);
    if (valueChanged && !hasFat) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    if (hasFat) {
        const std::uint8_t current = Area().CurrentFat;
        const std::uint8_t other = TP_OtherFat(current);
        // Sixteen bytes are the four fields of a copy. The new copy thus starts with the old
        // bitmap and sequence number, and later bit changes and the new number leave the old copy
        // alone.
        std::memcpy(&Ctx().FieldValue[FirstField(other)], &Ctx().FieldValue[FirstField(current)], 16);
        Area().CurrentFat = other;
        const std::uint8_t block = BlockOf(FirstField(other));
        // Mapping the block to itself marks it as planned, so TP_EncodeModifiedFields does not
        // plan it again.
        MapTo(block, block);
        FillFrom(block, block);
        // Without a value change the FAT waits for pass 4, after the data blocks, which
        // PlanBlockWrite normally puts in pass 1.
        PlainWrite(block, valueChanged ? 2 : 4);
    }
    if (valueChanged) {
        const std::uint8_t main = BlockOf(kMainValue);
        const std::uint8_t backup = BlockOf(kBackupValue);
        const std::int32_t kind = Area().EntryState[Area().EntryOfField[kMainValue]].ModificationKind;
        std::uint8_t key = 0;
        std::uint8_t access = 0;
        MapTo(main, main);
        FillFrom(main, main);
        Access(main, kind == kUp ? TP_ACCESS_INCREMENT : TP_ACCESS_DECREMENT, key, access);
        TP_RequestBlockWrite(main, true, kind == kUp ? kUp : kDown, key, access);
        MapTo(backup, backup);
        Access(backup, TP_ACCESS_TRANSFER, key, access);
        // The backup is filled from the main block, which by pass 3 holds the new value.
        TP_RequestBlockCopy(main, backup, 3, key, access);
    }
}

// Chooses the physical block for a logical one and requests its write. Call it once for a block in
// a preparation: it flips bitmap bits and moves history pointers, so a second call would aim at
// the copy still in use. The unnamed argument has no effect.
std::uint8_t TP_PlanBlockWrite(std::uint8_t logical, std::uint8_t, bool valueBlock, std::int32_t kind) {
    if (logical >= kTpImageBlocks) TP_Refuse(kBadPhysicalFormat, kTpAbort);
    const std::uint8_t partner = Partner(logical);
    std::uint8_t target = logical;
    if (Relative(logical)) {
        if (Chained(logical)) TP_Refuse(kBadPhysicalFormat, kTpAbort);
        if (Area().ApplicationSector >= 16) TP_Refuse(125, kTpAbort);
        const std::uint8_t i = TP_RelativeIndex(logical);
        // Relative blocks are numbered within their sector of four: index 1 in sector 3 is block
        // 13.
        const unsigned a = i + 4u * Area().ApplicationSector;
        const unsigned b = partner + 4u * Area().ApplicationSector;
        if (a >= kTpImageBlocks || b >= kTpImageBlocks) TP_Refuse(kBadPhysicalFormat, kTpAbort);
        if (partner == i) {
            target = static_cast<std::uint8_t>(a);
            FillFrom(target, target);
        } else {
            // The write goes to the half not in use and the bits are turned to name it. If a is 13
            // and valid, its bit is clear: b becomes the target, bit 13 is set and the bit of b is
            // cleared.
            std::uint8_t* bitmap = CurrentBitmap();
            const bool aCurrent = !Bit(bitmap, a);  // bit a set: the valid copy is b
            target = static_cast<std::uint8_t>(aCurrent ? b : a);
            SetBit(bitmap, a, aCurrent);
            SetBit(bitmap, b, !aCurrent);
            FillFrom(target, static_cast<std::uint8_t>(aCurrent ? a : b));
        }
    } else if (Chained(logical)) {
        std::uint8_t field = 0;
        std::uint8_t current = 0;
        bool ok = TP_FindHistoryPointerField(logical, field) &&
                  TP_FollowBlockChain(logical, static_cast<unsigned>(Ctx().FieldValue[field]), current);
        unsigned position = 0;
        if (ok) {
            const std::uint8_t next = Partner(current);
            TP_ChainPosition(next, position);
            // The pointer moves to the block after the current one. It is an ordinary field, so it
            // is marked modified to be encoded along with the rest.
            Ctx().FieldValue[field] = static_cast<std::int32_t>(position);
            TP_MarkFieldModified(field);
            target = next;
        }
        // A history block is cleared instead of copied, so that the new record carries nothing
        // over from the one it replaces.
        std::memset(Ctx().WriteImage[target], 0, kTpBlockBytes);
    } else if (partner != logical) {
        if (partner == 0) TP_Refuse(kBadPhysicalFormat, kTpAbort);
        std::uint8_t* bitmap = CurrentBitmap();
        const bool partnerCurrent = Bit(bitmap, logical);
        // The same scheme for a pair outside the application sector: a set bit at the logical
        // block means its partner is valid, so the logical block itself is free to be written.
        target = partnerCurrent ? logical : partner;
        SetBit(bitmap, logical, !partnerCurrent);
        SetBit(bitmap, partner, partnerCurrent);
        FillFrom(target, partnerCurrent ? partner : logical);  // the copy that was valid
    } else {
        FillFrom(target, target);
    }
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    // Key and access are worked out for the chosen target, which may differ from the logical
    // block.
    Access(target, TP_ACCESS_WRITE, key, access);
    TP_RequestBlockWrite(target, valueBlock, kind, key, access);
    return target;
}

void TP_EncodeModifiedFields() {
    const std::uint8_t* list = List();
    const unsigned count = TP_ObjectListCount(list);
    auto plan = [&](unsigned e) {
        const TpDescriptor d{TP_ObjectEntryDescriptor(list, e)};
        const std::uint8_t logical = LogicalOf(d);
        if (logical >= kTpImageBlocks) TP_Refuse(kBadPhysicalFormat, kTpAbort);
        // Fields that share a block share one plan, which keeps its bitmap bits from being flipped
        // twice.
        if (!Mapped(logical)) {
            MapTo(logical, TP_PlanBlockWrite(logical, TP_ObjectEntryField(list, e), d.ValueField(),
                                             Area().EntryState[e].ModificationKind));
        }
        return logical;
    };
    // Planning is finished before encoding starts, because planning a history block changes its
    // pointer field. In a single loop, a pointer listed before that block would be encoded with
    // its old position.
    for (unsigned e = 0; e < count; ++e) {
        if (Area().EntryState[e].ModificationKind != 0) plan(e);
    }
    for (unsigned e = 0; e < count; ++e) {
        if (Area().EntryState[e].ModificationKind == 0) continue;
        // Planned again because the first loop may have marked a pointer field that it had already
        // passed; a block already mapped is left as it is.
        const std::uint8_t logical = plan(e);
        const std::uint8_t field = TP_ObjectEntryField(list, e);
        TP_EncodeFieldAt(Area().LogicalMap[logical][0], static_cast<std::uint8_t>(e),
                         static_cast<std::uint32_t>(Ctx().FieldValue[field]));
    }
}

void TP_CommitFat() {
    const std::uint8_t fat = Area().CurrentFat;
    if (fat != 1 && fat != 2) return;
    const std::uint8_t first = FirstField(fat);
    if (!Listed(first)) return;
    // The number was copied from the old FAT, so one more puts this copy ahead by 1 in the
    // comparison of SecondIsNewer.
    Ctx().FieldValue[first + 2] += 1;
    const std::uint8_t block = Area().LogicalMap[BlockOf(first)][0];
    for (std::uint8_t f = first; f < first + 3; ++f) {
        TP_EncodeFieldAt(block, Area().EntryOfField[f], static_cast<std::uint32_t>(Ctx().FieldValue[f]));
    }
    // The packed slot is read and written by value, never bound to a reference.
    const auto checksum = static_cast<std::int32_t>((static_cast<std::uint32_t>(Ctx().FieldValue[first + 3]) & ~0xFFu) |
                                                    TP_Lrc(Ctx().WriteImage[block], 15));
    Ctx().FieldValue[first + 3] = checksum;
    TP_EncodeFieldAt(block, Area().EntryOfField[first + 3], static_cast<std::uint32_t>(checksum));
}

bool TP_CardWritable() {
    if (TP_WorkArea() == nullptr || List() == nullptr) return false;
    return (!Listed(52) && !Listed(56)) || Area().CurrentFat == 1 || Area().CurrentFat == 2;
}

void TP_PrepareCardWrite() {
    if (TP_WorkArea() == nullptr || List() == nullptr) return;
    // Entries left from an earlier preparation would pass for planned blocks, and their writes
    // would not be requested.
    std::memset(Area().LogicalMap, 0, sizeof Area().LogicalMap);
    TP_PlanFatAndValueWrites();
    TP_EncodeModifiedFields();
    if (Ctx().CardType == kTpCardContactless) TP_ComputeSystemBlockChecksums();
    // Comes last because planning still changes the bitmap, which the checksum covers.
    TP_CommitFat();
}

void TP_TakeSnapshot() {
    std::memcpy(Ctx().Snapshot, Ctx().ReadImage, sizeof Ctx().ReadImage);
    std::memcpy(Ctx().Snapshot + sizeof Ctx().ReadImage, Ctx().WriteImage, sizeof Ctx().WriteImage);
    std::memcpy(Ctx().Snapshot + sizeof Ctx().ReadImage + sizeof Ctx().WriteImage, Ctx().BlockStates,
                sizeof Ctx().BlockStates);
}

// Reads the value from the snapshot's read image, so it is the one from before that transaction's
// writes.
std::uint32_t TP_SnapshotValue() { return TP_ReadRaw32(Ctx().Snapshot + kTpBlockBytes * BlockOf(kMainValue)); }

// Returns 0 when nothing needs repair and 1 when a copy has been requested.
std::uint16_t TP_CheckElectronicValue(std::uint16_t mode) {
    if (mode == kEveryRead || Ctx().FieldValue[kMainValue] == Ctx().FieldValue[kBackupValue]) {
        TP_SelectFat(true);
        return 0;
    }
    const std::uint8_t main = BlockOf(kMainValue);
    const std::uint8_t backup = BlockOf(kBackupValue);
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    // A main block that cannot be used as a value is restored from the backup, whatever state the
    // FATs are in.
    if (Ctx().BlockStates[main].ReadStatus == 2 || !TP_IsValueBlock(main)) {
        Access(main, TP_ACCESS_TRANSFER, key, access);
        // Two valid FATs mean the change got past its FAT write, so the main value stands and the
        // backup catches up. Otherwise, in the last branch, the change is rolled back from the
        // backup.
        TP_RequestBlockCopy(backup, main, 4, key, access);
    } else if (TP_BothFatsValid()) {
        Access(backup, TP_ACCESS_TRANSFER, key, access);
        TP_RequestBlockCopy(main, backup, 4, key, access);
    } else {
        Access(main, TP_ACCESS_TRANSFER, key, access);
        TP_RequestBlockCopy(backup, main, 1, key, access);
    }
    return 1;
}

std::uint32_t TP_SnapshotField(std::uint8_t field) {
    if (field >= kTpFieldCount || List() == nullptr || !Listed(field)) return 0;
    // The current FAT may name the newly written half of a pair, so the block is looked up through
    // the other copy.
    const std::uint8_t physical = ResolveWithOtherFat(BlockOf(field));
    return TP_DecodeSnapshotField(physical, Area().EntryOfField[field]);
}

// Plans putting back the data blocks that the snapshot marks as written, with the bytes it had
// read. Blocks of the value, its backup and both FATs are left out and need their own handling.
void TP_PlanUndoWrites() {
    if (List() == nullptr) return;
    std::memset(Area().LogicalMap, 0, sizeof Area().LogicalMap);
    std::uint8_t untouched[4] = {};
    unsigned kept = 0;
    for (std::uint8_t field : {kMainValue, kBackupValue, kFat1Sequence, static_cast<std::uint8_t>(kFat1Sequence + 4)}) {
        if (Listed(field)) untouched[kept++] = BlockOf(field);
    }
    const std::uint8_t* list = List();
    for (unsigned e = 0; e < TP_ObjectListCount(list); ++e) {
        const TpDescriptor d{TP_ObjectEntryDescriptor(list, e)};
        const std::uint8_t logical = LogicalOf(d);
        if (logical >= kTpImageBlocks || Mapped(logical)) continue;
        const std::uint8_t first = TP_ResolveBlock(logical, nullptr, nullptr);
        // A pass of 0 in the snapshot means the block was not written then, so there is nothing to
        // undo.
        if (SnapshotState(first).WriteOrder == 0) continue;
        bool value = false;
        for (unsigned k = 0; k < kept; ++k) value = value || untouched[k] == first;
        if (value) continue;
        const std::uint8_t second = ResolveWithOtherFat(logical);
        MapTo(logical, first);
        // The target is the block the current FAT names, while the bytes come from the one the
        // other FAT names, the half that held the earlier data.
        std::memcpy(Ctx().WriteImage[first], SnapshotRead(second), kTpBlockBytes);
        std::uint8_t key = 0;
        std::uint8_t access = 0;
        Access(first, TP_ACCESS_WRITE, key, access);
        TP_RequestBlockWrite(first, d.ValueField(), Area().EntryState[e].ModificationKind, key, access);
    }
}

// Compares the whole block that holds the serial number, not the field alone, so a change
// elsewhere in that block also answers no.
bool TP_SameCard() {
    if (List() == nullptr || !Listed(kSerialNumber)) return false;
    const std::uint8_t block = BlockOf(kSerialNumber);
    return SameBytes(SnapshotRead(block), Ctx().ReadImage[block], kTpBlockBytes);
}

bool TP_LastWriteReached() {
    const std::uint8_t p1 = TP_ResolveBlock(BlockOf(FirstField(1)), nullptr, nullptr);
    const std::uint8_t p2 = TP_ResolveBlock(BlockOf(FirstField(2)), nullptr, nullptr);
    const bool first = Area().CurrentFat == 1;
    const std::uint8_t kept = first ? p2 : p1;
    const std::uint8_t written = first ? p1 : p2;
    // Both must hold: the FAT copy left alone still shows the bytes read before, and the current
    // one shows the bytes planned for it.
    return SameBytes(SnapshotRead(kept), Ctx().ReadImage[kept], kTpBlockBytes) &&
           SameBytes(SnapshotWrite(written), Ctx().ReadImage[written], kTpBlockBytes);
}

bool TP_SnapshotValuesWritten() {
    const std::uint8_t main = BlockOf(kMainValue);
    const std::uint8_t backup = BlockOf(kBackupValue);
    // Four bytes are compared for each copy, the same width TP_SnapshotValue reads.
    return SameBytes(SnapshotWrite(main), Ctx().ReadImage[main], 4) &&
           SameBytes(SnapshotWrite(backup), Ctx().ReadImage[backup], 4);
}

bool TP_SnapshotSectorWritten() {
    const unsigned sector = Area().ApplicationSector;
    if (sector >= 16) TP_Refuse(125, kTpAbort);
    // The sector's four blocks lie side by side in both images, so one comparison covers them:
    // sector 3 is blocks 12 to 15.
    return SameBytes(SnapshotWrite(static_cast<std::uint8_t>(4 * sector)), Ctx().ReadImage[4 * sector],
                     4 * kTpBlockBytes);
}
