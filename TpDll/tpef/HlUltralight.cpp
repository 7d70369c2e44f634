/*
 * Drives the card-type-5 media commands as step machines that stop whenever the caller has to
 * exchange blocks with the card. ReadStep carries a read through 1 or 2, 7 and 9 to 10, and
 * StepProcess carries the processing or writing that follows. Ending a process or a write sets
 * both back to 0, so a command that checks for a finished read then needs a new one. The block and
 * field work is left to the LlUl and LlTok functions, and the result code tells the caller what to
 * do next.
 */
#include "TpDll/tpef/HlUltralight.h"

#include "TpDll/formulas/TpFormulaTable.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/HlToken.h"
#include "TpDll/tpef/LlToken.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpef/TpCardDispatch.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "tpef\\hlultralight";
constexpr std::uint8_t kTicketVendingMachine = 8;
constexpr std::uint16_t kTokenProduct = 310;
constexpr std::uint16_t kNoProduct = 1023;
constexpr unsigned kTicketTypeNotFound = 4;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kCardNotStillRead = 127;
constexpr std::int16_t kReadDone = 10;
constexpr std::uint8_t kListControl = 9;
constexpr std::uint8_t kCstPaperTicket = 6;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

// A block counts while it is requested and its status is still 0; one already read or failed does
// not.
bool BlocksToRead() {
    for (unsigned block = 0; block < 16; ++block) {
        const BlockState& state = Ctx().BlockStates[block];
        if (state.ReadRequest == 1 && state.ReadStatus == 0) return true;
    }
    return false;
}

// A blank token, with product 0 or 1023, is accepted only on equipment type 8, which goes on with
// product 310. On other equipment the refusal aborts, so the substitution below is not reached.
bool SelectProduct(std::uint16_t* result) {
    TpgContext& c = Ctx();
    std::uint16_t product = static_cast<std::uint16_t>(c.FieldValue[F_FareProductType]);
    if (product == 0 || product == kNoProduct) {
        if (c.EquipmentType != kTicketVendingMachine) {
            SIM_Trace(kSource, __LINE__, "\n# ERROR : Fare Product = 0 !\n");
            *result = PROCESS_NOK;
            TP_Refuse(kTicketTypeNotFound, kTpAbort);
        }
        product = kTokenProduct;
    }
    if (!HlUl_SelectProduct(product, result)) return false;
    TP_IndexObjectList();
    return true;
}

void EndOfRead(std::uint16_t* result) {
    TpgContext& c = Ctx();
    // The copy must be chosen before decoding, because the decoding takes paired blocks from the
    // copy named by CurrentFat.
    LlUl_SelectFat(1);
    TP_DispatchDecodeReads();
    SIM_Trace(kSource, __LINE__, "\n## ** EndOfRead ");
    c.ReadStep = kReadDone;
    c.StepProcess = 1;
    *result = CSC_READ_BLOC_OK;
    const auto serial = static_cast<std::uint32_t>(c.FieldValue[F_ManufacturerSerialNumber]);
    const auto high = static_cast<std::uint32_t>(c.FieldValue[F_ManufacturerCode_HI]);
    c.SerialNumberMsb = high >> 8;
    // The seven serial bytes are regrouped as 3 + 4. Serial 0x332211 with high part 0x77665544
    // gives Msb 0x776655 and Lsb 0x44332211.
    c.SerialNumberLsb = (serial & 0xFFFFFFu) | ((high & 0xFFu) << 24);
}

// The shape of the writes: step 10 runs the writer, step 4 ends.
bool WriteSteps(std::uint16_t* result, void (*writer)()) {
    // Step 10 must be set before the first call. The caller writes the blocks between the two
    // calls, and ReadStep is kept until the second so that a read-done check still passes there.
    TpgContext& c = Ctx();
    if (c.StepProcess == 10) {
        writer();
        *result = CSC_BLOC_TO_RD_OR_WR;
        c.StepProcess = 4;
        return true;
    }
    if (c.StepProcess == 4) {
        c.ReadStep = 0;
        c.StepProcess = 0;
        *result = PROCESS_OK;
        return true;
    }
    SIM_Trace(kSource, __LINE__, "\n# ERROR : Unknown StepProcess %d !\n", c.StepProcess);
    TP_Refuse(kProcessForbidden, kTpAbort);
    return false;
}

}  // namespace

