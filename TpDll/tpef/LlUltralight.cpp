/*
 * Turns the pages of an Ultralight medium into field values and back, and applies the controls on
 * them. A read plans the blocks of the current object list, picks one of two copies of the
 * transaction area by sequence number, and decodes from it. A write composes the other copy, so
 * the current one stays as it was, and adds the MAC when a sale was done. Paper tickets bypass the
 * object list and use fixed page positions. CurrentFat in the work area links these steps: it must
 * be set before fields are decoded or a write is prepared.
 */
#include "TpDll/tpef/LlUltralight.h"

#include <cstring>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/LlToken.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tpef/TpPaperTicket.h"
#include "TpDll/tpef/TpSigner.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpef/TpWritePipeline.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "tpef\\llultralight";
constexpr unsigned kPages = 16;
constexpr unsigned kMacDataCapacity = 30;
constexpr std::uint8_t kCstToken = 5;
constexpr std::uint8_t kCstPaperTicket = 6;
constexpr std::uint8_t kPassenger = 0;
constexpr std::uint8_t kAgent = 1;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kIssuanceReject = 108;
constexpr unsigned kKeySetError = 123;
constexpr unsigned kFatError = 126;
constexpr unsigned kBlockReadError = 133;
constexpr unsigned kCardTypeNotAllowed = 137;
constexpr unsigned kMac = 159;
constexpr unsigned kEarlyExitReject = 161;
constexpr unsigned kAgentNotInWhiteList = 204;
constexpr unsigned kCommemorative = 205;
constexpr unsigned kDelaySameStation = 207;
// General Parameters (offsets in the table): longest stay in the station of
// entry (minutes), longest journey (seconds), longest stay of the fare formulas (minutes).
constexpr std::size_t kLongestStayMinutes = 46;
constexpr std::size_t kLongestJourneySeconds = 52;
constexpr std::size_t kMaximumStayMinutes = 161;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

const std::uint8_t* List() { return static_cast<const std::uint8_t*>(Area().ObjectList); }
// Without a current list the count is 0, so the loops over entries do nothing.
unsigned EntryCount() { return List() != nullptr ? TP_ObjectListCount(List()) : 0; }
TpDescriptor DescriptorAt(unsigned entry) { return TpDescriptor{TP_ObjectEntryDescriptor(List(), entry)}; }

// The entry of `field` in the current list, or kTpNoEntry.
std::uint8_t EntryOf(std::uint8_t field) { return Area().EntryOfField[field]; }

