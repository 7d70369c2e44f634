/*
 * Runs one command on a caller's context. TP_Run stores the context and its work area in globals,
 * stamps date and time and calls TP_Dispatch, which handles a few commands itself and sends the
 * others through the command table. An aborting refusal unwinds to TP_Dispatch and becomes a
 * result code. The reset functions put defined parts of the context and work area back to their
 * start values, and the remaining functions change small pieces of that shared state, so they need
 * TP_Run to have set the globals.
 */
#include "TpDll/tpval/TpCore.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpDisplay.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpAbort.h"
#include "TpDll/tpval/TpCommandTable.h"
#include "TpDll/tpval/TpErrorTable.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

// Borrowed from the caller of TP_Run and kept after it returns, so the accessors go on answering
// the last context.
TpgContext* g_context = nullptr;
MediaWorkArea* g_area = nullptr;
TP_DateTime g_now{};
std::int32_t g_journeyFare = 0;

// Byte-for-byte copies of both structures. Pointers inside them are saved as values, not what they
// point to.
struct SavedImage {
    TpgContext context;
    MediaWorkArea area;
};
std::unique_ptr<SavedImage> g_saved;
std::uint16_t g_savedTag = 0;

constexpr std::uint8_t kTicketVendingMachine = 8;
constexpr std::uint16_t kTransactionCounterMax = 9999;
// These offsets count raw bytes of TpgContext, as do the spans in the reset functions below, so a
// change to its layout means revising them.
constexpr std::size_t kTransactionEndOffset = 138;
constexpr std::size_t kMediaResetOffset = 21372;
constexpr std::size_t kMediaResetBytes = 192;

std::uint8_t* Bytes(TpgContext* context) { return reinterpret_cast<std::uint8_t*>(context); }

// Clears the context bytes `first` to `last`, both included.
void ClearSpan(std::size_t first, std::size_t last) { std::memset(Bytes(g_context) + first, 0, last - first + 1); }

void ClearCardData() {
    std::memset(g_context->FieldValue, 0, sizeof g_context->FieldValue);
    std::memset(g_context->ReadImage, 0, sizeof g_context->ReadImage);
    std::memset(g_context->WriteImage, 0, sizeof g_context->WriteImage);
    std::memset(g_context->BlockStates, 0, sizeof g_context->BlockStates);
}

void ResetSaleFlags() {
    std::memset(g_context->SaleFlags, 0, sizeof g_context->SaleFlags);
    // The third flag starts at 1, unlike the rest, so clearing the array alone is not enough.
    g_context->SaleFlags[2] = 1;
}

// The part of the reset shared by initialisation and by TP_ResetForMediaOperation, which leaves
// the rest of ResetWorkArea out.
void WorkAreaDefaults() {
    g_area->TimeSlicePercent = 100;
    g_area->RejectCode129 = 0;
    g_area->SaleDone = 0;
    g_area->CurrentFat = 0;
    g_area->ApplicationSector = 0;
    g_journeyFare = 0;
    g_area->WorkFlags[0] = g_area->WorkFlags[1] = 1;
    g_area->WorkValues[0] = g_area->WorkValues[1] = 1;
    std::memset(g_area->WorkRest, 0, sizeof g_area->WorkRest);
}

void ResetWorkArea() {
    g_area->EntryStates = g_area->EntryState;
    g_area->EntryOfFieldMap = g_area->EntryOfField;
    g_area->FormulaResult = 6;
    g_area->FormulaBytes[0] = g_area->FormulaBytes[1] = 0;
    WorkAreaDefaults();
}

void ShowVersion() {
    TP_DisplayText(TP_ToWide(TP_LibraryVersionText()), 1, 1);
    TP_DisplayText(TP_ToWide("TT VERSION      "), 1, 2);
    for (unsigned output = 1; output <= 4; ++output) TP_SetSignal(output, 1, 10, 10);
    TP_SetSignal6(1, 3, 10, 10);
}

std::uint16_t Initialise() {
    // Accepts version 0 or 10 and rejects others before anything is changed.
    if (g_context->TpLibraryVersion != 0 && g_context->TpLibraryVersion != 10) return TPG_KO;
    // The result is held while the default lists and the version display are set up, so these
    // steps also run when TP_Init answers a failure; an abort skips them.
    const std::uint16_t result = TP_Init();
    TP_SelectDefaultObjectList();
    TP_SelectDefaultBlockMap();
    ShowVersion();
    return result;
}

std::uint16_t RunEntry(std::uint16_t command) {
    TpCommandEntry entry = TP_CommandEntry(command);
    if (entry == nullptr) {
        SIM_Trace("tpval", __LINE__, "\n#TP Unknown command %d", command);
        return COMMAND_NOP;
    }
    // Preset to failure, so an entry that doesn't write its result reports PROCESS_NOK.
    std::uint16_t result = PROCESS_NOK;
    // The entry's own result is returned even when it fails; the failure text just goes to the
    // trace.
    if (!entry(&result)) SIM_Trace("tpval", __LINE__, "%s", TP_CommandFailureText(command));
    return result;
}

