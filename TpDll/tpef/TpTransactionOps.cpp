/*
 * Supplies the small steps a card transaction is put together from: checks that refuse the card,
 * and updates of its fields. Card fields are numbered entries of the context, and changes to them
 * go through one helper that also marks them modified. The work area provides the current fare
 * product, its option record and the transaction type, so it must be filled in before the steps
 * that depend on a product. Checks report through TP_Refuse, in most cases with the abort mode,
 * while TP_RecordRefusal notes the refusal and lets the caller go on.
 */
#include "TpDll/tpef/TpTransactionOps.h"

#include <cstring>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr std::uint8_t kAreaCode = 40;
constexpr std::uint8_t kBlockingFlag = 74;
constexpr std::uint8_t kEntryExit = 120;
constexpr std::uint8_t kRejectCode = 125;
constexpr std::uint8_t kRemainingJourneys = 164;
constexpr std::uint8_t kUsedJourneys = 118;
constexpr std::uint8_t kRecordFirst = 95;  // UTR_TransactionNumberLSBToWR to UTR_TransactionEquipmentNumberToWR
constexpr std::uint8_t kFat1Sequence = 54;
constexpr std::uint8_t kFat2Sequence = 58;
constexpr std::uint8_t kIssueCompanyNumber = 26;
constexpr std::uint8_t kIssueDate = 29;
constexpr std::uint8_t kExpiryDate = 30;
constexpr std::uint8_t kIssueStatus = 32;
constexpr std::uint32_t kWornSequence = 0x1FFF0;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kUseByDate = 63;
constexpr unsigned kIssuanceReject = 108;
constexpr unsigned kNotInitialized = 147;
constexpr unsigned kTotallyRefunded = 148;
constexpr unsigned kBlocked = 107;
constexpr unsigned kLineNotAllowed = 48;
// Taking 17 off turns both positions into offsets within the Parameters block: the code is its
// byte 189 and the value its bytes 190 to 193.
constexpr std::size_t kBlackListCode = 206 - 17;  // in the block of overall parameters
constexpr std::size_t kBlackListValue = 207 - 17;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

// Write card fields through here: a value stored directly would not be marked modified. The mark
// is set even when the value stays the same.
void SetField(std::uint8_t field, std::uint32_t value) {
    Ctx().FieldValue[field] = static_cast<std::int32_t>(value);
    TP_MarkFieldModified(field);
}
std::uint32_t Field(std::uint8_t field) { return static_cast<std::uint32_t>(Ctx().FieldValue[field]); }

// The other bits of the field are kept: switching bit 1 on in 0x1 gives 0x3.
void SetBit(std::uint8_t field, unsigned bit, bool on) {
    const std::uint32_t mask = 1u << bit;
    SetField(field, on ? (Field(field) | mask) : (Field(field) & ~mask));
}

std::uint32_t Read32(const std::uint8_t* p) { return BmfGet32(p); }

const std::uint8_t* CurrentDefinition() { return TP_ProductDefinition(Area().CurrentFareProduct); }

std::uint16_t OptionFlags() {
    const std::uint8_t* option = Area().ProductOptionRecord;
    // Low byte first: bytes 0x00, 0x80 read as 0x8000. Without an option record every flag reads
    // as off, so the checks that depend on one are skipped.
    return option != nullptr ? static_cast<std::uint16_t>(option[3] | option[4] << 8) : 0;
}

std::int64_t Grace() { return TP_GraceSeconds(); }

std::uint16_t OptionWord29() {
    const std::uint8_t* option = Area().ProductOptionRecord;
    return option != nullptr ? static_cast<std::uint16_t>(option[29] | option[30] << 8) : 0;
}