// Shifting a 32-bit value by 32 is undefined in C++, so full width has its own case. Width 16
// gives 0xFFFF.
std::uint32_t WidthMask(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// The two sequence numbers, decoded zero-extended from their own blocks, and their width.
struct Sequences {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    unsigned width = 16;
};
// Each number is decoded from its own block and not taken from FieldValue, because
// LlUl_DecodeDataFields goes to the partner block when CurrentFat is 2. If the list lacks either
// field both stay 0, which makes the first copy the chosen one.
Sequences ReadSequences() {
    Sequences s;
    const std::uint8_t e1 = EntryOf(F_FAT1_SequenceNumber);
    const std::uint8_t e2 = EntryOf(F_FAT2_SequenceNumber);
    if (e1 == kTpNoEntry || e2 == kTpNoEntry) return s;
    s.width = DescriptorAt(e1).Length();
    s.first = TP_DecodeFieldAt(DescriptorAt(e1).Block(), e1) & WidthMask(s.width);
    s.second = TP_DecodeFieldAt(DescriptorAt(e2).Block(), e2) & WidthMask(s.width);
    return s;
}

void Request(std::uint8_t block) {
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    (void)TP_ComputeAccess(block, TP_ACCESS_READ, &key, &access);
    TP_RequestBlockRead(block, block, key, access);
}

void RequestWrite(std::uint8_t block) {
    std::uint8_t key = 0;
    std::uint8_t access = 0;
    (void)TP_ComputeAccess(block, TP_ACCESS_WRITE, &key, &access);
    TP_RequestBlockWrite(block, false, 0, key, access);
}

// Null when there is no General Parameters table; the functions that read from it test for that
// and use 0.
const std::uint8_t* General() { return TP_BmfTables().general; }

void PutBigEndian(std::uint8_t* bytes, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
std::uint32_t BigEndian(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

// A field that the current list does not hold is skipped silently.
void EncodeField(TpField field, std::uint8_t block) {
    const std::uint8_t entry = EntryOf(field);
    if (entry != kTpNoEntry) (void)TP_EncodeFieldAt(block, entry, TP_Field(field));
}

}  // namespace

// Compares on a circle, so that a number that has wrapped still counts as newer. At width 16, 2
// against 0xFFFE differs by 4 and is newer, while the reverse differs by 0xFFFC and is not. Equal
// numbers, or numbers exactly 0x8000 apart, are newer in neither direction.
bool LlUl_SequenceNewer(std::uint32_t a, std::uint32_t b, unsigned width) {
    const std::uint32_t mask = WidthMask(width);
    const std::uint32_t difference = (a - b) & mask;
    return difference != 0 && difference <= (mask >> 1);
}

// Asks for a block and its partner alike, because which copy is current is known only after both
// sequence numbers were read. The map is rebuilt on each call, and blocks already read are left
// out, so the second planning of a read requests only what the product's list adds.
bool LlUl_PlanBlocks(std::uint16_t*) {
    std::memset(Area().LogicalMap, 0, sizeof Area().LogicalMap);
    for (unsigned entry = 0; entry < EntryCount(); ++entry) {
        const TpDescriptor d = DescriptorAt(entry);
        if (d.NoRead()) continue;
        const std::uint8_t a = d.Block();
        const std::uint8_t b = TP_BlockPartner(a);
        for (const std::uint8_t block : {a, b}) {
            // The range check has to come before the block number indexes the map and the block
            // states.
            if (block >= kPages) TP_Refuse(124, kTpAbort);
            // A block shared by several entries, or one that is its own partner, is requested
            // once.
            if (Area().LogicalMap[block][1] != 0 || Ctx().BlockStates[block].ReadStatus == 1) continue;
            Area().LogicalMap[block][0] = block;
            Area().LogicalMap[block][1] = 1;
            Request(block);
        }
    }
    return true;
}

// With CurrentFat 2, a field of the paired area is decoded from the partner block using the same
// descriptor. An entry whose block has not been read keeps its previous FieldValue, but a block
// whose read failed (status 2) aborts the whole decoding.
bool LlUl_DecodeDataFields(std::uint16_t*) {
    for (unsigned entry = 0; entry < EntryCount(); ++entry) {
        const TpDescriptor d = DescriptorAt(entry);
        std::uint8_t block = d.Block();
        const std::uint8_t partner = TP_BlockPartner(block);
        if (partner != block && Area().CurrentFat == 2) block = partner;
        if (block >= kPages) TP_Refuse(124, kTpAbort);
        const BlockState& state = Ctx().BlockStates[block];
        if (state.ReadStatus == 2) TP_Refuse(kBlockReadError, kTpAbort);
        if (state.ReadStatus != 1 || state.LogicalBlock != block || d.NoRead()) continue;
        const std::uint8_t field = TP_ObjectEntryField(List(), entry);
        // Keeps an entry with an out-of-range field number from writing past FieldValue.
        if (field < kTpFieldCount)
            Ctx().FieldValue[field] =
                static_cast<std::int32_t>(TP_DecodeFieldAt(block, static_cast<std::uint8_t>(entry)));
    }
    return true;
}

std::uint8_t LlUl_NextFat(std::uint8_t fat) {
    if (fat == 1) return 2;
    if (fat == 2) return 1;
    SIM_Trace(kSource, __LINE__, "\n# ERROR : Bad FAT number %d\n", fat);
    TP_Refuse(kFatError, kTpAbort);
    return 0;
}

// A flag other than 0 selects the newer copy, 0 the other one. With equal numbers the first copy
// counts as the newer.
void LlUl_SelectFat(std::uint8_t flag) {
    const Sequences s = ReadSequences();
    std::uint8_t fat = LlUl_SequenceNewer(s.second, s.first, s.width) ? 2 : 1;
    if (flag == 0) fat = LlUl_NextFat(fat);
    Area().CurrentFat = fat;
}

void LlUl_PrepareWrite(std::uint8_t newSequence) {
    // The new number goes into the first sequence field whichever copy is written, as the target
    // block below moves it to the right copy. With 7 and 6 the next is 8, and after 0xFFFF at
    // width 16 comes 0.
    if (newSequence == 1 && EntryOf(F_FAT1_SequenceNumber) != kTpNoEntry) {
        const Sequences s = ReadSequences();
        const std::uint32_t newest = LlUl_SequenceNewer(s.second, s.first, s.width) ? s.second : s.first;
        TP_SetField(F_FAT1_SequenceNumber, (newest + 1) & WidthMask(s.width));
    }
    // The write goes to the copy that is not current, so an interrupted write leaves the current
    // one readable.
    const bool toSecond = Area().CurrentFat == 1;
    // Whether a field of the transaction area changes: then the other copy gets all of it.
    bool areaChanges = false;
    for (unsigned entry = 0; entry < EntryCount(); ++entry) {
        const std::uint8_t a = DescriptorAt(entry).Block();
        if (Area().EntryState[entry].ModificationKind != 0 && TP_BlockPartner(a) != a) areaChanges = true;
    }
    // The area's fields lie in the first copy's pages (all but the second copy's own sequence number).
    auto written = [&](unsigned entry) {
        const std::uint8_t a = DescriptorAt(entry).Block();
        // The comparison leaves out blocks without a partner and those of the second copy. With
        // partners 10 and 13, block 10 is taken along and 13 is not.
        return Area().EntryState[entry].ModificationKind != 0 || (areaChanges && a < TP_BlockPartner(a));
    };
    auto target = [&](std::uint8_t a) {
        const std::uint8_t b = TP_BlockPartner(a);
        return b != a && toSecond ? b : a;
    };
    // All pages are copied before any field is encoded. In a single loop, a later entry of the
    // same page would put the old bytes back over a field already encoded.
    for (unsigned entry = 0; entry < EntryCount(); ++entry) {
        if (!written(entry)) continue;
        const std::uint8_t a = DescriptorAt(entry).Block();
        const std::uint8_t b = TP_BlockPartner(a);
        // The bytes come from the current copy even though they go to the other one, so unchanged
        // fields carry over.
        const std::uint8_t source = b != a && Area().CurrentFat == 2 ? b : a;
        if (a >= kPages || b >= kPages) TP_Refuse(124, kTpAbort);
        std::memcpy(Ctx().WriteImage[target(a)], Ctx().ReadImage[source], kTpBlockBytes);
    }
    for (unsigned entry = 0; entry < EntryCount(); ++entry) {
        if (!written(entry)) continue;
        const std::uint8_t block = target(DescriptorAt(entry).Block());
        RequestWrite(block);
        // Unmodified entries need no encoding, since the copied page already holds their bits.
        if (Area().EntryState[entry].ModificationKind != 0) {
            const auto field = static_cast<TpField>(TP_ObjectEntryField(List(), entry));
            (void)TP_EncodeFieldAt(block, static_cast<std::uint8_t>(entry), TP_Field(field));
        }
    }
    // The sale-done flag is the MAC to write.
    if (Area().SaleDone == 1) {
        // Signing comes after the page copies, which could otherwise overwrite the signature. The
        // flag is cleared even when EnableSamMac leaves the signing out here, so a later write
        // does not take it for a new sale.
        if (Ctx().EnableSamMac == 0) LlUl_SignMac();
        Area().SaleDone = 0;
    }
}

// The medium type, and for paper tickets the card type too, decides the layout, so both must be
// set beforehand. If a refusal without abort returns, the length is 0.
unsigned LlUl_MacData(std::uint8_t* data, std::uint8_t abort) {
    const TpgContext& c = Ctx();
    std::uint16_t length = 0;
    if (c.CstType == kCstToken) {
        LlTok_MacData(data, &length);
    } else if (c.CstType == kCstPaperTicket && c.CstCardType == kPassenger) {
        HlTkt_PassengerMacData(data, &length);
    } else if (c.CstType == kCstPaperTicket && c.CstCardType == kAgent) {
        HlTkt_AgentMacData(data, &length);
    } else if (c.CstType == kCstPaperTicket) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Card Type unknown : %d !\n", c.CstCardType);
        TP_Refuse(kProcessForbidden, abort);
    } else {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : CST Type unknown : %d !\n", c.CstType);
        TP_Refuse(kProcessForbidden, abort);
    }
    return length;
}

void LlUl_SignMac() {
    std::uint8_t data[kMacDataCapacity] = {};
    const unsigned length = LlUl_MacData(data, kTpAbort);
    std::uint8_t mac[kTpMacSize] = {};
    // A signer failure aborts before the signature fields or write pages are touched.
    if (TP_SignData(data, length, mac) != kTpSignerOk) TP_Refuse(kKeySetError, kTpAbort);
    // The first four MAC bytes form the HI field and the last four the LO field, each with its
    // first byte highest: 01 02 03 04 becomes 0x01020304. LlUl_CheckMac rebuilds the bytes in the
    // same order.
    Ctx().FieldValue[F_Signature_LO] = static_cast<std::int32_t>(BigEndian(mac + 4));
    Ctx().FieldValue[F_Signature_HI] = static_cast<std::int32_t>(BigEndian(mac));
    for (const TpField field : {F_Signature_LO, F_Signature_HI}) {
        std::uint8_t block = 0;
        // A signature field without a block in the current layout is left out of the write; its
        // value stays in FieldValue.
        if (!TP_FieldLogicalBlock(field, block)) continue;
        EncodeField(field, block);
        RequestWrite(block);
    }
    SIM_Trace(kSource, __LINE__, "\nMAC  : %02X%02X %02X%02X %02X%02X %02X%02X\n", mac[0], mac[1], mac[2], mac[3],
              mac[4], mac[5], mac[6], mac[7]);
}

// Reads fixed positions in the page image, so the pages must be there beforehand. Some fields
// cross byte borders: the product takes byte 0 of page 4 and the top two bits of byte 1, so 36 40
// gives 310. The reject code takes the low seven bits of byte 1 on page 7 and the top bit of byte
// 2, so 0x11 followed by 0x80 gives 35.
void LlUl_DecodePaperTicket() {
    TpgContext& c = Ctx();
    const auto page = [&c](unsigned p) { return c.ReadImage[p]; };
    const auto le16 = [](const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0] | (b[1] << 8)); };
    const auto le32 = [](const std::uint8_t* b) { return TP_ReadRaw32(b); };
    const auto set = [&c](TpField field, std::uint32_t value) {
        c.FieldValue[field] = static_cast<std::int32_t>(value);
    };
    set(F_ManufacturerSerialNumber, page(0)[0] | (page(0)[1] << 8) | (page(0)[2] << 16));
    set(F_ManufacturerCode_HI, le32(page(1)));
    set(F_FareProductType, page(4)[0] | (((page(4)[1] >> 6) & 0x3u) << 8));
    set(F_CSCIssueDate, le16(page(4) + 2));
    set(F_FirstPossibleUtilizationDate, le16(page(5)));
    set(F_LastPossibleUtilizationDate, le16(page(5) + 2));
    set(F_Entry, page(6)[0]);
    set(F_Exit, page(6)[1]);
    set(F_UtilizationTime, le16(page(6) + 2));
    set(F_Duration, page(7)[0] | ((page(7)[1] >> 7) << 8));
    set(F_RejectCode, ((page(7)[1] & 0x7Fu) << 1) | (page(7)[2] >> 7));
    set(F_CurrentUsedNumberOfJourneys, (page(7)[2] >> 2) & 0x1Fu);
    set(F_FareFixedPrice, ((page(7)[2] & 0x3u) << 6) | (page(7)[3] >> 2));
    set(F_Signature_LO, le32(page(8)));
    set(F_Signature_HI, le32(page(9)));
    // Zero-extended, whatever the slots held before.
    set(F_FAT1_SequenceNumber, le16(page(10)));
    set(F_FAT2_SequenceNumber, le16(page(13)));
    // From here CurrentFat names the older copy, the reverse of LlUl_SelectFat(1): sequence
    // numbers 7 and 6 give 2. BuildPaperRecord relies on this, as it writes into the copy that
    // CurrentFat names.
    Area().CurrentFareProduct = static_cast<std::uint16_t>(TP_Field(F_FareProductType));
    (void)TP_SetCurrentFamily(Area().CurrentFareProduct);
    // The older copy is the one the records write.
    Area().CurrentFat =
        LlUl_SequenceNewer(TP_Field(F_FAT1_SequenceNumber), TP_Field(F_FAT2_SequenceNumber), 16) ? 2 : 1;
    const std::uint32_t serial = TP_Field(F_ManufacturerSerialNumber);
    const std::uint32_t high = TP_Field(F_ManufacturerCode_HI);
    c.SerialNumberMsb = high >> 8;
    c.SerialNumberLsb = (serial & 0xFFFFFFu) | ((high & 0xFFu) << 24);
}

