/*
 * Keeps the dictionary that links field numbers to names, to entries of the current object list
 * and to blocks on the card. Choosing a product stores its list and map versions in the work area;
 * the object list is then selected and indexed, which lets the other methods find a field's entry,
 * its state and its logical block. The entry states record modification and display per entry, not
 * per field. The remaining methods print names, sizes and values for diagnosis. Names, formatted
 * text and currency suffix are held in globals shared by all callers.
 */
#include "TpDll/tpef/TpDictionary.h"

#include <cstdio>
#include <cstring>

#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

// The position in this table is the field number, so a name put in the middle would shift all
// later ones away from their numbers. Each field needs a name, since the entries are passed to a
// string format.
const char* const kNames[kTpFieldCount] = {
    "FareProductType",
    "ManufacturerSerialNumber",
    "ChecksumSerialNumber",
    "Capacity",
    "ChipType",
    "ChipVersion",
    "ChipBatch",
    "YearAndWeekOfproduction",
    "AID1_Checksum",
    "AID11",
    "AID12",
    "AID13",
    "AID14",
    "AID15",
    "AID16",
    "AID17",
    "AID1_Reserved",
    "AID2_Checksum",
    "AID21",
    "AID22",
    "AID23",
    "AID24",
    "AID25",
    "AID26",
    "AID27",
    "AID2_Reserved",
    "IssueCompanyNumber",
    "IssueEquipmentNumber",
    "BatchIssueCode",
    "CSCIssueDate",
    "CSCExpiryDate",
    "CSCSpecificationVersion",
    "CSCIssueStatus",
    "CID_Checksum",
    "AutopayAuthorization",
    "ValueAddedForAutopay",
    "MaxCardElectronicValue",
    "MaxDeductedValuePerTransaction",
    "PersonalProfile",
    "PersonalProfileExpiryDate",
    "AreaCode",
    "BankCode",
    "Personnalized",
    "GSP_Checksum",
    "CSCCounterfeitProofData",
    "UsedKeyIndicators",
    "SocialSecurityCodeLO",
    "SocialSecurityCodeHI",
    "CSCPrice",
    "CSCDeposit",
    "TestFlag",
    "CPD_Checksum",
    "FAT1_BlocAllocationDescriptorLO",
    "FAT1_BlocAllocationDescriptorHI",
    "FAT1_SequenceNumber",
    "FAT1_Checksum",
    "FAT2_BlocAllocationDescriptorLO",
    "FAT2_BlocAllocationDescriptorHI",
    "FAT2_SequenceNumber",
    "FAT2_Checksum",
    "MainElectronicValue",
    "MainElectronicValueBackup",
    "VAR_TransactionNumberLSB",
    "VAR_TransactionDateAndTime",
    "VAR_DisplayTransactionType",
    "ValueAddDuringTransaction",
    "ValueAfterTransaction",
    "VAR_OperatorCode",
    "VAR_TransactionLocationCode",
    "VAR_TransactionEquipmentID",
    "CSCTransactionSequenceNumber",
    "TransactionRecordPointer",
    "LoyaltyPoints",
    "LoyaltyTransactionSequenceNumber",
    "BlockingFlag",
    "DailyAccumulatedTransferDiscount",
    "TransferDiscountDate",
    "NonDeductedTicketTransfertDiscountPoints",
    "AddValueAccumulatedPoints",
    "URT_TransactionNumberLSB",
    "URT_TransactionDateAndTime",
    "URT_DisplayTransactionType",
    "URT_ValueOfTransaction",
    "URT_CSCElectronicValueAfterTransaction",
    "URT_TransferGroupCode",
    "URT_TransactionLocationCode",
    "URT_TransactionEquipmentNumber",
    "UTR_TransactionNumberLSB",
    "UTR_TransactionDateAndTime",
    "UTR_DisplayTransactionType",
    "UTR_ValueOfTransaction",
    "UTR_CSCElectronicValueAfterTransaction",
    "UTR_OperatorCode",
    "UTR_TransactionLocationCode",
    "UTR_TransactionEquipmentNumber",
    "UTR_TransactionNumberLSBToWR",
    "UTR_TransactionDateAndTimeToWR",
    "UTR_DisplayTransactionTypeToWR",
    "UTR_ValueOfTransactionToWR",
    "UTR_CSCElectronicValueAfterTransactionToWR",
    "UTR_OperatorCodeToWR",
    "UTR_TransactionLocationCodeToWR",
    "UTR_TransactionEquipmentNumberToWR",
    "FirstPossibleUtilizationDate",
    "LastPossibleUtilizationDate",
    "FareFixedPrice",
    "Entry",
    "Exit",
    "NumberOfPersonsInGroup",
    "MaximuNumberOfUsesPerPeriod",
    "Duration",
    "AuthorizedLineGroups",
    "AuthorizedBusTypes",
    "TicketPrice",
    "Reserved1",
    "OperatorCode",
    "CarParkNumber",
    "ExtendedUse1",
    "CurrentUsedNumberOfJourneys",
    "DateOfFirstTransaction",
    "EntryExit",
    "StationZone",
    "ConsumptionAccumulatedPoints",
    "AccumulatedProfileDiscount",
    "TransactionDateAndTime",
    "RejectCode",
    "FineCode",
    "Reserved2",
    "LogicalBusNumber",
    "CityCarParkConsumptionAccumulatedPoints",
    "AgentNumber",
    "AgentType",
    "PINCode",
    "Reserved_MRT_Mng_FTD",
    "Reserved_MRT_Mng_VTD",
    "CompanyCode",
    "OldCompanyCode",
    "DepotCode",
    "ChiefId",
    "AutopaySetting",
    "LineNumber",
    "LineGroupCode",
    "TransferGroupCode",
    "NbZone",
    "ZoneOverlap",
    "SpecialModeSetting",
    "BusPlateNumber",
    "MngtBusLogicalNumber",
    "PointerToLastHistoryRecord",
    "Reserved_Summary_VTD",
    "SummaryDriverCode",
    "SummaryDateOfShift",
    "SummaryShiftNumber",
    "SummaryNumberOfTicketProcessed",
    "SummaryGrandTotalOfDeductionFareValue",
    "SummaryAmountOfTransferDiscount",
    "BusPlateNumber1to4",
    "BusPlateNumber5to8",
    "BusPlateNumber9to10",
    "Signature_LO",
    "Signature_HI",
    "TransactionDate",
    "UtilizationTime",
    "ManufacturerCode_HI",
    "RemainingNumberOfJourneys",
    "TestEntryExit",
    "OccurenceControl",
};

