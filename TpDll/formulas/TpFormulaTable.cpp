/*
 * Finds and runs a fare family's function by slot number. The functions take no arguments, so the
 * work area carries the state: CurrentFamily picks the record, ActionType tells a formula why it
 * runs, and FormulaResult holds the outcome. The control path expects CurrentFamily to be set
 * beforehand, while the hook paths set it themselves from a fare product.
 */
#include "TpDll/formulas/TpFormulaTable.h"

#include "TpDll/formulas/fam300/Fam300.h"
#include "TpDll/formulas/fam310/Fam310.h"
#include "TpDll/formulas/fam430/Fam430.h"
#include "TpDll/tpef/TpDisplay.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kFamilyNotFound = 3;
constexpr unsigned kControlSlot = 0;
constexpr unsigned kListSlot = 15;
constexpr unsigned kSaleSlot = 16;
constexpr std::uint8_t kControl = 3;

// Each family's own empty hook.
std::uint16_t Hook300() { return 0; }
std::uint16_t Hook310() { return 0; }
std::uint16_t Hook430() { return 0; }

constexpr TpFamilyFormulas Family(std::uint16_t family, TpFamilyFormula hook, TpFamilyFormula control,
                                  TpFamilyFormula list, TpFamilyFormula sale) {
    TpFamilyFormulas record{family, {}};
    // Fills all slots before the three named ones are replaced; the reverse order would wipe them
    // out.
    for (TpFamilyFormula& slot : record.slots) slot = hook;
    record.slots[kControlSlot] = control;
    record.slots[kListSlot] = list;
    record.slots[kSaleSlot] = sale;
    return record;
}

}  // namespace

// Family 430 passes its hook as the sale function, so slot 16 does nothing there and answers 0. A
// new family must stand before the closing record, where the search stops.
const TpFamilyFormulas FareFamilyFormulaTable[] = {
    Family(300, Hook300, fam300cp, fvog300cp, ftimsaleprice300),
    Family(310, Hook310, fam310cp, fvog310cp, ftimsaleprice310),
    Family(430, Hook430, fam430cp, fvog430cp, Hook430),
    TpFamilyFormulas{kTpLastFamily, {}},
};

TpFamilyFormula TP_GetFamilyFormula(std::uint16_t family, unsigned slot) {
    for (const TpFamilyFormulas* record = FareFamilyFormulaTable; record->family != kTpLastFamily; ++record) {
        if (record->family == family && slot < kTpFormulaSlots && record->slots[slot] != nullptr)
            return record->slots[slot];
    }
    TP_Refuse(kFamilyNotFound, kTpAbort);
    return nullptr;
}

std::uint16_t TP_RunControlFormula(std::uint16_t product) {
    MediaWorkArea& area = *TP_WorkArea();
    // The family comes from the work area; the product serves only to record the refusal.
    if (area.CurrentFamily == 0) {
        area.FormulaResult = TP_RecordRefusal(product, kFamilyNotFound);
        return area.FormulaResult;
    }
    area.FormulaResult = 0;
    area.ActionType = kControl;
    area.FormulaResult = TP_GetFamilyFormula(area.CurrentFamily, kControlSlot)();
    return area.FormulaResult;
}

// Drops the function's own answer: 0 means that a family was found, and the outcome has to be read
// from FormulaResult.
std::uint16_t TP_RunProductHook(unsigned slot, std::uint16_t product) {
    const std::uint16_t family = TP_SetCurrentFamily(product);
    if (family == 0) return kFamilyNotFound;
    (void)TP_GetFamilyFormula(family, slot)();
    return 0;
}

std::uint16_t TP_RunListControl(std::uint16_t product) { return TP_RunProductHook(kListSlot, product); }
std::uint16_t TP_RunSaleFormula(std::uint16_t product) { return TP_RunProductHook(kSaleSlot, product); }

// Answers FormulaResult and not the hook's return value, so an empty hook leaves the caller with
// whatever the field already held. Family 0 matches no record and ends in refusal 3.
std::uint16_t TP_RunCurrentProductHook(unsigned slot) {
    MediaWorkArea& area = *TP_WorkArea();
    const std::uint16_t family = TP_SetCurrentFamily(area.CurrentFareProduct);
    (void)TP_GetFamilyFormula(family, slot)();
    return area.FormulaResult;
}

namespace {
bool ActsOnTheMedium(std::uint8_t action) { return action >= 2 && action <= 5; }
}  // namespace

void TP_RunHookByActionType() {
    switch (TP_WorkArea()->ActionType) {
        case 0:
            TP_ResetDisplay(0);
            break;
        case 2:
            (void)TP_RunCurrentProductHook(10);
            break;
        case 3:
        case 4:
        case 5:
        case 21:
            (void)TP_RunCurrentProductHook(13);
            break;
        default:
            break;
    }
    // Reached for every action type, also those without a case above.
    TP_TrimDisplayLines();
}

void TP_RunSlot8ByActionType() {
    if (ActsOnTheMedium(TP_WorkArea()->ActionType)) (void)TP_RunCurrentProductHook(8);
}

void TP_RunSlot1ByActionType() {
    if (ActsOnTheMedium(TP_WorkArea()->ActionType)) (void)TP_RunCurrentProductHook(1);
}

std::int32_t TP_RunSlot3WithValue() {
    (void)TP_RunCurrentProductHook(3);
    return TP_WorkArea()->SaleValue;
}
