/*
 * Shared steps from which the token and ticket formulas are built: opening and closing a control,
 * acting on a black-list hit, writing the last transaction, and the list control and sale of
 * tokens. Inputs come from the context, card data goes through TP_Field and TP_SetField, and
 * ActionType in the work area decides which part of a list control or sale runs. A control formula
 * calls TP_ControlStart first and TP_ControlEnd last, and the outcome is handed back through
 * FormulaResult.
 */
#include "TpDll/formulas/TpTokenFormulas.h"

#include "platform/Clock.h"
#include "TpDll/tpef/LlToken.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/TpSaleOptions.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "formulas\\token";
constexpr std::uint8_t kCstToken = 5;
constexpr std::uint8_t kControl = 3;
constexpr std::uint8_t kListControl = 9;
constexpr std::uint8_t kNoListControl = 10;
constexpr std::uint8_t kSalePreparation = 11;
constexpr std::uint8_t kSaleWriting = 12;
constexpr std::uint16_t kBlackListOption = 0x800;
constexpr std::uint16_t kTraceList = 17;
constexpr std::uint16_t kSuspectList = 18;
constexpr std::uint8_t kSuspectReject = 170;
constexpr unsigned kBlackListed = 35;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kEodMaxValue = 167;
constexpr std::int32_t kHighestPrice = 254;
constexpr std::uint8_t kExited = 4;
constexpr std::uint8_t kSold = 1;
constexpr std::uint8_t kSaleTransaction = 0x30;
constexpr std::int64_t kQuarterHour = 900;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

// Replaces the low 24 bits and keeps the top byte of the field: field 0x05123456 with value
// 0x01ABCDEF gives 0x05ABCDEF.
std::uint32_t WithLow24(std::uint32_t field, std::uint32_t value) { return (field & ~0xFFFFFFu) | (value & 0xFFFFFFu); }

}  // namespace

// Puts the action type, card types, card action and product text in place before LlUl_Controls
// runs the controls chosen by the mask.
void TP_ControlStart(std::uint8_t cstType, std::uint8_t cstCardType, std::uint32_t mask) {
    TpgContext& c = Ctx();
    LlUl_DumpOutputs();
    Area().ActionType = kControl;
    c.CstCardType = cstCardType;
    c.CstType = cstType;
    TP_SetCardAction(0, 0);
    CTL_SetProductText(static_cast<std::uint16_t>(TP_Field(F_FareProductType) & 0xFF));
    LlUl_Controls(mask);
}

// TP_RunControlFormula stores a control formula's answer back into FormulaResult, so a formula
// that ends with this value leaves the field as it was.
std::uint16_t TP_ControlEnd() {
    LlUl_SetTransactionOutputs();
    return Area().FormulaResult;
}

// The search runs only when bit 0x800 of option word 3 is set, and ListCode is read after it. List
// 18 marks the card with reject code 170 without refusing it, list 17 only leaves a trace, and any
// other list refuses.
void TP_BlackListBlock(bool (*find)()) {
    if ((TP_OptionWord(3) & kBlackListOption) == 0 || !find()) return;
    switch (Ctx().ListCode) {
        case kSuspectList:
            SIM_Trace(kSource, __LINE__, "\n# WARNING : Suspect Ticket detected!\n");
            TP_SetField(F_RejectCode, kSuspectReject);
            return;
        case kTraceList:
            SIM_Trace(kSource, __LINE__, "\n# WARNING : Trace Ticket detected!\n");
            return;
        default:
            // Set ahead of the refusal, because that one is made with abort.
            TP_SetCardAction(1, 0);
            SIM_Trace(kSource, __LINE__, "\n# ERROR : Ticket is blacklisted");
            TP_Refuse(kBlackListed, kTpAbort);
    }
}

void TP_WriteTransactionTime() {
    const TpgContext& c = Ctx();
    TP_SetField(F_TransactionDate, c.TransactionDate);
    TP_SetField(F_TransactionDateAndTime, c.TransactionTimeOfDay);
    TP_SetField(F_URT_TransactionEquipmentNumber, WithLow24(TP_Field(F_URT_TransactionEquipmentNumber), c.EquipmentId));
}

void TP_WriteTokenTransaction() {
    const TpgContext& c = Ctx();
    TP_SetField(F_StationZone, c.StationCode & 0xFFu);
    TP_WriteTransactionTime();
    TP_SetField(F_OperatorCode, c.ServiceProviderId);
}

void TP_WriteTokenExit() {
    TP_WriteTokenTransaction();
    TP_SetField(F_EntryExit, 0);
    TP_SetField(F_CSCIssueStatus, kExited);
    TP_SetTransactionType(16);
}

