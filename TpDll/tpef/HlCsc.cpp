/*
 * Runs the commands on card type 1, the longer ones as step machines: each call does one step and
 * answers in *result whether blocks must be transferred, the next call can follow at once, or the
 * work is done. ReadStep and StepProcess in the shared context hold the place between calls.
 * HlCsc_Read ends with ReadStep 10 and StepProcess 1, from which processing, sale and information
 * start. Formulas and hooks run on the current product and learn from ActionType what they are
 * called for. HlCsc_RegisterHandlers ties the command numbers to the handlers.
 */
#include "TpDll/tpef/HlCsc.h"

#include <cstdio>

#include "TpDll/formulas/TpFormulaTable.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpCardDispatch.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpFareOps.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpef/TpWritePipeline.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "hlcsca";
constexpr std::uint8_t kCardType = 1;
constexpr std::uint16_t kReadDone = 10;
constexpr std::uint8_t kHistoryRing = 16;
constexpr std::uint8_t kUnknownProduct = 4;
constexpr std::uint16_t kInfoFamily = 90;
constexpr unsigned kTextLines = 50;
constexpr unsigned kTextWidth = kTpDisplayLineChars;

// These values go into ActionType before a formula or hook runs, and formulas branch on them: the
// list control knows 9 and 10, the token sale 11 and 12. Renumbering one here would send the
// formulas down another branch.
enum Action : std::uint8_t {
    ReadControls = 9,
    SaleFirst = 10,
    SalePrice = 11,
    SaleFinal = 12,
    AddValue = 14,
    ProductRefund = 15,
    Adjustment = 16,
    Analysis = 17,
    FieldInput = 18,
    CancelAction = 19,
    TotalRefund = 20,
    AnalysisCheck = 22,
};

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

// Returns true whatever the code, even for PROCESS_NOK or COMMAND_NOK, so a caller must look at
// *result as well as at the return value.
bool Done(std::uint16_t* result, std::uint16_t value) {
    *result = value;
    return true;
}

// Refusal 4 recorded for an unknown product: result 1, failure.
bool UnknownProduct(std::uint16_t* result, std::uint16_t product) {
    *result = TP_RecordRefusal(product, kUnknownProduct);
    return false;
}

// The product, its object list, block map and family made current, and the field map rebuilt.
bool MakeCurrent(std::uint16_t product) {
    // For an unknown product none of the selections below run, and the callers turn the false into
    // refusal 4.
    if (!TP_SelectFareProduct(product)) return false;
    TP_SelectObjectList(product);
    TP_SelectBlockMap(product);
    const std::uint16_t family = TP_SetCurrentFamily(product);
    SIM_Trace(kSource, __LINE__, "\n#FP%d  CurOL=%d  Family=%d  PhysicalFormat=%d", product, Area().ObjectListVersion,
              family, Area().BlockMapVersion);
    // The states and the field map describe the object list that was current before. They are
    // cleared after the new list is selected and before it is indexed, so that no field still
    // points to an entry of the old list.
    TP_ResetEntryStates();
    TP_ClearEntryOfField();
    TP_IndexObjectList();
    return true;
}

// Tells whether some block is waiting to be read, by scanning the request marks that the planners
// leave in the context. The read steps use it to choose between asking for a transfer and going
// straight on.
bool AnyReadRequested() {
    for (const BlockState& state : Ctx().BlockStates)
        if (state.ReadRequest == 1) return true;
    return false;
}

// The family is the 16-bit value at the start of the product record. A product without a record
// gives 0, which HlCsc_Info treats like any family other than 90.
std::uint16_t FamilyOf(std::uint16_t product) {
    const std::uint8_t* record = TP_FareProductRecord(product);
    return record != nullptr ? BmfGet16(record) : 0;
}

