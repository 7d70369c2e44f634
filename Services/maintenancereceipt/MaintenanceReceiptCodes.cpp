/*
 * Maps a receipt kind to the key of its header title through a constant table. The table yields a
 * text key, not the title itself, which is still to be looked up in the receipt texts.
 */
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

#include <utility>

namespace {

// The codes have gaps, so the table is searched, not indexed, and its order does not matter as
// long as each code appears once. Kinds 1, 64 and 68 share one title.
constexpr std::pair<std::int32_t, const char*> kTitles[] = {
    {0, "TitleMaintenanceStart"},
    {1, "TitleMaintenanceEnd"},
    {2, "TitleCoinBoxInsertion"},
    {3, "TitleCoinBoxExtraction"},
    {10, "TitleBillBoxInsertion"},
    {11, "TitleBillBoxExtraction"},
    {20, "TitleHopperInsertion"},
    {21, "TitleHopperExtraction"},
    {30, "TitleDrumInsertion"},
    {31, "TitleDrumExtraction"},
    {41, "TitleTokenInsertion"},
    {42, "TitleTokenExtraction"},
    {50, "TitleAlarmHistory"},
    {51, "TitleAccounting"},
    {52, "TitleTransactionHistory"},
    {53, "TitleOperationalData"},
    {54, "TitleClaim"},
    {55, "TitleTokenDump"},
    {56, "TitleIncidentHistory"},
    {57, "TitleBNAHistory"},
    {58, "TitleCoinRecyclerCounting"},
    {59, "TitleRecyclerReplenishment"},
    {60, "TitleEventHistory"},
    {61, "TitleDumpMoreReport"},
    {62, "TitleBoxHistory"},
    {63, "TitleTrashBoxReset"},
    {64, "TitleMaintenanceEnd"},
    {65, "TitleBankNoteHopperInsertion"},
    {66, "TitleBankNoteHopperExtraction"},
    {67, "TitleBillTrashBox"},
    {68, "TitleMaintenanceEnd"},
};

}  // namespace

const char* MaintenanceTitleKey(std::int32_t kind) {
    for (const auto& [code, key] : kTitles)
        if (code == kind) return key;
    // Callers must test for null; any other result points to a string literal and needs no
    // freeing.
    return nullptr;
}