// The entry index is not rebuilt here; callers run TP_IndexObjectList afterwards, before they look
// up fields.
bool HlUl_SelectProduct(std::uint16_t product, std::uint16_t* result) {
    if (!TP_SelectFareProduct(product)) {
        (void)TP_RecordRefusal(product, kTicketTypeNotFound);
        *result = PROCESS_NOK;
        return false;
    }
    TP_SelectObjectList(product);
    TP_SelectBlockMap(product);
    (void)TP_SetCurrentFamily(product);
    SIM_Trace(kSource, __LINE__, "\n#FP%d  CurOL=%d  Family=%d  PhysicalFormat=%d", product, Area().ObjectListVersion,
              Area().CurrentFamily, Area().BlockMapVersion);
    return true;
}

bool HlUl_CheckReadDone(std::uint16_t* result) {
    if (Ctx().ReadStep == kReadDone) return true;
    SIM_Trace(kSource, __LINE__, "\n# Read step not still done ?");
    (void)TP_RecordRefusal(0, kCardNotStillRead);
    *result = PROCESS_NOK;
    return false;
}

// The system blocks come first because the product decoded from them decides which list plans the
// data blocks. An unexpected step, 10 included, resets ReadStep to 0 and still answers true, so
// the result code has to be looked at.
bool HlUl_Read(std::uint16_t* result) {
    TpgContext& c = Ctx();
    SIM_Trace(kSource, __LINE__, "\n## ** Reading Step In %d", c.ReadStep);
    switch (c.ReadStep) {
        case 1:
            (void)TP_ResetForMediaOperation();
            [[fallthrough]];
        case 2:
            TP_IndexObjectList();
            TP_DispatchPlanReads();
            SIM_Trace(kSource, __LINE__, "\n## ** SystemBlocsToRead \n");
            c.ReadStep = 7;
            *result = CSC_BLOC_TO_RD_OR_WR;
            return true;
        case 7:
            TP_DispatchDecodeReads();
            if (!SelectProduct(result)) return false;
            TP_DispatchPlanReads();
            SIM_Trace(kSource, __LINE__, "\n## ** DataBlocsToRead, if any \n");
            // Step 9 follows even when no block is left to read; the result code then tells the
            // caller to go on without a card exchange.
            c.ReadStep = 9;
            *result = BlocksToRead() ? CSC_BLOC_TO_RD_OR_WR : CSC_BLOC_TO_GO_ON;
            return true;
        case 9:
            EndOfRead(result);
            return true;
        default:
            SIM_Trace(kSource, __LINE__, "\n## ** ERREUR StartOfProcess ");
            c.ReadStep = 0;
            *result = PROCESS_NOK;
            return true;
    }
}

bool HlUl_ReadWithControls(std::uint16_t* result) {
    if (!HlUl_Read(result)) return false;
    // True only on the call that finishes the read; the earlier calls just pass on the result code
    // of HlUl_Read.
    if (Ctx().ReadStep == kReadDone && Ctx().StepProcess == 1) {
        Area().ActionType = kListControl;
        (void)TP_RunListControl(Area().CurrentFareProduct);
    }
    return true;
}