// Slot 2 with the text area: blank lines, the family's formula, the refusal it leaves recorded, trailing blanks cut.
void RunTextSlot() {
    TpgContext& c = Ctx();
    c.Work9826[0] = c.Work9826[1] = 0;  // the character before the first line
    // Each line is blanks up to its last cell, which holds the terminator, so a formula can place
    // text at any column without ending the line early.
    for (unsigned line = 0; line < kTextLines; ++line) {
        for (unsigned i = 0; i + 1 < kTextWidth; ++i) c.DisplayText[line][i] = u' ';
        c.DisplayText[line][kTextWidth - 1] = u'\0';
    }
    // Cleared first, so that a code found after the formula has run comes from that run and not
    // from an earlier command.
    c.RefuseCode = 0;
    const std::uint16_t family = Area().CurrentFamily;
    // Without a family no formula runs, and the blank lines are cut to empty strings below.
    if (family != 0) {
        (void)TP_GetFamilyFormula(family, 2)();
        if (c.RefuseCode != 0) (void)TP_RecordRefusal(Area().CurrentFareProduct, c.RefuseCode);
    }
    for (unsigned line = 0; line < kTextLines; ++line) {
        // The scan starts one cell before the terminator and stops at the first character that is
        // not a blank. In a line of five cells, A, B and two blanks become AB; a line of blanks
        // only becomes empty.
        for (int i = static_cast<int>(kTextWidth) - 2; i >= 0 && c.DisplayText[line][i] == u' '; --i)
            c.DisplayText[line][i] = u'\0';
    }
}

std::uint16_t Product() { return Area().CurrentFareProduct; }

// A value command: its action type, then the slots it runs on the current product.
bool ValueCommand(std::uint16_t* result, std::uint8_t action, std::initializer_list<unsigned> slots) {
    if (!HlCsc_CheckReadDone(result)) return false;
    // Set before the loop because the hooks run under this action type. They run in the order
    // listed and their return values are not passed on: *result is COMMAND_OK once the slots have
    // run.
    Area().ActionType = action;
    for (const unsigned slot : slots) (void)TP_RunProductHook(slot, Product());
    return Done(result, COMMAND_OK);
}

std::uint16_t FineOf(std::uint32_t code) { return TP_FineOf(code); }

// The pointers of the context and its work area that a reload binds anew.
struct BoundPointers {
    // The order of these members matters: Of fills them by position, and those of type const void*
    // accept any object pointer without a compile error. A new pointer needs its place here, the
    // same place in Of and a line in Into.
    const std::uint8_t* fareTable;
    ::MediaWorkArea* mediaWorkArea;
    const void* builtIn;
    const OverallParamSet* overall;
    const FareParameters* fare;
    const BlackList* blackList;
    const AgentList* agents;
    const void* init;
    const std::uint8_t* option;
    const void* objectList;
    EntryState* entryStates;
    std::uint8_t* entryOfField;

    static BoundPointers Of(const TpgContext& c, const MediaWorkArea& a) {
        return {c.FareTable,           c.MediaWorkArea, c.BuiltInTables, c.OverallSystemParameters,
                c.FareParameters,      c.CscBlackList,  c.AgentList,     c.InitPointer,
                a.ProductOptionRecord, a.ObjectList,    a.EntryStates,   a.EntryOfFieldMap};
    }
    // Puts back the pointers Of collected, eight into the context and four into the work area, and
    // leaves the other restored data as it is.
    void Into(TpgContext& c, MediaWorkArea& a) const {
        c.FareTable = fareTable;
        c.MediaWorkArea = mediaWorkArea;
        c.BuiltInTables = builtIn;
        c.OverallSystemParameters = overall;
        c.FareParameters = fare;
        c.CscBlackList = blackList;
        c.AgentList = agents;
        c.InitPointer = init;
        a.ProductOptionRecord = option;
        a.ObjectList = objectList;
        a.EntryStates = entryStates;
        a.EntryOfFieldMap = entryOfField;
    }
};

}  // namespace

// The guard for commands that work on card data: it passes only when ReadStep is 10. Otherwise it
// records refusal 127 against product 0, puts the answer in *result and returns false, and the
// caller must return at once.
bool HlCsc_CheckReadDone(std::uint16_t* result) {
    if (Ctx().ReadStep == kReadDone) return true;
    SIM_Trace(kSource, __LINE__, "\n# Read step not still done ?");
    *result = TP_RecordRefusal(0, 127);
    return false;
}