namespace {

// The record of a paper ticket's write (command 41) or sale (44) into the current copy.
void BuildPaperRecord(std::uint8_t newSequence, bool sale) {
    TpgContext& c = Ctx();
    const bool second = Area().CurrentFat == 2;
    // Each copy takes three pages, 10 to 12 and 13 to 15, and the record fills all three.
    const unsigned first = second ? 13 : 10;
    const std::uint32_t s1 = TP_Field(F_FAT1_SequenceNumber) & 0xFFFF;
    const std::uint32_t s2 = TP_Field(F_FAT2_SequenceNumber) & 0xFFFF;
    std::uint32_t sequence = (second ? s2 : s1);
    // One more than the newest number makes the written copy the newest: with 7 and 6, the second
    // copy gets 8. Without a new sequence the copy keeps its own number.
    if (newSequence == 1) {
        sequence = ((LlUl_SequenceNewer(s2, s1, 16) ? s2 : s1) + 1) & 0xFFFF;
        c.FieldValue[second ? F_FAT2_SequenceNumber : F_FAT1_SequenceNumber] = static_cast<std::int32_t>(sequence);
    }
    if (!sale) {
        std::uint8_t data[kMacDataCapacity] = {};
        std::uint16_t length = 0;
        HlTkt_PassengerMacData(data, &length);
        std::uint8_t mac[kTpMacSize] = {};
        if (TP_SignData(data, length, mac) != kTpSignerOk) TP_Refuse(kKeySetError, kTpAbort);
        for (unsigned i = 0; i < 4; ++i) {
            // The MAC is stored in reverse, bytes 7 to 4 on page 8 and 3 to 0 on page 9. Read back
            // low byte first, they give the LO and HI values that LlUl_CheckMac expects.
            c.WriteImage[8][i] = mac[7 - i];
            c.WriteImage[9][i] = mac[3 - i];
        }
    }
    // The plain write starts at page 10 because an earlier start would overwrite the MAC just
    // placed on pages 8 and 9. The copy also has to precede the record bytes below, which replace
    // part of it.
    for (unsigned p = sale ? 4 : 10; p < 16; ++p) std::memcpy(c.WriteImage[p], c.ReadImage[p], kTpBlockBytes);
    const std::uint8_t status = sale ? 2 : 1;
    std::uint8_t* record = c.WriteImage[first];
    record[0] = static_cast<std::uint8_t>(sequence & 0xFF);
    record[1] = static_cast<std::uint8_t>(sequence >> 8);
    record[2] = static_cast<std::uint8_t>(c.StationCode & 0xFF);
    // The status sits in the upper half of the byte: 0x20 for a sale, 0x10 for a write.
    record[3] = static_cast<std::uint8_t>(status * 16);
    TP_SetField(F_StationZone, c.StationCode & 0xFFu);
    TP_SetField(F_CSCIssueStatus, status);
    std::uint8_t* times = c.WriteImage[first + 1];
    // One 32-bit value holds the time in its low half and the date in its high half.
    TP_WriteRaw32(times, (c.TransactionTimeOfDay & 0xFFFF) | ((c.TransactionDate & 0xFFFF) << 16));
    TP_SetField(F_TransactionDateAndTime, c.TransactionTimeOfDay & 0xFFFF);
    TP_SetField(F_TransactionDate, c.TransactionDate & 0xFFFF);
    TP_WriteRaw32(c.WriteImage[first + 2], c.EquipmentId & 0xFFFFFFu);
    TP_SetField(F_URT_TransactionEquipmentNumber, c.EquipmentId & 0xFFFFFFu);
    if (sale) {
        const std::uint16_t amount = BMF_SaleValue74(Area().CurrentFareProduct);
        c.FinalPrice16 = amount;
        c.FinalPrice = amount;
    }
}

}  // namespace