bool HlUl_Process(std::uint16_t* result) {
    TpgContext& c = Ctx();
    switch (c.StepProcess) {
        case 1: {
            *result = PROCESS_OK;
            SIM_Trace(kSource, __LINE__, "\n## ** StartOfProcess ");
            const std::uint16_t formula = TP_RunControlFormula(Area().CurrentFareProduct);
            // A formula result of 0 leads to the write step and CSC_BLOC_TO_GO_ON to the end
            // without a write. Other values are handed to the caller, and StepProcess stays at 1.
            if (formula == 0) {
                *result = CSC_BLOC_TO_RD_OR_WR;
                c.StepProcess = 3;
            } else if (formula == CSC_BLOC_TO_GO_ON) {
                c.StepProcess = 4;
            } else {
                *result = formula;
            }
            return true;
        }
        case 3:
            // WriteInhibit skips only the preparation of the write; the process still ends with
            // PROCESS_OK.
            if (c.WriteInhibit == 0) LlUl_PrepareWrite(1);
            [[fallthrough]];
        case 4:
            c.ReadStep = 0;
            c.StepProcess = 0;
            *result = PROCESS_OK;
            return true;
        default:
            SIM_Trace(kSource, __LINE__, "\n# ERROR :Unknown StepProcess %d !\n", c.StepProcess);
            TP_Refuse(kProcessForbidden, kTpAbort);
            return false;
    }
}

bool HlUl_Write(std::uint16_t* result) {
    if (!HlUl_CheckReadDone(result)) return false;
    return WriteSteps(result, [] { LlUl_PrepareWrite(1); });
}

bool HlUl_WriteMac(std::uint16_t* result) {
    if (!HlUl_CheckReadDone(result)) return false;
    return WriteSteps(result, LlUl_SignMac);
}

bool HlUl_ReadPaperTicket(std::uint16_t*) {
    LlUl_DecodePaperTicket();
    // Both types must be set before the MAC check, since LlUl_MacData chooses the signed data by
    // them. The result code is left untouched.
    Ctx().CstType = kCstPaperTicket;
    Ctx().CstCardType = 0;
    LlUl_CheckMac(kTpAbort);
    return true;
}

// No read-done check here: HlUl_ReadPaperTicket does not bring ReadStep to 10.
bool HlUl_WriteTicketRecord(std::uint16_t* result) {
    return WriteSteps(result, [] { LlUl_BuildTicketRecord(1); });
}

bool HlUl_SaleTicketRecord(std::uint16_t* result) {
    return WriteSteps(result, [] { LlUl_BuildSaleRecord(1); });
}

bool HlUl_Invalidate(std::uint16_t* result) {
    if (!HlUl_CheckReadDone(result)) return false;
    TP_SetCardAction(1, 0);
    // The fields are changed before LlUl_PrepareWrite, which encodes the values it finds when it
    // runs.
    LlTok_Invalidate();
    *result = COMMAND_OK;
    LlUl_PrepareWrite(1);
    return true;
}

// The dispatch takes one signature for all entries, which is why the plan and decode steps have a
// result pointer they do not use.
void HlUl_RegisterHandlers() {
    constexpr std::int32_t kUltralight = kTpCardUltralight;
    TP_SetMediaHandler(0, kUltralight, LlUl_PlanBlocks);
    TP_SetMediaHandler(1, kUltralight, LlUl_DecodeDataFields);
    TP_SetMediaHandler(7, kUltralight, HlTok_Sale);
    TP_SetMediaHandler(17, kUltralight, HlUl_Read);
    TP_SetMediaHandler(18, kUltralight, HlUl_Process);
    TP_SetMediaHandler(27, kUltralight, HlUl_ReadWithControls);
    TP_SetMediaHandler(28, kUltralight, HlUl_ReadPaperTicket);
    TP_SetMediaHandler(40, kUltralight, HlUl_Write);
    TP_SetMediaHandler(41, kUltralight, HlUl_WriteTicketRecord);
    TP_SetMediaHandler(43, kUltralight, HlUl_WriteMac);
    TP_SetMediaHandler(44, kUltralight, HlUl_SaleTicketRecord);
    TP_SetMediaHandler(92, kUltralight, HlUl_Invalidate);
    TP_SetMediaHandler(102, kUltralight, HlTok_Replacement);
}