// Reads just enough to identify the card, in two calls: step 1 or 2 plans the reads and moves to
// 9, and step 9 decodes and finishes. Step 1 also resets for a new medium, while step 2 starts
// without that reset.
bool HlCsc_Select(std::uint16_t* result) {
    TpgContext& c = Ctx();
    switch (c.ReadStep) {
        case 1:
            (void)TP_ResetForMediaOperation();
            [[fallthrough]];
        case 2:
            TP_PlanBlockRead(0);
            (void)TP_PlanObjectListReads();
            SIM_Trace(kSource, __LINE__, "\n# SystemBlocsToRead ");
            c.ReadStep = 9;
            return Done(result, CSC_BLOC_TO_RD_OR_WR);
        case 9:
            // The loop takes the field identifiers as one unbroken run, both ends included, so a
            // field placed between them in the numbering would be decoded here too.
            for (std::uint8_t field = F_ChecksumSerialNumber; field <= F_YearAndWeekOfproduction; ++field)
                TP_DecodeField(field);
            SIM_Trace(kSource, __LINE__, "\n# Data from selection bloc read ! ");
            c.ReadStep = kReadDone;
            return Done(result, CSC_READ_BLOC_OK);
        default:
            SIM_Trace(kSource, __LINE__, "\n# ERREUR StartOfProcess ");
            // Step 0 has no case, so later calls also end here until ReadStep is set to a starting
            // step again.
            c.ReadStep = 0;
            return Done(result, PROCESS_NOK);
    }
}

// Gives a product to a card whose product field is 0, chosen by the application operator: 10 for
// operator 2 and 60 for operator 3. Another operator raises refusal 136.
std::uint8_t HlCsc_DefaultFareProduct() {
    switch (Ctx().ApplicationOperatorCode) {
        case 2:
            return 10;
        case 3:
            return 60;
        default:
            TP_Refuse(136, kTpAbort);
            return 0;
    }
}

// Steps 1 or 2, 3, 4, 6, 7 and 9 follow one another, one per call, and end at 10. Each step
// decodes what the one before asked for, then plans the next blocks. CSC_BLOC_TO_RD_OR_WR asks for
// a transfer before the next call; CSC_BLOC_TO_GO_ON means there is nothing to transfer. Step 6
// can go back to 4, and step 4 can skip 6.
bool HlCsc_Read(std::uint16_t* result) {
    TpgContext& c = Ctx();
    MediaWorkArea& area = Area();
    switch (c.ReadStep) {
        case 1:
            (void)TP_ResetForMediaOperation();
            [[fallthrough]];
        case 2:
            TP_PlanBlockRead(0);
            (void)TP_PlanObjectListReads();
            c.ReadStep = 3;
            return Done(result, CSC_BLOC_TO_RD_OR_WR);
        case 3:
            (void)TP_DecodeReadBlocks();
            (void)TP_VerifySystemBlockChecksums();
            // Planned only after the system blocks have been decoded and their checksums verified.
            TP_PlanApplicationRead();
            c.ReadStep = 4;
            return Done(result, CSC_BLOC_TO_RD_OR_WR);
        case 4: {
            (void)TP_DecodeReadBlocks();
            // Only the low byte is the product. 0 is replaced by the operator's default, and 255
            // is refused as unknown before any product is selected.
            std::uint16_t product = TP_Field(F_FareProductType) & 0xFF;
            if (product == 0) product = HlCsc_DefaultFareProduct();
            if (product == 255) {
                SIM_Trace(kSource, __LINE__, "\n## ** Error wrong fare product %x", product);
                return UnknownProduct(result, product);
            }
            if (!MakeCurrent(product)) return UnknownProduct(result, product);
            TP_PlanFatReads();
            // The planner answers nothing: allocation tables or values to read go to step 6, none to step 7.
            if (AnyReadRequested()) {
                c.ReadStep = 6;
                *result = CSC_BLOC_TO_RD_OR_WR;
            } else {
                c.ReadStep = 7;
                *result = CSC_BLOC_TO_GO_ON;
            }
            // Planned after the choice of step above, so this request alone does not send the read
            // through step 6.
            TP_PlanBlockRead(10);
            return true;
        }
        case 6:
            (void)TP_DecodeReadBlocks();
            if (TP_CheckElectronicValue(c.Command) == 0) {
                c.ReadStep = 7;
                return Done(result, TP_PlanHistoryPointerRead() ? CSC_BLOC_TO_RD_OR_WR : CSC_BLOC_TO_GO_ON);
            }
            // The test uses the count before it is lowered: from 1, the first failure goes back to
            // step 4 and the second sees 0 and ends in refusal 126.
            if (area.FatRestoreRetry-- > 0) {
                SIM_Trace(kSource, __LINE__, "\n## ** EvFatToRestore ");
                c.ReadStep = 4;
                return Done(result, CSC_BLOC_TO_RD_OR_WR);
            }
            TP_Refuse(126, kTpAbort);
            return Done(result, COMMAND_OK);
        case 7:
            (void)TP_DecodeReadBlocks();
            (void)TP_PlanObjectListReads();
            c.ReadStep = 9;
            return Done(result, AnyReadRequested() ? CSC_BLOC_TO_RD_OR_WR : CSC_BLOC_TO_GO_ON);
        case 9:
            // The application block is marked as read before the decode, which works on the blocks
            // that were read.
            TP_MarkApplicationBlockRead();
            (void)TP_DecodeReadBlocks();
            // HlCsc_Adjust counts on from this copy, so it must hold the card's number before a
            // command changes it.
            area.TransactionSequence = TP_Field(F_CSCTransactionSequenceNumber);
            c.ReadStep = kReadDone;
            // Opens the first step of HlCsc_Process, HlCsc_Sale and HlCsc_Info.
            c.StepProcess = 1;
            c.SerialNumberMsb = 0;
            c.SerialNumberLsb = TP_Field(F_ManufacturerSerialNumber);
            c.LastEquipmentId = TP_Field(F_URT_TransactionEquipmentNumber);
            return Done(result, CSC_READ_BLOC_OK);
        default:
            c.ReadStep = 0;
            return Done(result, PROCESS_NOK);
    }
}