TpFieldName g_names[kTpFieldCount];
// One buffer serves every formatted value, so a result must be used or copied before the next
// call.
char g_text[64];
std::string g_currency;

// Differs from the 0 and 1 written by the display setters, so an untouched entry can be told apart
// after a reset.
constexpr std::uint8_t kDisplayAfterReset = 2;

MediaWorkArea& Area() { return *TP_WorkArea(); }

const std::uint8_t* CurrentList() { return static_cast<const std::uint8_t*>(Area().ObjectList); }

::EntryState* EntryOf(std::uint8_t field) {
    // A field outside the dictionary or without an entry in the current list gives null, and the
    // setters below then do nothing. An index at or above the list maximum counts as no entry.
    if (field >= kTpFieldCount || Area().EntryOfField[field] >= kTpObjectListMax) return nullptr;
    return &Area().EntryState[Area().EntryOfField[field]];
}

void PointEntryStates() {
    // Both pointers refer to arrays inside the same work area, so they must be set again if the
    // area is ever copied elsewhere.
    Area().EntryStates = Area().EntryState;
    Area().EntryOfFieldMap = Area().EntryOfField;
}

}  // namespace

bool TP_SelectFareProduct(std::uint16_t product) {
    const std::uint8_t* record = TP_FareProductRecord(product);
    // A product without an option record is unknown too: no record is ever computed from 255.
    const std::uint8_t* option = BMF_ProductOption(product);
    // Both records are looked up before anything is written, so a failed selection leaves the
    // previous product in place.
    if (record == nullptr || option == nullptr) return false;
    MediaWorkArea& area = Area();
    // The family is stored low byte first: bytes 0x34 and 0x12 give 0x1234.
    area.CurrentFamily = static_cast<std::uint16_t>(record[0] | (record[1] << 8));
    area.CurrentFareProduct = product;
    // Only the version numbers are kept here; the object list itself is fetched by
    // TP_SelectObjectList.
    area.ObjectListVersion = record[2];
    area.BlockMapVersion = record[3];
    area.ProductOptionRecord = option;
    return true;
}