void LlUl_BuildTicketRecord(std::uint8_t newSequence) { BuildPaperRecord(newSequence, false); }
void LlUl_BuildSaleRecord(std::uint8_t newSequence) { BuildPaperRecord(newSequence, true); }

// The signature and the signed fields must be decoded first, and the medium type set. The failure
// is refused with the caller's `abort`, so without an abort the function returns normally and the
// caller sees it only through the refusal.
void LlUl_CheckMac(std::uint8_t abort) {
    std::uint8_t data[kMacDataCapacity] = {};
    const unsigned length = LlUl_MacData(data, abort);
    std::uint8_t mac[kTpMacSize];
    PutBigEndian(mac, TP_Field(F_Signature_HI));
    PutBigEndian(mac + 4, TP_Field(F_Signature_LO));
    // Only the signer's success passes.
    if (TP_CheckData(data, length, mac) != kTpSignerOk) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : MAC KO\n");
        TP_Refuse(kMac, abort);
    }
}

// Both dates are reduced to whole days, so a ticket issued today passes and one issued tomorrow is
// refused.
void LlUl_CheckIssueDate() {
    const std::int64_t today = TP_PackedDateToTime(Ctx().TransactionDate & 0xFFFF) / 86400;
    const std::int64_t issued = TP_PackedDateToTime(TP_Field(F_CSCIssueDate) & 0xFFFF) / 86400;
    if (today < issued) TP_Refuse(kIssuanceReject, kTpAbort);
}