// The profiles benefaction search: true with the code and value of the matching record.
bool FromProfiles(std::uint8_t& code, std::uint32_t& value) {
    const std::uint8_t* table = TP_BmfTables().profiles;
    const std::uint8_t* option = Area().ProductOptionRecord;
    const std::uint16_t product = Area().CurrentFareProduct;
    // Leaves here without touching code and value, so the caller keeps the zeros it started with.
    if (table == nullptr || product >= 300) return false;
    const unsigned count = BmfGet16(table);
    const std::uint8_t flags = option != nullptr ? option[51] : 0;
    // Record 0 holds the default and is left out of the matching. Records are 13 bytes long after
    // a 2-byte count, so record 1 starts at byte 15.
    for (unsigned r = 1; r < count; ++r) {
        const std::uint8_t* record = table + 2 + 13 * r;
        if (record[3] != (Field(kAreaCode) & 0xFF)) continue;
        // The area must match in every case; the product counts only with option flag 0x1 and the
        // profile only with 0x4. With no option record the first record of the area wins.
        if ((flags & 0x1) != 0 && BmfGet16(record + 1) != product) continue;
        if ((flags & 0x4) != 0 && record[0] != Area().Profile) continue;
        code = record[8];
        value = Read32(record + 9);
        return true;
    }
    // On a miss the default record is still handed out, although the answer is false; the caller
    // uses it when the product has no definition.
    if (count > 0) {
        code = table[2 + 8];
        value = Read32(table + 2 + 9);
    }
    return false;
}

}  // namespace

const std::uint8_t* TP_ProductDefinition(std::uint16_t product) {
    const FareParameters* fare = Ctx().FareParameters;
    if (fare == nullptr || product == 0 || product >= 512) return nullptr;
    const std::uint8_t index = fare->Products.Index[product];
    // Index 255 means that the product has no definition. The bound on the decoded array also
    // catches an index beyond its end.
    if (index == 255 || fare->Products.Products.items == nullptr || index >= fare->Products.Products.count) {
        return nullptr;
    }
    return reinterpret_cast<const std::uint8_t*>(&fare->Products.Products.items[index]);
}

std::int64_t TP_GraceSeconds() {
    const OverallParamSet* overall = Ctx().OverallSystemParameters;
    return overall != nullptr ? static_cast<std::int64_t>(overall->MaxTimeDeviation) : 0;
}

std::uint16_t TP_RecordRefusal(std::uint16_t product, std::uint8_t code) {
    Ctx().Result = 1;
    Ctx().RefuseCode = code;
    Area().FareProductAtFailure = product;
    // The continue mode lets the lines below run, and the fixed answer 1 can be passed straight on
    // by the caller.
    TP_Refuse(code, kTpContinue);
    Ctx().RefusalRecorded = 1;
    return 1;
}

void TP_SetRejectCode(std::uint8_t code) { SetField(kRejectCode, code); }

void TP_SetCardAction(std::uint8_t kind, std::uint8_t) {
    TpgContext& c = Ctx();
    // Cleared first, so that no action of an earlier card remains when none of the sources below
    // gives one.
    c.CardActionCode = 0;
    c.CardActionValueHigh = c.CardActionValueLow = 0;
    std::uint8_t code = 0;
    std::uint32_t value = 0;
    if (kind == 1) {
        if (const OverallParamSet* overall = c.OverallSystemParameters) {
            const auto* block = reinterpret_cast<const std::uint8_t*>(&overall->Parameters);
            code = block[kBlackListCode];
            // Copied bytewise because the value may lie at an unaligned address.
            std::memcpy(&value, block + kBlackListValue, sizeof value);
        }
    } else if (!FromProfiles(code, value)) {
        // After a miss, the definition's byte 57 and bytes 58 to 61 replace what the profile
        // search left. Without a definition the default profile record stands, or zero if there
        // was none.
        if (const std::uint8_t* definition = CurrentDefinition()) {
            code = definition[57];
            std::memcpy(&value, definition + 58, sizeof value);
        }
    }
    c.CardActionCode = code;
    // The 32-bit value leaves in two halves: 0x00012345 becomes 1 and 0x2345.
    c.CardActionValueHigh = static_cast<std::uint16_t>(value >> 16);
    c.CardActionValueLow = static_cast<std::uint16_t>(value & 0xFFFF);
}

void TP_ClearTransactionType() { Area().TransactionType = 0; }
void TP_SetTransactionType(std::uint8_t type) {
    // Bit 7 is a separate flag and survives a change of type: 0x85 with new type 3 becomes 0x83.
    // The type itself should stay below 0x80, or it would set the flag.
    Area().TransactionType = static_cast<std::uint8_t>((Area().TransactionType & 0x80) | type);
}
void TP_SetTransactionTypeFlag() { Area().TransactionType |= 0x80; }
std::uint8_t TP_TransactionType() { return Area().TransactionType & 0x7F; }
std::uint8_t TP_TransactionTypeOf(std::uint8_t value) { return value & 0x7F; }