// Passes each step of HlCsc_Read through unchanged and adds its own work only on the call that
// completes the read. *result keeps the answer of the read, whatever the list control returns.
bool HlCsc_ReadWithControls(std::uint16_t* result) {
    const bool ok = HlCsc_Read(result);
    if (!ok || Ctx().ReadStep != kReadDone) return ok;
    (void)TP_SaveContextImage(0);
    // The image above is saved before the action type is set and the list control runs, so it
    // holds the context as the read left it.
    Area().ActionType = ReadControls;
    (void)TP_RunListControl(Product());
    return ok;
}

// Step 1 runs the control formula, and its result picks the path. 0 means the card is to be
// written and leads to step 3; CSC_BLOC_TO_GO_ON skips the write and leads to step 4; another
// value goes to the caller and leaves the step as it was.
bool HlCsc_Process(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    TpgContext& c = Ctx();
    switch (c.StepProcess) {
        case 1: {
            *result = PROCESS_OK;
            SIM_Trace(kSource, __LINE__, "\n## ** StartOfProcess ");
            // In transaction state 3, refusal 5 is raised only when both bits of 0x12 are clear:
            // an option word of 0x10 passes, one of 0x01 does not.
            if (TP_TransactionState() == 3 && (TP_OptionWord(3) & 0x12) == 0) TP_Refuse(5, kTpAbort);
            const std::uint16_t formula = TP_RunControlFormula(Product());
            if (formula == 0) {
                *result = CSC_BLOC_TO_RD_OR_WR;
                TP_InvalidateOtherFat();
                c.StepProcess = 3;
            } else if (formula == CSC_BLOC_TO_GO_ON) {
                c.StepProcess = 4;
            } else {
                *result = formula;
            }
            return true;
        }
        case 3:
            TP_PrepareCardWrite();
            [[fallthrough]];
        case 4:
            // With both steps at 0, HlCsc_CheckReadDone fails until a card has been read again, so
            // this read cannot be processed twice.
            c.ReadStep = 0;
            c.StepProcess = 0;
            return Done(result, PROCESS_OK);
        default:
            return true;
    }
}

// Needs two calls with the input of field data between them: step 1 controls the card and prices
// the product, step 6 completes the sale. SaleFareProduct must stay the same across both, since
// step 6 takes it from the context again.
bool HlCsc_Sale(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    TpgContext& c = Ctx();
    MediaWorkArea& area = Area();
    switch (c.StepProcess) {
        case 1:
            // The list control runs on the product the card holds now, so it must come before
            // MakeCurrent switches to the product being sold.
            area.ActionType = SaleFirst;
            (void)TP_RunListControl(Product());
            if (!MakeCurrent(c.SaleFareProduct)) return UnknownProduct(result, c.SaleFareProduct);
            area.ActionType = SalePrice;
            (void)TP_RunSaleFormula(c.SaleFareProduct);
            c.StepProcess = 6;
            return Done(result, FIELD_DATA_TO_INPUT);
        case 6:
            // Taken from the field again before the final formula, so the count in the work area
            // matches the fields as they stand after the input.
            area.TransactionSequence = TP_Field(F_CSCTransactionSequenceNumber);
            area.ActionType = SaleFinal;
            (void)TP_RunSaleFormula(c.SaleFareProduct);
            // Step 1 is restored and ReadStep stays 10, so another command can follow on the same
            // read.
            c.StepProcess = 1;
            return Done(result, COMMAND_OK);
        default:
            return true;
    }
}