void TP_SelectObjectList(std::uint16_t product) {
    const std::uint8_t* record = TP_FareProductRecord(product);
    // The version must be stored before the lookup on the next step, which uses it together with
    // the card type.
    if (record != nullptr) Area().ObjectListVersion = record[2];
    const std::uint8_t* list = TP_ObjectListOf(TP_Context()->CardType, Area().ObjectListVersion);
    // An unknown product is refused like a missing list, even if the version left from before
    // would still find one.
    if (record == nullptr || list == nullptr) TP_Refuse(134, kTpAbort);
    Area().ObjectList = list;
    PointEntryStates();
}

void TP_SelectBlockMap(std::uint16_t product) {
    // An unknown product leaves the block map version as it was; unlike the object list, this is
    // not refused.
    if (const std::uint8_t* record = TP_FareProductRecord(product)) Area().BlockMapVersion = record[3];
}

void TP_SelectDefaultObjectList() {
    // No refusal here: after an initialisation that ended early the card type may
    // not be set yet, and the initialisation's own refusal must stand.
    const std::int32_t cardType = TP_Context()->CardType;
    Area().ObjectListVersion = 0;
    // Only card types 1 and 5 have a default list. For others the list becomes null, and
    // TP_IndexObjectList refuses with 1 if it is called in that state.
    Area().ObjectList = cardType == 1 || cardType == 5 ? TP_ObjectListOf(cardType, 0) : nullptr;
    PointEntryStates();
}

void TP_SelectDefaultBlockMap() { Area().BlockMapVersion = 0; }

void TP_IndexObjectList() {
    const std::uint8_t* list = CurrentList();
    if (list == nullptr) TP_Refuse(1, kTpAbort);
    // Checked before indexing, because each index must fit the entry state array and the one-byte
    // map.
    if (TP_ObjectListCount(list) > kTpObjectListMax) TP_Refuse(134, kTpAbort);
    // Only fields in the list are written, so indexes of an earlier list stay unless
    // TP_ClearEntryOfField runs first. If a field occurs twice, its last entry wins; numbers
    // outside the dictionary are passed over.
    for (unsigned i = 0; i < TP_ObjectListCount(list); ++i) {
        const std::uint8_t field = TP_ObjectEntryField(list, i);
        if (field < kTpFieldCount) Area().EntryOfField[field] = static_cast<std::uint8_t>(i);
    }
}

// Filling by bytes works because each index takes one byte.
void TP_ClearEntryOfField() { std::memset(Area().EntryOfField, kTpNoEntry, sizeof Area().EntryOfField); }

std::uint16_t TP_ResetEntryStates() {
    // Covers the whole array and not just the entries in use, so a longer list selected later
    // starts without old marks.
    for (::EntryState& state : Area().EntryState) {
        state.ModificationKind = 0;
        state.Reserved = 0;
        state.DisplayFlag = kDisplayAfterReset;
    }
    return 1;
}

std::uint16_t TP_SetFieldDisplayed(std::uint8_t field) {
    // A field without an entry is ignored, and the answer is 1 in that case too.
    if (::EntryState* state = EntryOf(field)) state->DisplayFlag = 1;
    return 1;
}

std::uint16_t TP_ClearFieldDisplayed(std::uint8_t field) {
    if (::EntryState* state = EntryOf(field)) state->DisplayFlag = 0;
    return 1;
}

void TP_MarkFieldModified(std::uint8_t field) { TP_SetFieldModification(field, 1); }

void TP_SetFieldModification(std::uint8_t field, std::int32_t kind) {
    // The kind is kept per list entry, so the list must be indexed before a field can be marked;
    // otherwise the mark is lost without notice. TP_ObjectEntryText shows it as Mod.
    if (::EntryState* state = EntryOf(field)) state->ModificationKind = kind;
}

bool TP_FieldLogicalBlock(unsigned field, std::uint8_t& logicalBlock) {
    // The work area is tested here so that the question can be asked before it exists. On false,
    // logicalBlock keeps the caller's value.
    const std::uint8_t* list = TP_WorkArea() != nullptr ? CurrentList() : nullptr;
    if (list == nullptr || field >= kTpFieldCount || Area().EntryOfField[field] == kTpNoEntry) return false;
    logicalBlock = TpDescriptor{TP_ObjectEntryDescriptor(list, Area().EntryOfField[field])}.Block();
    return true;
}