std::uint16_t RunCommand(std::uint16_t command) {
    switch (command) {
        case 3:
            TP_ResetContextInputs();
            TP_ResetContextOutputs();
            return COMMAND_OK;
        case 14:
            return TP_Init();
        case 16:
            return Initialise();
        case 95:
            std::memset(g_context->FieldValue, 0, sizeof g_context->FieldValue);
            return COMMAND_OK;
        // Succeeds without touching the context.
        case 96:
            return COMMAND_OK;
        default:
            return RunEntry(command);
    }
}

}  // namespace

TpgContext* TP_Context() { return g_context; }
MediaWorkArea* TP_WorkArea() { return g_area; }
const TP_DateTime& TP_CurrentDate() { return g_now; }
std::int32_t& TP_CurrentJourneyFare() { return g_journeyFare; }

std::uint16_t TP_Run(TpgContext* context) {
    // A rejected call leaves the globals on the previous context.
    if (context == nullptr || context->MediaWorkArea == nullptr) return TPG_KO;
    g_context = context;
    g_area = context->MediaWorkArea;
    // g_now must be filled before the two packing calls, which both read it.
    TP_FromTime(g_now, context->TransactionTime);
    context->TransactionDate = TP_PackDate(context->TransactionDate, g_now);
    context->TransactionTimeOfDay = TP_PackTime(context->TransactionTimeOfDay, g_now);
    return TP_Dispatch();
}

std::uint16_t TP_Dispatch() {
    try {
        return RunCommand(g_context->Command);
    } catch (const TpAbort&) {
        // Keeps the fare product that was current at the abort, since later resets change
        // CurrentFareProduct.
        g_area->FareProductAtFailure = g_area->CurrentFareProduct;
        g_context->Result = 1;
        std::printf("\n## ERROR : FP %d / Result %d / RefuseCode %d ", g_area->CurrentFareProduct, g_context->Result,
                    g_context->RefuseCode);
        std::fflush(stdout);
        return PROCESS_NOK;
    }
}

std::uint16_t TP_Init() {
    // TP_InitTables reads the block from the context, so this has to come before it.
    g_context->BuiltInTables = TP_BuiltInTableBlock();
    ResetWorkArea();
    ResetSaleFlags();
    std::memset(g_area->PriceDetails, 0, sizeof g_area->PriceDetails);
    g_context->ReadStep = 1;
    TP_BuildErrorTable();
    // The answer needs no check: with build 1 the function returns 1 or leaves by an abort.
    TP_InitTables(1);
    if (g_context->EquipmentType == kTicketVendingMachine) {
        if (!BMF_BuildSaleableTokensOk()) {
            // This refusal doesn't abort, so the function returns by itself. Returning here also
            // skips TP_ResetContextOutputs, which would clear RefuseCode.
            TP_Refuse(10, kTpContinue);
            SIM_Trace("tpval", __LINE__, "\n*** Error : Gate Fare failed ***");
            return BMF_KO;
        }
        SIM_Trace("tpval", __LINE__, "\nGet Fare for ULMO OK");
        (void)BMF_BuildSpecialTicketsOk();
        SIM_Trace("tpval", __LINE__, "\nGet Special Ticket List for ULMO OK");
    }
    ResetSaleFlags();
    TP_ResetContextInputs();
    // The resets come after the table building, so a successful initialisation ends with clean
    // inputs, outputs, display and card data.
    TP_ResetContextOutputs();
    TP_ResetDisplay(0);
    ClearCardData();
    g_area->ActionType = 0;
    return COMMAND_OK;
}

// Prepares for a new card: clears the outputs and what was read from the last one, but leaves the
// context inputs and the bound tables alone.
std::uint16_t TP_ResetForMediaOperation() {
    TP_ResetContextOutputs();
    ClearCardData();
    Bytes(g_context)[kMediaResetOffset] = 255;
    // One byte of 255 at 21372 is followed by 192 zero bytes, 21373 to 21564.
    std::memset(Bytes(g_context) + kMediaResetOffset + 1, 0, kMediaResetBytes);
    TP_ResetDisplay(0);
    g_area->CurrentFareProduct = 255;
    TP_SelectDefaultObjectList();
    TP_SelectDefaultBlockMap();
    TP_ResetEntryStates();
    TP_ClearEntryOfField();
    WorkAreaDefaults();
    TP_IndexObjectList();
    g_area->FatRestoreRetry = 1;
    g_context->ApplicationOperatorCode = 2;
    return 0;
}