// Writes the card in three calls, through steps 10, 3 and 4. StepProcess must be 10 before the
// first call; the 1 that a finished read leaves matches no case, and *result is then not set.
bool HlCsc_Write(std::uint16_t* result) {
    TpgContext& c = Ctx();
    switch (c.StepProcess) {
        case 10:
            *result = CSC_BLOC_TO_RD_OR_WR;
            TP_InvalidateOtherFat();
            c.StepProcess = 3;
            return true;
        case 3:
            TP_PrepareCardWrite();
            // The snapshot comes after TP_PrepareCardWrite, so it is taken with the write already
            // prepared. Unlike in HlCsc_Process, this step asks for a transfer and leaves the
            // closing step to a further call.
            TP_TakeSnapshot();
            c.StepProcess = 4;
            return Done(result, CSC_BLOC_TO_RD_OR_WR);
        case 4:
            c.ReadStep = 0;
            c.StepProcess = 0;
            return Done(result, PROCESS_OK);
        default:
            return true;
    }
}

bool HlCsc_Info(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    TpgContext& c = Ctx();
    // Worked out anew on both calls from the same product field, so that step 2 decodes the
    // history exactly when step 1 planned it. Family 90 goes without.
    const bool history = FamilyOf(c.TPCtxOut_FareProductType) != kInfoFamily;
    switch (c.StepProcess) {
        case 1:
            if (history) TP_PlanChainReads(kHistoryRing);
            c.StepProcess = 2;
            return Done(result, CSC_BLOC_TO_RD_OR_WR);
        case 2:
            (void)TP_DecodeReadBlocks();
            if (history) TP_DecodeHistoryRecord(kHistoryRing);
            // The outputs are reset after the history is decoded and before the text formula runs,
            // so the reset cannot wipe what the formula sets.
            TP_ResetContextOutputs();
            RunTextSlot();
            // Back to step 1 with ReadStep still 10, so the information can be asked for again
            // without a new read.
            c.StepProcess = 1;
            return Done(result, PROCESS_OK);
        default:
            return true;
    }
}

// Runs the same text formula as HlCsc_Info but in one call and without history. It then closes the
// read by setting both steps to 0, so a further command needs the card to be read again.
bool HlCsc_Check(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    TP_ResetContextOutputs();
    RunTextSlot();
    Ctx().ReadStep = 0;
    Ctx().StepProcess = 0;
    return Done(result, PROCESS_OK);
}

bool HlCsc_FieldDataInput(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    // The product comes from the context's output field and not from the work area, so it is made
    // current before its hook runs.
    const std::uint16_t product = Ctx().TPCtxOut_FareProductType;
    if (!MakeCurrent(product)) return UnknownProduct(result, product);
    Area().ActionType = FieldInput;
    (void)TP_RunProductHook(9, product);
    return Done(result, COMMAND_OK);
}

// The refunds and the cancellation share slots 15 and 18, in that order, and differ only in the
// action type. HlCsc_AnalysisCheck runs slot 15 alone.
bool HlCsc_TotalRefund(std::uint16_t* result) { return ValueCommand(result, TotalRefund, {15, 18}); }
bool HlCsc_AnalysisCheck(std::uint16_t* result) { return ValueCommand(result, AnalysisCheck, {15}); }
// Runs exactly as HlCsc_AddValue does, with the same action type and slot; only the command number
// they are registered under differs.
bool HlCsc_ComputeEv(std::uint16_t* result) { return ValueCommand(result, AddValue, {16}); }
bool HlCsc_AddValue(std::uint16_t* result) { return ValueCommand(result, AddValue, {16}); }
bool HlCsc_FareProductRefund(std::uint16_t* result) { return ValueCommand(result, ProductRefund, {15, 18}); }
bool HlCsc_Cancel(std::uint16_t* result) { return ValueCommand(result, CancelAction, {15, 18}); }

