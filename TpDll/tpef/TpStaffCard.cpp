/*
 * Moves a staff card's fields into the context for the equipment, and a shift's totals from the
 * context to the card. Each card kind is a list of fields handed to one shared routine, which
 * copies them one by one through a table of places in the extension. Everything works on the
 * single shared context, so the card's fields must have been read before an output call, and the
 * shift inputs filled in before the summary is written.
 */
#include "TpDll/tpef/TpStaffCard.h"

#include <cstddef>
#include <initializer_list>

#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr std::uint16_t kGoOn = 23;  // CSC_BLOC_TO_GO_ON
constexpr std::uint8_t kControl = 3;
constexpr std::uint32_t kHighestLine = 9999;
constexpr unsigned kLineNotAllowed = 48;

TpgContext& Ctx() { return *TP_Context(); }
TpgContextExtension& Ext() { return Ctx().Extension; }

// Where each staff-card field is kept in the extension, and its width.
struct Place {
    // The offset counts from the start of the extension. The width is in bytes and must not exceed
    // 4, because the bytes are shifted out of a 32-bit value.
    std::uint8_t field;
    std::size_t offset;
    std::size_t width;
};
// The three plate fields fill twelve consecutive bytes of BusPlate, from offsets 0, 4 and 8. A
// field listed for a card kind but absent here is skipped without any error, so a new field needs
// its row.
constexpr Place kPlaces[] = {
    {F_PINCode, offsetof(TpgContextExtension, PinCode), 2},
    {F_ChiefId, offsetof(TpgContextExtension, ChiefId), 4},
    {F_DepotCode, offsetof(TpgContextExtension, DepotCode), 2},
    {F_CompanyCode, offsetof(TpgContextExtension, CompanyCode), 2},
    {F_AutopaySetting, offsetof(TpgContextExtension, AutopaySetting), 1},
    {F_LineNumber, offsetof(TpgContextExtension, LineNumber), 2},
    {F_LineGroupCode, offsetof(TpgContextExtension, LineGroupCode), 1},
    {F_TransferGroupCode, offsetof(TpgContextExtension, TransferGroupCode), 1},
    {F_NbZone, offsetof(TpgContextExtension, NbZone), 1},
    {F_ZoneOverlap, offsetof(TpgContextExtension, ZoneOverlap), 1},
    {F_MngtBusLogicalNumber, offsetof(TpgContextExtension, MngtBusLogicalNumber), 2},
    {F_BusPlateNumber1to4, offsetof(TpgContextExtension, BusPlate), 4},
    {F_BusPlateNumber5to8, offsetof(TpgContextExtension, BusPlate) + 4, 4},
    {F_BusPlateNumber9to10, offsetof(TpgContextExtension, BusPlate) + 8, 4},
};

// One field of a staff card into its place in the context (little-endian, as the context is).
void Copy(std::uint8_t field) {
    const std::uint32_t v = TP_Field(field);
    // Tested before any byte of the line is stored: 9999 passes, 10000 is refused.
    if (field == F_LineNumber && v > kHighestLine) TP_Refuse(kLineNotAllowed, kTpAbort);
    // This setting lives in the context itself and not in the extension, so it has no row in the
    // table and the loop below finds nothing for it.
    if (field == F_SpecialModeSetting) Ctx().SpecialModeSetting = static_cast<std::uint8_t>(v);
    for (const Place& place : kPlaces) {
        if (place.field != field) continue;
        auto* at = reinterpret_cast<std::uint8_t*>(&Ext()) + place.offset;
        // A width of 2 stores 0x1234 as 0x34, 0x12; bytes of the value above the width are
        // dropped.
        for (std::size_t i = 0; i < place.width; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The agent goes out first, then the listed fields in their order, and the kind last.
std::uint16_t Outputs(TpStaffCardKind kind, std::initializer_list<std::uint8_t> fields, bool quietOnControl,
                      std::uint8_t mode) {
    TpgContext& c = Ctx();
    c.AgentNumberOut = static_cast<std::uint16_t>(TP_Field(F_AgentNumber));
    c.AgentTypeOut = static_cast<std::uint8_t>(TP_Field(F_AgentType));
    for (const std::uint8_t field : fields) Copy(field);
    c.TPCtxOut_FareProductType = static_cast<std::uint16_t>(TP_Field(F_FareProductType) & 0xFF);
    c.CstCardType = 1;
    Ext().StaffCardKind = kind;
    // Only a quiet kind in mode 3 answers 0; a chief's card in mode 3 still answers 23.
    return quietOnControl && mode == kControl ? 0 : kGoOn;
}

}  // namespace

std::uint16_t TP_DriverCardOutputs(std::uint8_t mode) {
    // The PIN and depot codes stand before the line number in the list, so they are already in the
    // extension when the line is refused.
    return Outputs(
        TP_STAFF_DRIVER,
        {F_PINCode, F_DepotCode, F_LineNumber, F_LineGroupCode, F_TransferGroupCode, F_NbZone, F_ZoneOverlap}, true,
        mode);
}

std::uint16_t TP_InspectorCardOutputs(std::uint8_t mode) {
    return Outputs(TP_STAFF_INSPECTOR, {F_PINCode, F_ChiefId}, true, mode);
}

std::uint16_t TP_ChiefCardOutputs(std::uint8_t mode) {
    return Outputs(TP_STAFF_CHIEF, {F_ChiefId, F_DepotCode, F_CompanyCode}, false, mode);
}

std::uint16_t TP_MaintenanceCardOutputs(std::uint8_t mode) {
    return Outputs(TP_STAFF_MAINTENANCE, {F_PINCode, F_CompanyCode}, false, mode);
}

std::uint16_t TP_CompanyCardOutputs(std::uint8_t mode) {
    return Outputs(TP_STAFF_COMPANY, {F_CompanyCode, F_AutopaySetting}, false, mode);
}

std::uint16_t TP_BusCardOutputs(std::uint8_t mode) {
    return Outputs(TP_STAFF_BUS,
                   {F_MngtBusLogicalNumber, F_BusPlateNumber1to4, F_BusPlateNumber5to8, F_BusPlateNumber9to10}, false,
                   mode);
}

std::uint16_t TP_SpecialModeCardOutputs(std::uint8_t mode) {
    return Outputs(TP_STAFF_SPECIAL_MODE, {F_SpecialModeSetting, F_LineGroupCode}, true, mode);
}

void TP_WriteShiftSummary() {
    TpgContext& c = Ctx();
    const TpgContextExtension& e = c.Extension;
    TP_SetField(F_SummaryDriverCode, e.ShiftDriverCode);
    TP_SetField(F_SummaryDateOfShift, TP_PackDate(0, TP_CurrentDate()));
    TP_SetField(F_SummaryShiftNumber, e.ShiftNumber);
    TP_SetField(F_SummaryNumberOfTicketProcessed, e.ShiftTicketsProcessed);
    TP_SetField(F_SummaryGrandTotalOfDeductionFareValue, e.ShiftDeductionTotal);
    TP_SetField(F_SummaryAmountOfTransferDiscount, e.ShiftTransferDiscount);
    // The pointer is marked as modified although its value is not changed here.
    TP_MarkFieldModified(F_PointerToLastHistoryRecord);
    c.CardWriteNeeded = 1;
}
