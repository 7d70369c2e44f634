/*
 * Holds the token's rules on top of the decoded fields: which status and reject code each
 * equipment accepts, how a token is invalidated, and which bytes its MAC covers. The checks read
 * the fields through TP_Field and report through TP_Refuse, so the fields must have been decoded
 * before. Invalidation and the clearing of a reject code only change field values; the bytes for
 * the card are made later by LlUl_PrepareWrite.
 */
#include "TpDll/tpef/LlToken.h"

#include <cstring>
#include <optional>

#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpSerialKeySearch.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "tpef\\lltoken";
constexpr std::uint8_t kGate = 6;
constexpr std::uint8_t kTicketVendingMachine = 8;
constexpr std::uint8_t kCstToken = 5;
constexpr std::uint8_t kInvalidated = 5;
// Serves both as the reject code stored on the token and as the refusal number, like 44 and 170
// below.
constexpr std::uint8_t kBlackListed = 35;
constexpr unsigned kFamilyNotFound = 3;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kOutOfDate = 44;
constexpr unsigned kStatusError = 119;
constexpr unsigned kSuspect = 170;
constexpr unsigned kMacDataCapacity = 30;
constexpr unsigned kTokenMacData = 17;

TpgContext& Ctx() { return *TP_Context(); }
void Mark(std::initializer_list<std::uint8_t> fields) {
    for (const std::uint8_t field : fields) TP_MarkFieldModified(field);
}

void PutLittle(std::uint8_t* bytes, std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Status and reject code get new values, while the marked fields keep theirs and are only flagged.
// The set depends on the family: 300 and 310 have no remaining journeys to mark, and 430 marks
// just two fields. Another family aborts.
void LlTok_Invalidate() {
    TP_SetField(F_RejectCode, kBlackListed);
    const std::uint16_t family = TP_WorkArea()->CurrentFamily;
    switch (family) {
        case 300:
        case 310:
            TP_SetField(F_CSCIssueStatus, kInvalidated);
            Mark({F_StationZone, F_TransactionDateAndTime, F_TransactionDate, F_URT_TransactionEquipmentNumber,
                  F_OperatorCode, F_EntryExit, F_TestFlag});
            return;
        case 400:
        case 410:
        case 420:
            TP_SetField(F_CSCIssueStatus, kInvalidated);
            Mark({F_StationZone, F_EntryExit, F_TestFlag, F_TransactionDateAndTime, F_TransactionDate,
                  F_URT_TransactionEquipmentNumber, F_RemainingNumberOfJourneys});
            return;
        case 430:
            TP_SetField(F_CSCIssueStatus, kInvalidated);
            Mark({F_RemainingNumberOfJourneys, F_EntryExit});
            return;
        default:
            SIM_Trace(kSource, __LINE__, "\n# ERROR : Unknown Family number %d !\n", family);
            TP_Refuse(kFamilyNotFound, kTpAbort);
    }
}

// A gate accepts status 1 and those from 6 up, so 0 and 2 to 5 are refused. A vending machine
// refuses only 3 and 5. An invalidated token, status 5, is therefore refused by both.
void LlTok_CheckStatus(std::uint8_t abort) {
    const std::uint32_t status = TP_Field(F_CSCIssueStatus) & 0xFF;
    const std::uint8_t equipment = Ctx().EquipmentType;
    if (equipment == kGate) {
        if (status == 1 || status >= 6) return;
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Incorrect Token Status (%u) : Go to the VOG\n", status);
        TP_Refuse(kStatusError, abort);
    } else if (equipment == kTicketVendingMachine) {
        if (status != 3 && status != 5) return;
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Incorrect Status : Go to the BIM\n");
        TP_Refuse(kStatusError, abort);
    } else {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Unknown Equipment Type %d !\n", equipment);
        TP_Refuse(kProcessForbidden, abort);
    }
}

// The equipment is tested first, so an unknown type is refused even when the code is 0. Code 35
// stops the token on both types; 44 and 170 matter only at a gate. A code that gets past these
// tests, such as 44 at a vending machine or 201 at a gate, is reset to 0.
void LlTok_CheckRejectCode() {
    const std::uint32_t code = TP_Field(F_RejectCode) & 0xFF;
    const std::uint8_t equipment = Ctx().EquipmentType;
    if (equipment != kGate && equipment != kTicketVendingMachine) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Unknown Equipment Type %d !\n", equipment);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    if (code == 0) return;
    if (code == kBlackListed) {
        if (equipment == kGate) TP_SetCardAction(1, 0);
        SIM_Trace(kSource, __LINE__, "\n# ERROR : RejectCode = BlackListTicket\n");
        TP_Refuse(kBlackListed, kTpAbort);
    }
    if (equipment == kGate && code == kOutOfDate) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : RejectCode = OutOfDate\n");
        TP_Refuse(kOutOfDate, kTpAbort);
    }
    if (equipment == kGate && code == kSuspect) {
        // With EntryGate set the token goes on and keeps the code, hence the return before the
        // clearing below.
        if (Ctx().EntryGate == 0) TP_Refuse(kSuspect, kTpAbort);
        return;
    }
    // Cleared from the token at the next write.
    TP_SetField(F_RejectCode, 0);
}

bool LlTok_HasTestEntryExit() { return Ctx().CstType == kCstToken && TP_Field(F_TestEntryExit) != 0; }
bool LlTok_IsEntered() { return (TP_Field(F_EntryExit) & 1u) != 0; }
bool LlTok_IsExited() { return !LlTok_IsEntered(); }

bool LlTok_FindInBlackList() {
    TpgContext& c = Ctx();
    // Cleared first, so that a token not in the list does not keep the code of an earlier search.
    c.ListCode = 0;
    const std::optional<std::uint16_t> code =
        TP_FindSerialKey(c.CscBlackList, TpSerialMedium::Token, TP_CardSerialKey());
    if (code) c.ListCode = *code;
    return code.has_value();
}

// The fields are packed without gaps, low byte first: 3 + 4 + 2 + 2 + 2 + 2 + 1 + 1 = 17. Product
// 310 (0x136) becomes 36 01 at offset 7. Signing and checking both use this layout, so a changed
// order or width would make existing MACs fail.
void LlTok_MacData(std::uint8_t* data, std::uint16_t* length) {
    std::memset(data, 0, kMacDataCapacity);
    PutLittle(data, TP_Field(F_ManufacturerSerialNumber), 3);
    PutLittle(data + 3, TP_Field(F_ManufacturerCode_HI), 4);
    PutLittle(data + 7, TP_Field(F_FareProductType), 2);
    PutLittle(data + 9, TP_Field(F_CSCIssueDate), 2);
    PutLittle(data + 11, TP_Field(F_CSCExpiryDate), 2);
    PutLittle(data + 13, TP_Field(F_UtilizationTime), 2);
    data[15] = static_cast<std::uint8_t>(TP_Field(F_FareFixedPrice));
    data[16] = static_cast<std::uint8_t>(TP_Field(F_TestEntryExit));
    *length = kTokenMacData;
}