// Reads back the two packed fields that TP_WriteTransactionTime fills, as one time in seconds.
std::uint32_t TP_TokenLastTransaction() {
    return LlUl_CardTime(TP_Field(F_TransactionDate), TP_Field(F_TransactionDateAndTime));
}

// Action 9 searches the black list, action 10 is accepted without doing anything, and others are
// refused with 40. The unmanaged text is a format that receives the action type.
std::uint16_t TP_TokenListControl(const char* source, const char* unmanaged) {
    TpgContext& c = Ctx();
    c.CstCardType = 0;
    c.CstType = kCstToken;
    const std::uint8_t action = Area().ActionType;
    if (action == kListControl) {
        TP_BlackListBlock(LlTok_FindInBlackList);
    } else if (action != kNoListControl) {
        SIM_Trace(source, __LINE__, unmanaged, action);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    return Area().FormulaResult;
}

// A sale takes two calls: action 11 prepares the parameters and checks the token without setting a
// card field here, then action 12 sets the fields.
std::uint16_t TP_TokenSale(std::uint16_t family, const char* source) {
    TpgContext& c = Ctx();
    c.CstType = kCstToken;
    c.CstCardType = 0;
    const std::uint8_t action = Area().ActionType;
    if (action == kSalePreparation) {
        SALE_PrepareParameters(Area().CurrentFareProduct);
        LlTok_CheckRejectCode();
        LlTok_CheckStatus(kTpAbort);
        // The price ends up in a single byte when the sale is written; 300 would be cut to 300 &
        // 0xFF = 44.
        if (c.SalePrice > kHighestPrice) TP_Refuse(kEodMaxValue, kTpAbort);
        return Area().FormulaResult;
    }
    if (action != kSaleWriting) {
        SIM_Trace(source, __LINE__, "Unmanaged action type %d !\n", action);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    const std::uint32_t date = c.TransactionDate;
    const std::uint32_t time = c.TransactionTimeOfDay;
    SALE_ApplyParameters(Area().CurrentFareProduct);
    // Family 300 is valid for a number of quarter hours from the transaction time, so a Duration
    // of 8 adds 8 * 900 = 7200 seconds, two hours. Other families end with the business day.
    const std::int64_t validityEnd = family == 300 ? static_cast<std::int64_t>(LlUl_CardTime(date, time)) +
                                                         kQuarterHour * Area().SaleParameters.Duration
                                                   : static_cast<std::int64_t>(c.EndOfBusinessDay);
    std::uint32_t endDate = 0;
    std::uint32_t endTime = 0;
    TP_PackTimeValue(&endDate, &endTime, validityEnd);
    Area().TransactionType = kSaleTransaction;
    TP_SetField(F_FareProductType, c.SaleFareProduct);
    const std::uint32_t issued = TP_Field(F_CSCIssueDate) & 0xFFFF;
    // Both 0 and 0xFFFF count as no issue date; a token that already has one keeps it when sold
    // again.
    if (issued == 0 || issued == 0xFFFF) TP_SetField(F_CSCIssueDate, date);
    TP_SetField(F_CSCExpiryDate, endDate);
    TP_SetField(F_UtilizationTime, endTime);
    TP_SetField(F_FareFixedPrice, static_cast<std::uint32_t>(c.SalePrice) & 0xFF);
    // Also clears a 170 left by TP_BlackListBlock.
    TP_SetField(F_RejectCode, 0);
    TP_SetField(F_TestEntryExit, c.TmoMode != 0 || CTL_TestEntryExitRequested() ? 1 : 0);
    TP_SetField(F_CSCIssueStatus, kSold);
    if (family == 300) {
        TP_WriteTokenTransaction();
        TP_SetField(F_EntryExit, 1);
    } else {
        std::uint32_t nowDate = 0;
        std::uint32_t nowTime = 0;
        TP_PackTimeValue(&nowDate, &nowTime, platform::NowSeconds());
        // Must come before the next three fields, which replace its date, time and operator with
        // the clock's time and the low byte of MetroLine. The station and equipment number it
        // writes remain.
        TP_WriteTokenTransaction();
        TP_SetField(F_TransactionDate, nowDate);
        TP_SetField(F_TransactionDateAndTime, nowTime);
        TP_SetField(F_OperatorCode, c.MetroLine & 0xFFu);
        TP_SetField(F_EntryExit, 0);
    }
    TP_SetField(F_TestFlag, c.SaleTestCard);
    Area().SaleDone = 1;  // the MAC to write
    return Area().FormulaResult;
}