// Each bit of `flags` switches one control on, while the card type test runs regardless. The
// refusals raised here abort, so the order decides which one is reported: a bad MAC (159) comes
// before a wrong card type (137).
void LlUl_Controls(std::uint32_t flags) {
    TpgContext& c = Ctx();
    if ((flags & 0x400) != 0) LlUl_CheckMac(kTpAbort);
    if (c.CardType != 5) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Card type is not ULTRALIGHT !!! (%d)\n", c.CardType);
        TP_Refuse(kCardTypeNotAllowed, kTpAbort);
    }
    if ((flags & 0x200) != 0) CTL_TestMode();
    if ((flags & 0x2000) != 0 && c.CommemorativeAccepted == 0) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Commemorative is not accepted.\n");
        TP_Refuse(kCommemorative, kTpAbort);
    }
    if ((flags & 0x1000) != 0 && !HlTkt_IsAgentInWhiteList()) TP_Refuse(kAgentNotInWhiteList, kTpAbort);
    const bool token = c.CstType == kCstToken;
    // A token with its test entry/exit field set is exempt from the issue date control.
    if ((flags & 0x2) != 0 && !(token && TP_Field(F_TestEntryExit) != 0)) LlUl_CheckIssueDate();
    const bool paper = c.CstType == kCstPaperTicket;
    // Tested once for both controls, so that the two choices below can take whatever is not a
    // token for a paper ticket.
    if (((flags & 0x8) != 0 || (flags & 0x800) != 0) && !token && !paper) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : CST Type unknown : %d !\n", c.CstType);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    if ((flags & 0x8) != 0) token ? LlTok_CheckRejectCode() : HlTkt_CheckRejectCode();
    if ((flags & 0x800) != 0) token ? LlTok_CheckStatus(kTpAbort) : HlTkt_CheckStatus(kTpAbort);
}