void TP_ResetContextInputs() {
    g_context->CardType = kTpCardContactless;
    g_context->TPCtxIn.Antenna = 1;
    g_context->MetroLine = 0;
    g_context->ServiceProviderId = 0;
    g_context->SaleFareProduct = 0;
    g_context->SalePrice = 0;
    g_context->SaleAmount = 0;
    g_context->SaleTestCard = 0;
    // First and last byte of each range, both included: {40, 51} clears 12 bytes. The range 138 to
    // 139 is the pair that TP_EndTransactionState sets to 0xFFFF.
    static const std::size_t spans[][2] = {{34, 34},       {40, 51},       {58, 59},       {138, 139},
                                           {155, 160},     {9611, 9614},   {12341, 12342}, {12347, 12352},
                                           {12358, 12370}, {16633, 16636}, {16906, 16911}};
    for (const auto& span : spans) ClearSpan(span[0], span[1]);
}

void TP_ResetContextOutputs() {
    g_context->Result = 0;
    g_context->RefuseCode = 0;
    g_context->ListCode = 0;
    g_context->CstCardType = 0;
    g_context->TPCtxOut_TestTicket = 0;
    g_context->EntryDirection = 0;
    g_context->CardWriteNeeded = 0;
    g_context->WriteInhibit = 0;
    g_context->SerialNumberLsb = 0;
    g_context->SerialNumberMsb = 0;
    g_context->TPCtxOut_ReadElectronicValue = 0;
    g_context->TransactionAmount = 0;
    g_context->AmountDue = 0;
    g_context->RefusalShown = 0;
    g_context->RefusalRecorded = 0;
    // Same convention as in TP_ResetContextInputs. The ranges must not overlap what should survive
    // between commands.
    static const std::size_t spans[][2] = {{77, 77},   {117, 125}, {140, 146}, {169, 186},
                                           {191, 234}, {236, 243}, {251, 251}};
    for (const auto& span : spans) ClearSpan(span[0], span[1]);
}

// A nonzero keepLines preserves the display text, but the signals and RefusalShown are reset
// either way.
void TP_ResetDisplay(int keepLines) {
    if (keepLines == 0) {
        for (char16_t& c : g_context->Display) c = u' ';
    }
    for (TpSignal& signal : g_context->Signals) signal.Mode = 0;
    g_context->Signal6 = TpSignalCounted{};
    g_context->RefusalShown = 0;
}

std::uint16_t TP_SaveContextImage(std::uint16_t tag) {
    // Allocated on the first save and then reused, so there is one image and each save replaces
    // the last.
    if (!g_saved) g_saved = std::make_unique<SavedImage>();
    std::memcpy(&g_saved->context, g_context, sizeof(TpgContext));
    std::memcpy(&g_saved->area, g_area, sizeof(MediaWorkArea));
    g_savedTag = tag;
    return tag;
}

// Answers false when nothing was saved or no context is set. The image is kept, so it can be
// restored again; as Bmf lies inside the context, the built tables' bytes return with it.
bool TP_RestoreContextImage() {
    if (!g_saved || g_context == nullptr) return false;
    std::memcpy(g_context, &g_saved->context, sizeof(TpgContext));
    std::memcpy(g_area, &g_saved->area, sizeof(MediaWorkArea));
    return true;
}

std::uint16_t TP_SavedImageTag() { return g_savedTag; }

std::uint8_t TP_TransactionState() { return g_context->TransactionState; }

std::uint8_t TP_NextTransactionNumber() {
    g_context->TransactionState = 1;
    std::uint16_t counter = g_context->TransactionCounter;
    // Runs from 1 to 9999 and back to 1: 9998 becomes 9999, and 9999 becomes 1, so the new number
    // is never 0.
    counter = counter >= kTransactionCounterMax ? 1 : static_cast<std::uint16_t>(counter + 1);
    g_context->TransactionCounter = counter;
    return g_context->TransactionState;
}

std::uint8_t TP_EndTransactionState() {
    g_context->TransactionState = 3;
    const std::uint16_t all = 0xFFFF;
    // Copied as bytes because the two-byte value is addressed by raw offset.
    std::memcpy(Bytes(g_context) + kTransactionEndOffset, &all, sizeof all);
    return g_context->TransactionState;
}

void TP_SetRefusalShown() { g_context->RefusalShown = 1; }

void TP_SetPriceDetail(unsigned index, const TpPriceDetail& detail) {
    // An index of 8 or more is silently ignored.
    if (index < 8) g_area->PriceDetails[index] = detail;
}

void TP_SetSignal(unsigned output, std::uint8_t mode, std::uint16_t duration, std::uint16_t pause) {
    // Outputs count from 1, so output 5 is Signals[4]; 0 and numbers above 5 do nothing. The sixth
    // has its own structure with a count, set by TP_SetSignal6.
    if (output >= 1 && output <= 5) g_context->Signals[output - 1] = TpSignal{mode, duration, pause};
}

void TP_SetSignal6(std::uint8_t mode, std::uint8_t count, std::uint16_t duration, std::uint16_t pause) {
    g_context->Signal6 = TpSignalCounted{mode, count, duration, pause};
}