bool TP_IsEntryExitMode() { return Ctx().EntryExitMode == 1; }

void TP_RecordEntry() {
    std::uint32_t bits = Field(kEntryExit) | 0x1;
    // Bit 1 is added only in entry-exit mode and is not cleared otherwise: 0xE0 becomes 0xE3 in
    // that mode, else 0xE1.
    if (TP_IsEntryExitMode()) bits |= 0x2;
    SetField(kEntryExit, bits);
    Ctx().EntryDirection = 1;
}

void TP_RecordExit() {
    // Both entry bits go whatever the mode is; the count in bits 5 to 7 is kept.
    SetField(kEntryExit, Field(kEntryExit) & ~0x3u);
    Ctx().EntryDirection = 0;
}

void TP_SetBlockingFlagBit0(std::uint8_t on) { SetBit(kBlockingFlag, 0, on != 0); }
void TP_SetBlockingFlagBit1(std::uint8_t on) { SetBit(kBlockingFlag, 1, on != 0); }

void TP_CheckBlockingFlag() {
    if ((Field(kBlockingFlag) & 0x1) != 0) {
        // The card action is put into the context before the aborting refusal is raised.
        TP_SetCardAction(1, 255);
        TP_Refuse(kBlocked, kTpAbort);
    }
    if ((Field(kBlockingFlag) & 0x2) != 0) TP_Refuse(kBlocked, kTpAbort);
}

// The answer is the code the caller should keep, 0 meaning none. A code without a case of its own
// is neither refused nor kept.
std::uint8_t TP_CheckRejectCode() {
    const auto code = static_cast<std::uint8_t>(Field(kRejectCode));
    const bool entryGate = Ctx().EntryGate == 1;
    switch (code) {
        case 111:
        case 153:
        case 154:
        case 161:
            TP_Refuse(code, kTpAbort);
            return 0;
        case 114:
        case 170:
            // The two codes mirror each other: 114 is refused at an entry gate, 170 anywhere but
            // there. Where it is not refused, the code is kept.
            if (entryGate == (code == 114)) TP_Refuse(code, kTpAbort);
            return code;
        case 129:
            // Code 129 refuses nothing; it asks for an exit to be created later and is then
            // dropped.
            Area().ExitToCreate = 1;
            return 0;
        case 162: {
            if (!entryGate) TP_Refuse(code, kTpAbort);
            const std::uint8_t* definition = CurrentDefinition();
            const unsigned count = (Field(kEntryExit) >> 5) & 0x7;
            // The count has three bits and so holds 7 at most. With 5 on the card, a definition
            // byte of 2 leaves it alone, while 3 would make 8 and clears it to 0.
            if (count + (definition != nullptr ? definition[56] : 0) > 7)
                SetField(kEntryExit, Field(kEntryExit) & ~0xE0u);
            return 0;
        }
        default:
            return 0;
    }
}