void LlUl_CheckExitSameStation(std::uint32_t now, std::uint32_t entryTime) {
    TpgContext& c = Ctx();
    if ((TP_Field(F_StationZone) & 0xFF) != c.StationCode || entryTime == 0) return;
    const std::uint32_t elapsed = now - entryTime;
    // The delay is in minutes and the elapsed time in seconds: with a delay of 2, an exit after
    // 119 seconds is refused and one after 120 is not.
    if (elapsed < TP_ExitSameStationDelayMinutes() * 60u) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : DelayBeforeExitSameStation!\n");
        TP_Refuse(kDelaySameStation, kTpAbort);
    }
    if (c.CstType != kCstPaperTicket || c.CstCardType != kPassenger) return;
    const std::uint16_t product = Area().CurrentFareProduct;
    const std::uint8_t divisor = TP_ExitControlDivisor(product);
    // A divisor of 0 turns the counting off and must be caught before the modulo below.
    if (elapsed >= TP_ExitControlMinimumStay(product) || divisor == 0) return;
    const std::uint32_t count = (TP_Field(F_OccurenceControl) + 1) & 0xFF;
    TP_SetField(F_OccurenceControl, count);
    // Every divisor-th early exit marks the ticket: with divisor 3, counts 3 and 6 set reject code
    // 161. This exit itself is not refused; only the field changes.
    if (count % divisor == 0) {
        SIM_Trace(kSource, __LINE__, "\n# WARNING : Too Early Exit in same station!\n");
        TP_SetField(F_RejectCode, kEarlyExitReject);
    }
}

