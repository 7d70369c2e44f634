#include "TpDll/tpef/TpTransactionOps.h"

#include <cstring>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr std::uint8_t kAreaCode = 40;
constexpr std::uint8_t kBlockingFlag = 74;
constexpr std::uint8_t kEntryExit = 120;
constexpr std::uint8_t kRejectCode = 125;
constexpr std::uint8_t kRemainingJourneys = 164;
constexpr std::uint8_t kRecordFirst = 95;  // UTR_TransactionNumberLSBToWR to UTR_TransactionEquipmentNumberToWR
constexpr unsigned kBlocked = 107;
constexpr unsigned kLineNotAllowed = 48;
constexpr std::size_t kBlackListCode = 206 - 17;  // in the block of overall parameters
constexpr std::size_t kBlackListValue = 207 - 17;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

void SetField(std::uint8_t field, std::uint32_t value) {
    Ctx().FieldValue[field] = static_cast<std::int32_t>(value);
    TP_MarkFieldModified(field);
}
std::uint32_t Field(std::uint8_t field) { return static_cast<std::uint32_t>(Ctx().FieldValue[field]); }

void SetBit(std::uint8_t field, unsigned bit, bool on) {
    const std::uint32_t mask = 1u << bit;
    SetField(field, on ? (Field(field) | mask) : (Field(field) & ~mask));
}

std::uint32_t Read32(const std::uint8_t* p) { return BmfGet32(p); }

// The profiles benefaction search: true with the code and value of the matching record.
bool FromProfiles(std::uint8_t& code, std::uint32_t& value) {
    const std::uint8_t* table = TP_BmfTables().profiles;
    const std::uint8_t* option = Area().ProductOptionRecord;
    const std::uint16_t product = Area().CurrentFareProduct;
    if (table == nullptr || product >= 300) return false;
    const unsigned count = BmfGet16(table);
    const std::uint8_t flags = option != nullptr ? option[51] : 0;
    for (unsigned r = 1; r < count; ++r) {
        const std::uint8_t* record = table + 2 + 13 * r;
        if (record[3] != (Field(kAreaCode) & 0xFF)) continue;
        if ((flags & 0x1) != 0 && BmfGet16(record + 1) != product) continue;
        if ((flags & 0x4) != 0 && record[0] != Area().Profile) continue;
        code = record[8];
        value = Read32(record + 9);
        return true;
    }
    if (count > 0) {
        code = table[2 + 8];
        value = Read32(table + 2 + 9);
    }
    return false;
}

}  // namespace

std::uint16_t TP_RecordRefusal(std::uint16_t product, std::uint8_t code) {
    Ctx().Result = 1;
    Ctx().RefuseCode = code;
    Area().FareProductAtFailure = product;
    TP_Refuse(code, kTpContinue);
    Ctx().RefusalRecorded = 1;
    return 1;
}

void TP_SetRejectCode(std::uint8_t code) { SetField(kRejectCode, code); }

void TP_SetCardAction(std::uint8_t kind, std::uint8_t) {
    TpgContext& c = Ctx();
    c.CardActionCode = 0;
    c.CardActionValueHigh = c.CardActionValueLow = 0;
    std::uint8_t code = 0;
    std::uint32_t value = 0;
    if (kind == 1) {
        if (const OverallParamSet* overall = c.OverallSystemParameters) {
            const auto* block = reinterpret_cast<const std::uint8_t*>(&overall->Parameters);
            code = block[kBlackListCode];
            std::memcpy(&value, block + kBlackListValue, sizeof value);
        }
    } else if (!FromProfiles(code, value)) {
        const FareParameters* fare = c.FareParameters;
        const std::uint16_t product = Area().CurrentFareProduct;
        if (fare != nullptr && product != 0 && product < 512) {
            const std::uint8_t index = fare->Products.Index[product];
            if (index != 255 && fare->Products.Products.items != nullptr && index < fare->Products.Products.count) {
                const auto* definition = reinterpret_cast<const std::uint8_t*>(&fare->Products.Products.items[index]);
                code = definition[57];
                std::memcpy(&value, definition + 58, sizeof value);
            }
        }
    }
    c.CardActionCode = code;
    c.CardActionValueHigh = static_cast<std::uint16_t>(value >> 16);
    c.CardActionValueLow = static_cast<std::uint16_t>(value & 0xFFFF);
}

void TP_ClearTransactionType() { Area().TransactionType = 0; }
void TP_SetTransactionType(std::uint8_t type) {
    Area().TransactionType = static_cast<std::uint8_t>((Area().TransactionType & 0x80) | type);
}
void TP_SetTransactionTypeFlag() { Area().TransactionType |= 0x80; }
std::uint8_t TP_TransactionType() { return Area().TransactionType & 0x7F; }
std::uint8_t TP_TransactionTypeOf(std::uint8_t value) { return value & 0x7F; }

bool TP_IsEntryExitMode() { return Ctx().EntryExitMode == 1; }

void TP_RecordEntry() {
    std::uint32_t bits = Field(kEntryExit) | 0x1;
    if (TP_IsEntryExitMode()) bits |= 0x2;
    SetField(kEntryExit, bits);
    Ctx().EntryDirection = 1;
}

void TP_RecordExit() {
    SetField(kEntryExit, Field(kEntryExit) & ~0x3u);
    Ctx().EntryDirection = 0;
}

void TP_SetBlockingFlagBit0(std::uint8_t on) { SetBit(kBlockingFlag, 0, on != 0); }
void TP_SetBlockingFlagBit1(std::uint8_t on) { SetBit(kBlockingFlag, 1, on != 0); }

void TP_CheckBlockingFlag() {
    if ((Field(kBlockingFlag) & 0x1) != 0) {
        TP_SetCardAction(1, 255);
        TP_Refuse(kBlocked, kTpAbort);
    }
    if ((Field(kBlockingFlag) & 0x2) != 0) TP_Refuse(kBlocked, kTpAbort);
}

std::uint16_t TP_CheckLine(std::uint16_t line, std::uint16_t fallback) {
    if (BMF_FindLine(line) != nullptr) return line;
    if (BMF_FindLine(fallback) == nullptr) TP_Refuse(kLineNotAllowed, kTpAbort);
    return fallback;
}

void TP_DecrementRemainingJourneys() {
    if ((Field(kRemainingJourneys) & 0xFF) != 0) SetField(kRemainingJourneys, (Field(kRemainingJourneys) & 0xFF) - 1);
}

std::uint16_t TP_FillTransactionRecordToWrite(std::uint8_t number, std::uint8_t type, std::uint16_t value,
                                              std::uint8_t location) {
    TpgContext& c = Ctx();
    const std::uint32_t fields[8] = {
        number,
        static_cast<std::uint32_t>(c.TransactionTime),
        type,
        value,
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(c.TPCtxOut_ReadElectronicValue) - value),
        c.ServiceProviderId,
        location,
        c.EquipmentId,
    };
    for (unsigned i = 0; i < 8; ++i) SetField(static_cast<std::uint8_t>(kRecordFirst + i), fields[i]);
    return 0;
}