std::uint8_t TP_PhysicalBlockOf(std::int32_t cardType, unsigned version, std::uint8_t logicalBlock) {
    // Other card types and blocks beyond the image have no mapping and come back unchanged, which
    // also keeps the map index in range.
    if ((cardType != 1 && cardType != 5) || logicalBlock >= kTpImageBlocks) return logicalBlock;
    const std::uint8_t* map = TP_BlockMapOf(cardType, version);
    if (map == nullptr) return logicalBlock;
    // After a leading byte the map holds two bytes per block, and the second one names the partner
    // in its low seven bits. Block 3 uses bytes 7 and 8: with 0x00 and 0x05 it maps to 5.
    const std::uint8_t partner = map[2 + 2 * logicalBlock] & 0x7F;
    // An unmapped block (partner 0, no flag) stays where it is.
    const bool flagged = (map[1 + 2 * logicalBlock] & 0x80) != 0 || (map[2 + 2 * logicalBlock] & 0x80) != 0;
    return partner == 0 && !flagged ? logicalBlock : partner;
}

std::uint8_t TP_PhysicalBlock(std::uint8_t logicalBlock) {
    // Without a context or work area no map can be chosen, so the block number is returned as it
    // is.
    if (TP_Context() == nullptr || TP_WorkArea() == nullptr) return logicalBlock;
    return TP_PhysicalBlockOf(TP_Context()->CardType, Area().BlockMapVersion, logicalBlock);
}

// Reads the constant table, so it works before TP_BuildFieldNames has run; an unknown number gives
// an empty text.
const char* TP_FieldName(unsigned field) { return field < kTpFieldCount ? kNames[field] : ""; }

void TP_BuildFieldNames() {
    std::memset(&g_names[0], 0, sizeof g_names[0]);
    for (unsigned f = 0; f < kTpFieldCount; ++f) {
        // A name longer than the record's space is cut and still ends with a zero.
        std::snprintf(g_names[f].Name, sizeof g_names[f].Name, "%s", kNames[f]);
    }
}

// A number outside the dictionary gives record 0, so the reference is valid for any input.
const TpFieldName& TP_FieldNameRecord(unsigned field) { return g_names[field < kTpFieldCount ? field : 0]; }

void TP_ClearFieldOverlayFlags() {
    for (TpFieldName& record : g_names) record.Overlay = 0;
}

void TP_ClearFieldMarks() {
    for (TpFieldName& record : g_names) record.Mark = 0;
}

void TP_DumpFieldNameTable() {
    int primary = 0, primaryCount = 0, duplicate = 0, duplicateCount = 0;
    for (unsigned f = 0; f < kTpFieldCount; ++f) {
        const TpFieldName& r = g_names[f];
        std::printf("\n# iFS:%2u   Size:%2d bits   Dup:%d   Ovl:%s   %s ", f, r.Size, r.DuplicateSize,
                    r.Overlay >= 1 ? "Yes" : "No ", r.Name);
        // A field with both a size and a duplicate size is counted in both groups. One with 16 and
        // 16 bits adds 32 bits and two fields to the totals.
        if (r.Size > 0) primary += r.Size, ++primaryCount;
        if (r.DuplicateSize > 0) duplicate += r.DuplicateSize, ++duplicateCount;
    }
    std::printf("\n# Primary Fields Size   : %3d        Nb        : %2d", primary, primaryCount);
    std::printf("\n# Duplicate Fields Size : %3d        NbDup     : %2d", duplicate, duplicateCount);
    std::printf("\n# Total Size            : %3d bits   Nb Fields : %2d", primary + duplicate,
                primaryCount + duplicateCount);
    std::fflush(stdout);
}

// Null clears the suffix. The text is copied, so the caller's string need not outlive the call.
void TP_SetCurrencySuffix(const char* suffix) { g_currency = suffix != nullptr ? suffix : ""; }