bool LlUl_IsOverstay(std::uint32_t now, std::uint32_t entryTime, std::uint32_t extraSeconds) {
    const TpgContext& c = Ctx();
    // Leaving when `now` is before the entry also keeps the unsigned subtraction below from
    // wrapping to a huge stay.
    if (entryTime == 0 || c.EntryExitMode == 1 || now < entryTime) return false;
    const std::uint32_t elapsed = now - entryTime;
    const std::uint8_t* general = General();
    if ((TP_Field(F_StationZone) & 0xFF) == c.StationCode) {
        // In the station of entry the limit is in minutes and `extraSeconds` is not added. A limit
        // of 20 allows 1200 seconds and reports an overstay at 1201. Without the table the limit
        // is 0, so any elapsed second is too long.
        const std::uint32_t longest = general != nullptr ? BmfGet16(general + kLongestStayMinutes) : 0;
        return elapsed > longest * 60;
    }
    const std::uint32_t journey = general != nullptr ? BmfGet32(general + kLongestJourneySeconds) : 0;
    // Elsewhere the limit is already in seconds; without the table, `extraSeconds` alone remains.
    return elapsed > extraSeconds + journey;
}

void LlUl_SetTransactionOutputs() {
    TpgContext& c = Ctx();
    const std::uint8_t action = Area().ActionType;
    // The action type is checked before any output is set, so an unmanaged one aborts with the
    // flags and amounts unchanged.
    if (!((action >= 2 && action <= 5) || action == 21)) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Unmanaged action type %d !\n", action);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    const std::uint8_t type = TP_TransactionType();
    switch (type) {
        case 0:
        case 3:
        case 16:
        case 18:
        case 19:
            c.NoDeductionFlag = 1;
            break;
        case 1:
        // Only types 1 and 17 charge a fare, and the amount charged and the amount due are then
        // the same journey fare.
        case 17:
            c.DeductionFlag = 1;
            c.TransactionAmount = TP_CurrentJourneyFare();
            c.AmountDue = TP_CurrentJourneyFare();
            break;
        default:
            SIM_Trace(kSource, __LINE__, "\n# ERROR : Bad TransactionType %d !\n", type);
            TP_Refuse(kProcessForbidden, kTpAbort);
    }
    // Reached only for a known transaction type, since the default case aborts.
    c.CardWriteNeeded = 1;
}