// Shares HlCsc_Adjust with HlCsc_Adjustment and differs only in the action type. SubCode chooses
// the kind of adjustment in both.
bool HlCsc_Analysis(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    Area().ActionType = Analysis;
    return Done(result, HlCsc_Adjust(Product(), Ctx().SubCode));
}

bool HlCsc_Adjustment(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    Area().ActionType = Adjustment;
    return Done(result, HlCsc_Adjust(Product(), Ctx().SubCode));
}

bool HlCsc_BlackList(std::uint16_t* result) { return Done(result, CTL_BlackList() ? COMMAND_OK : COMMAND_NOK); }

// A slice number of 100 is taken as no slice found. Any other number means the transaction time
// lies in a slice, which HlCsc_PeakOffPeak turns into OffPeak 0.
std::uint16_t HlCsc_PeakStatus() {
    return TP_FindTimeSlice(0, Ctx().TransactionTime) != 100 ? COMMAND_OK : COMMAND_NOK;
}

bool HlCsc_PeakOffPeak(std::uint16_t* result) {
    *result = HlCsc_PeakStatus();
    Ctx().OffPeak = *result == COMMAND_OK ? 0 : 1;
    return true;
}

bool HlCsc_BlockCard(std::uint16_t* result) {
    if (!HlCsc_CheckReadDone(result)) return false;
    switch (Ctx().SubCode) {
        case 1:
            // The bit is added to those already set, so blocking in one way keeps the other: a
            // flag of 1 becomes 3 with sub-code 2.
            TP_SetField(F_BlockingFlag, TP_Field(F_BlockingFlag) | 0x1);
            *result = COMMAND_OK;
            break;
        case 2:
            TP_SetField(F_BlockingFlag, TP_Field(F_BlockingFlag) | 0x2);
            *result = COMMAND_OK;
            break;
        default:
            *result = TP_RecordRefusal(0, 40);
            break;
    }
    TP_PrepareCardWrite();
    return true;
}

bool HlCsc_Undo(std::uint16_t* result) {
    TpgContext& c = Ctx();
    // This reference is taken before the restore, so it still names the live work area while the
    // context's own pointer may hold the saved one.
    MediaWorkArea& area = Area();
    // The saved image may name tables a reload has freed since: the pointers held now stay.
    const BoundPointers now = BoundPointers::Of(c, area);
    // The pointers go back only when an image was restored. MakeCurrent below then selects the
    // object list and block map of the restored product, since the pointers put back belong to the
    // product that was current until now.
    if (TP_RestoreContextImage()) now.Into(c, area);
    TP_ResetDisplay(0);
    (void)MakeCurrent(area.CurrentFareProduct);
    // The restored context counts as a completed read, so commands that need card data can run at
    // once.
    c.ReadStep = kReadDone;
    return Done(result, PROCESS_OK);
}