// The result points to the shared buffer and holds only until the next call. The format is the
// print code of an object entry, as TP_ObjectEntryText passes it.
const char* TP_FormatFieldValue(unsigned format, const std::int32_t* value) {
    const std::int32_t v = *value;
    const auto u = static_cast<std::uint32_t>(v);
    switch (format) {
        case 0:
        case 1:
        case 2:
            std::snprintf(g_text, sizeof g_text, "%04X", u);
            break;
        case 3:
            // Day in the low five bits, month in the next four, then seven bits of years from
            // 1980. 12399 gives 15/03/2004.
            std::snprintf(g_text, sizeof g_text, "%02u/%02u/%04u", u & 0x1F, (u >> 5) & 0x0F, ((u >> 9) & 0x7F) + 1980);
            break;
        case 4:
            // The low five bits count seconds in steps of two, so odd seconds cannot be shown.
            // 17199 gives 08:25:30.
            std::snprintf(g_text, sizeof g_text, "%02u:%02u:%02u", (u >> 11) & 0x1F, (u >> 5) & 0x3F, (u & 0x1F) * 2);
            break;
        case 5: {
            char text[20];
            TP_FormatDateTime(v, text);
            std::snprintf(g_text, sizeof g_text, "%s", text);
            break;
        }
        case 6: {
            // The fifth byte stays zero and ends the text, since the four value bytes need not
            // contain a zero. A zero among them ends it earlier.
            char text[5] = {};
            std::memcpy(text, value, 4);
            std::snprintf(g_text, sizeof g_text, "%s", text);
            break;
        }
        case 7:
            std::snprintf(g_text, sizeof g_text, "%6d", v);
            break;
        case 8:
        case 9:
            std::snprintf(g_text, sizeof g_text, "%6d%s", v, g_currency.c_str());
            break;
        default:
            break;
    }
    return g_text;
}

std::string TP_ObjectEntryText(std::uint8_t entry) {
    const std::uint8_t* list = CurrentList();
    // The entry is a position in the current list, not a field number; without a list or past its
    // end the text is empty.
    if (list == nullptr || entry >= TP_ObjectListCount(list)) return "";
    const std::uint8_t field = TP_ObjectEntryField(list, entry);
    const TpDescriptor d{TP_ObjectEntryDescriptor(list, entry)};
    // An entry whose field number is outside the dictionary is still printed, with an empty name
    // and value 0, so that the list can be inspected in full.
    const std::int32_t* slot = field < kTpFieldCount ? &TP_Context()->FieldValue[field] : nullptr;
    std::int32_t value = 0;
    if (slot != nullptr) std::memcpy(&value, slot, sizeof value);
    char line[256];
    // The line may hold only one formatted value, because a second call would overwrite the shared
    // buffer before it is printed.
    std::snprintf(
        line, sizeof line, "\n[%-36s iOL:%03u-ID:%03u (%10s=%08X) A%2u O:%3u L:%3u  AF%1u O%1u DC%1u P%2u  Mod:%d",
        TP_FieldName(field), entry, field, TP_FormatFieldValue(d.Print(), &value), static_cast<std::uint32_t>(value),
        d.Block(), d.Offset(), d.Length(), d.Relative() ? 1u : 0u, d.NoRead() ? 1u : 0u, d.ValueField() ? 1u : 0u,
        d.Print(), entry < kTpObjectListMax ? Area().EntryState[entry].ModificationKind : 0);
    std::string text = line;
    // These are the low and high halves of the two block allocation descriptors, so the numbers of
    // their set bits are listed after the value.
    if (field == 52 || field == 53 || field == 56 || field == 57) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, sizeof bytes);
        std::string bits;
        for (unsigned k = 0; k < 32; ++k) {
            // Bits are numbered from the most significant bit of each byte, in memory order. Bytes
            // 0x80, 0x01, 0x00, 0x00 give 0 and 15 for a low half; a high half adds 32, giving 32
            // and 47.
            if ((bytes[k / 8] >> (7 - k % 8)) & 1u) {
                if (!bits.empty()) bits += "; ";
                bits += std::to_string(k + (field == 53 || field == 57 ? 32 : 0));
            }
        }
        if (!bits.empty()) text += " = " + bits;
    }
    return text;
}

void TP_DumpObjectEntry(std::uint8_t entry) {
    std::fputs(TP_ObjectEntryText(entry).c_str(), stdout);
    // Flushed at once so that the line is not held back in the output buffer if the program stops
    // soon after.
    std::fflush(stdout);
}