void TP_CheckIssuance() {
    // One sequence number at the limit is enough: 0x1FFEF passes, 0x1FFF0 is refused.
    if (Field(kFat1Sequence) >= kWornSequence || Field(kFat2Sequence) >= kWornSequence) {
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    if (Field(kIssueCompanyNumber) != 2) TP_Refuse(kIssuanceReject, kTpAbort);
    const std::int64_t now = Ctx().TransactionTime;
    // Expiry matters only for products with option flag 0x8000. With a grace of 300 seconds a card
    // still passes exactly 300 seconds after its expiry time and is refused one second later.
    if ((OptionFlags() & 0x8000) != 0 && TP_PackedDateToTime(Field(kExpiryDate)) + Grace() < now) {
        TP_Refuse(kUseByDate, kTpAbort);
    }
    // The grace works the other way here, allowing for an issuing clock that ran ahead of ours.
    if (TP_PackedDateToTime(Field(kIssueDate)) - Grace() > now) TP_Refuse(kIssuanceReject, kTpAbort);
    const std::uint32_t status = Field(kIssueStatus);
    if (status == 0) TP_Refuse(kNotInitialized, kTpAbort);
    if (status == 4 || status == 5) TP_Refuse(kTotallyRefunded, kTpAbort);
    // What remains accepted is status 1, 2, 3, 6, 8 and 9.
    if (status == 7 || status > 9) TP_Refuse(kIssuanceReject, kTpAbort);
}

std::uint16_t TP_CheckLine(std::uint16_t line, std::uint16_t fallback) {
    if (BMF_FindLine(line) != nullptr) return line;
    if (BMF_FindLine(fallback) == nullptr) TP_Refuse(kLineNotAllowed, kTpAbort);
    return fallback;
}

bool TP_SameBusinessDayAsLastUse() {
    TP_DateTime today = TP_CurrentDate();
    TP_MoveToBusinessDay(today);
    // Clock times are zeroed on both sides so that only the days are compared; otherwise two uses
    // on one day would differ.
    today.Hour = today.Minute = today.Second = 0;
    TP_DateTime last{};
    if (Ctx().CardType == 5) {
        CTL_BusinessDayOfLastTransaction(last);
    } else {
        CTL_BusinessDayOfTransaction(last);
    }
    last.Hour = last.Minute = last.Second = 0;
    return TP_ToTime(today) == TP_ToTime(last);
}

void TP_CarryJourneysToRemaining() {
    // The date comparison comes last, after the two cheap tests. The used count itself is not
    // reset here, only copied: 3 used become 3 remaining.
    if (Field(kUsedJourneys) == 0 || (OptionWord29() & 0x4) == 0 || TP_SameBusinessDayAsLastUse()) return;
    SetField(kRemainingJourneys, Field(kUsedJourneys));
}

void TP_DecrementRemainingJourneys() {
    // At zero nothing is written, so the field is not marked either. Only the low byte counts, and
    // a write clears the bits above it.
    if ((Field(kRemainingJourneys) & 0xFF) != 0) SetField(kRemainingJourneys, (Field(kRemainingJourneys) & 0xFF) - 1);
}

void TP_CountJourneyUp() { SetField(kUsedJourneys, (Field(kUsedJourneys) + 1) & 0xFF); }

void TP_CountJourneyDown() {
    if ((Field(kUsedJourneys) & 0xFF) != 0) SetField(kUsedJourneys, (Field(kUsedJourneys) & 0xFF) - 1);
}

std::uint32_t TP_DatePlusDays(std::uint32_t packedDate, std::uint16_t days) {
    TP_DateTime date{};
    TP_UnpackDate(date, packedDate);
    // The first day counts as one of the days: 7 days from 1 January end on 7 January. Both 0 and
    // 1 leave the date as it is.
    TP_AddDays(date, days == 0 ? 0 : days - 1);
    return TP_PackDate(packedDate, date);
}

// Identifier 0x00123456 has type 3 and operator 0x12.
std::uint8_t TP_EquipmentTypeOf(std::uint32_t equipmentId) { return (equipmentId >> 12) & 0xF; }
std::uint8_t TP_EquipmentOperatorOf(std::uint32_t equipmentId) { return (equipmentId >> 16) & 0xFF; }

void TP_FillTransactionRecord(std::uint8_t first, std::uint8_t number, std::uint8_t type, std::uint16_t value,
                              std::uint32_t after, std::uint32_t operatorOrGroup, std::uint8_t location) {
    const TpgContext& c = Ctx();
    // The order must follow the field numbers, since entry i goes to field first + i. For the
    // record to write, number goes to field 95 and EquipmentId to 102.
    const std::uint32_t fields[8] = {
        number,        static_cast<std::uint32_t>(c.TransactionTime), type, value, after, operatorOrGroup, location,
        c.EquipmentId,
    };
    for (unsigned i = 0; i < 8; ++i) SetField(static_cast<std::uint8_t>(first + i), fields[i]);
}

std::uint16_t TP_FillTransactionRecordToWrite(std::uint8_t number, std::uint8_t type, std::uint16_t value,
                                              std::uint8_t location) {
    const TpgContext& c = Ctx();
    TP_FillTransactionRecord(
        kRecordFirst, number, type, value,
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(c.TPCtxOut_ReadElectronicValue) - value),
        c.ServiceProviderId, location);
    return 0;
}