// Kind 2 takes the fine from the card's value, kind 9 settles a missing entry or exit without
// payment, and other kinds set the fine according to RequestRejectCode. A request of 0 does
// nothing there, and an unhandled one raises refusal 157. Kind 2 uses the FineAmount already in
// the context, so that must be set before it is called.
std::uint16_t HlCsc_Adjust(std::uint16_t, std::uint16_t kind) {
    TpgContext& c = Ctx();
    MediaWorkArea& area = Area();
    c.MetroLine = TP_CheckLine(c.MetroLine, 1);
    const std::uint8_t request = c.RequestRejectCode;
    if (kind == 2) {
        if (c.FineAmount > static_cast<std::int32_t>(TP_Field(F_MaxDeductedValuePerTransaction)))
            TP_Refuse(158, kTpAbort);
        c.AmountDue = c.FineAmount;
        c.TransactionAmount = -c.FineAmount;
        c.TPCtxOut_ReadElectronicValue = static_cast<std::int32_t>(TP_Field(F_MainElectronicValue));
        const std::int32_t value = c.TPCtxOut_ReadElectronicValue;
        // With a fine of 50 and a value of 30, excess and amount due both become 20. With a value
        // of 80 the amount due stays 50 and ExcessAmount is not touched. A value already below 0
        // leaves the whole 50 as excess.
        if (value >= 0 && c.AmountDue > value) {
            c.ExcessAmount = c.AmountDue - value;
            c.AmountDue = c.ExcessAmount;
        } else if (value < 0) {
            c.ExcessAmount = c.AmountDue;
        }
        // The new number goes into the field and its low byte into the transaction record, so both
        // must be written after this step.
        area.TransactionSequence += 1;
        TP_SetField(F_CSCTransactionSequenceNumber, area.TransactionSequence);
        TP_SetTransactionType(72);
        (void)TP_FillTransactionRecordToWrite(static_cast<std::uint8_t>(area.TransactionSequence), 72,
                                              static_cast<std::uint16_t>(c.FineAmount),
                                              static_cast<std::uint8_t>(c.StationCode));
        // TransactionAmount is the fine with its sign reversed, so the full fine is passed on as a
        // negative change even when part of it is excess.
        HlCsc_SetValueChange(c.TransactionAmount);
    } else if (kind == 9) {
        // 109 is the refusal for a missing entry and 110 the one for a missing exit, so the
        // passage recorded is the one that was missing. No fine is set on this path.
        if (request == 109 || request == 110) {
            TP_SetField(F_RejectCode, 0);
            if (request == 110) {
                TP_RecordExit();
            } else {
                TP_RecordEntry();
            }
        }
        std::printf("\nAdjustment Exit without payment");
        std::fflush(stdout);
    } else if (request == 109 || request == 110) {
        // A missing passage uses the fixed fine code 5, while requests 153 and 154 below take the
        // code from the card.
        c.FineAmount = FineOf(5);
        c.AmountDue = c.FineAmount;
        // The missing passage is recorded as made at this station and at the present time.
        TP_SetField(F_StationZone, c.StationCode & 0xFF);
        TP_SetField(F_TransactionDateAndTime, static_cast<std::uint32_t>(c.TransactionTime));
        if (request == 110) {
            TP_RecordExit();
            TP_SetField(F_RejectCode, 0);
        } else {
            TP_RecordEntry();
            // A supplied entry leaves reject code 129 on the card, whereas a supplied exit clears
            // the code.
            TP_SetField(F_RejectCode, 129);
        }
    } else if (request == 153 || request == 154) {
        c.FineAmount = FineOf(TP_Field(F_FineCode));
        c.AmountDue = c.FineAmount;
        TP_SetField(F_TransactionDateAndTime, static_cast<std::uint32_t>(c.TransactionTime));
        TP_SetField(F_RejectCode, 0);
    } else if (request != 0) {
        TP_Refuse(157, kTpAbort);
    }
    return COMMAND_OK;
}

void HlCsc_SetValueChange(std::int32_t amount) { TP_SetValueChange(amount); }

namespace {
// The read pipeline's steps on the contactless card: the object list's blocks, then their fields.
bool PlanObjectListReads(std::uint16_t*) {
    (void)TP_PlanObjectListReads();
    return true;
}
bool DecodeReadBlocks(std::uint16_t* result) {
    *result = TP_DecodeReadBlocks();
    return true;
}
}  // namespace

// Fills the handler table for card type 1. The first two entries are slots of the read pipeline
// and not command numbers. A new command needs a line here with a handler of the same signature.
void HlCsc_RegisterHandlers() {
    const struct {
        std::uint16_t command;
        TpMediaHandler handler;
    } entries[] = {
        {kTpPlanReadsSlot, PlanObjectListReads},
        {kTpDecodeReadsSlot, DecodeReadBlocks},
        {26, HlCsc_Select},
        {17, HlCsc_Read},
        {27, HlCsc_ReadWithControls},
        {18, HlCsc_Process},
        {7, HlCsc_Sale},
        {40, HlCsc_Write},
        {19, HlCsc_Info},
        {20, HlCsc_Check},
        {12, HlCsc_FieldDataInput},
        {29, HlCsc_TotalRefund},
        {36, HlCsc_AnalysisCheck},
        {33, HlCsc_Analysis},
        {32, HlCsc_Adjustment},
        {30, HlCsc_ComputeEv},
        {35, HlCsc_AddValue},
        {31, HlCsc_FareProductRefund},
        {34, HlCsc_Cancel},
        {90, HlCsc_BlackList},
        {91, HlCsc_PeakOffPeak},
        {92, HlCsc_BlockCard},
        {100, HlCsc_Undo},
    };
    for (const auto& e : entries) TP_SetMediaHandler(e.command, kCardType, e.handler);
}