void LlUl_DumpOutputs() {
    TpgContext& c = Ctx();
    c.TPCtxOut_EntryLocationCode = static_cast<std::uint8_t>(TP_Field(F_StationZone) & 0xFF);
    // For this medium the electronic value is the low byte of the fixed fare.
    c.TPCtxOut_ReadElectronicValue = static_cast<std::int32_t>(TP_Field(F_FareFixedPrice) & 0xFF);
    c.TPCtxOut_TestTicket = static_cast<std::uint8_t>(TP_Field(F_TestFlag) & 0xFF);
    c.TPCtxOut_FareProductType = static_cast<std::uint16_t>(TP_Field(F_FareProductType));
    SIM_Trace(kSource, __LINE__, "-- TPG->TPCtxOut --\n");
    SIM_Trace(kSource, __LINE__, "TPG->TPCtxOut.EntryLocationCode   : %d\n", c.TPCtxOut_EntryLocationCode);
    SIM_Trace(kSource, __LINE__, "TPG->TPCtxOut.ReadElectronicValue : %d\n", c.TPCtxOut_ReadElectronicValue);
    SIM_Trace(kSource, __LINE__, "TPG->TPCtxOut.TestTicket          : %d\n", c.TPCtxOut_TestTicket);
    SIM_Trace(kSource, __LINE__, "TPG->TPCtxOut.FareProductType     : %d\n", c.TPCtxOut_FareProductType);
    // An EntryGate value other than 1 is reported as direction 0.
    c.EntryDirection = c.EntryGate == 1 ? 1 : 0;
}

// Adds the seconds of the day to the time of the date, so that two card times can be subtracted to
// get elapsed seconds.
std::uint32_t LlUl_CardTime(std::uint32_t packedDate, std::uint32_t packedTime) {
    return static_cast<std::uint32_t>(TP_PackedDateToTime(packedDate & 0xFFFF) +
                                      TP_PackedTimeToSeconds(packedTime & 0xFFFF));
}

// Without the system parameters the tolerance is 0; the two getters below likewise answer 0 when
// their table is absent.
std::uint32_t LlUl_GracePeriod() {
    const OverallParamSet* overall = Ctx().OverallSystemParameters;
    return overall != nullptr ? overall->MaxTimeDeviation : 0;
}

std::uint32_t LlUl_MaximumStayMinutes() {
    const std::uint8_t* general = General();
    return general != nullptr ? BmfGet16(general + kMaximumStayMinutes) : 0;
}

std::int32_t LlUl_Fine() {
    const std::uint8_t* fines = TP_BmfTables().fines;
    return fines != nullptr ? BmfGet16(fines + 2) : 0;
}
