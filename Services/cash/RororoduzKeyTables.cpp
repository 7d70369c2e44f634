/*
 * Translates textual names into fixed numbers: an alarm key alone gives an alarm number, a
 * component and key together give a counter index. Alarms come from a constant table scanned in
 * order. Counters come from a map filled on the first lookup, partly from literal lists and partly
 * from numbered families whose names and indexes are computed together. Both lookups match exactly
 * and return an empty optional for an unknown name, so callers must test the result before using
 * it.
 */
#include "Services/cash/RororoduzKeyTables.h"

#include <map>
#include <string>
#include <utility>

namespace rororoduz {
namespace {

// One row of the alarm table; the view points at a string literal, so it stays valid for the whole
// run.
struct AlarmKey {
    std::string_view key;
    int number;
};

// The numbers do not follow the order of the rows or the digit at the end of a key, so they cannot
// be computed. ALARM_HOPPER_ALMOST_EMPTY0 to 2 are 20 to 22, but ALARM_HOPPER_ALMOST_EMPTY3 is 88,
// and ALARM_BNA_JAM is 69 between 15 and 16. A new key needs its own row with an explicit number.
constexpr AlarmKey kAlarms[] = {
    {"ALARM_DISCONNECTED", 1},
    {"ALARM_OUT_OF_SERVICE", 2},
    {"ALARM_REFUND_IMPOSSIBLE", 3},
    {"ALARM_COIN_DISCONNECTED", 4},
    {"ALARM_COIN_OUTOFSERVICE", 5},
    {"ALARM_COIN_SEQUESTRE", 6},
    {"ALARM_COIN_SELECTOR", 7},
    {"ALARM_COIN_TILL_FULL", 8},
    {"ALARM_COIN_TILL_ALMOST_FULL", 9},
    {"ALARM_COIN_NO_LOADING", 10},
    {"ALARM_TILL_UNAUTHORIZED_EXTRACTION", 11},
    {"ALARM_TILL_UNAUTHORIZED_INSERTION", 12},
    {"ALARM_BNA_OUTOFSERVICE", 13},
    {"ALARM_BNA_DISCONNECTED", 14},
    {"ALARM_BNA_INJAM", 15},
    {"ALARM_BNA_JAM", 69},
    {"ALARM_BNA_TILL_FULL", 16},
    {"ALARM_BNA_TILL_ALMOST_FULL", 17},
    {"ALARM_BANKNOTES_UNAUTHORIZED_EXTRACTION", 18},
    {"ALARM_BANKNOTES_UNAUTHORIZED_INSERTION", 19},
    {"ALARM_HOPPER_ALMOST_EMPTY0", 20},
    {"ALARM_HOPPER_ALMOST_EMPTY1", 21},
    {"ALARM_HOPPER_ALMOST_EMPTY2", 22},
    {"ALARM_HOPPER_ALMOST_EMPTY3", 88},
    {"ALARM_HOPPER_EMPTY0", 23},
    {"ALARM_HOPPER_EMPTY1", 24},
    {"ALARM_HOPPER_EMPTY2", 25},
    {"ALARM_HOPPER_EMPTY3", 98},
    {"ALARM_HOPPER_EMPTY4", 99},
    {"ALARM_HOPPER_JAM0", 26},
    {"ALARM_HOPPER_JAM1", 27},
    {"ALARM_HOPPER_JAM2", 28},
    {"ALARM_HOPPER_JAM3", 90},
    {"ALARM_HOPPER_JAM4", 91},
    {"ALARM_VAULT_JAM0", 29},
    {"ALARM_VAULT_JAM1", 30},
    {"ALARM_VAULT_JAM2", 31},
    {"ALARM_VAULT_JAM3", 32},
    {"ALARM_VAULT_JAM4", 33},
    {"ALARM_VAULT_JAM5", 34},
    {"ALARM_HOPPER_UNAUTHORIZED_EXTRACTION0", 35},
    {"ALARM_HOPPER_UNAUTHORIZED_EXTRACTION1", 36},
    {"ALARM_HOPPER_UNAUTHORIZED_EXTRACTION2", 37},
    {"ALARM_HOPPER_UNAUTHORIZED_EXTRACTION3", 94},
    {"ALARM_HOPPER_UNAUTHORIZED_EXTRACTION4", 95},
    {"ALARM_HOPPER_UNAUTHORIZED_INSERTION0", 38},
    {"ALARM_HOPPER_UNAUTHORIZED_INSERTION1", 39},
    {"ALARM_HOPPER_UNAUTHORIZED_INSERTION2", 40},
    {"ALARM_HOPPER_UNAUTHORIZED_INSERTION3", 96},
    {"ALARM_HOPPER_UNAUTHORIZED_INSERTION4", 97},
    {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION0", 41},
    {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION1", 42},
    {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION2", 43},
    {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION3", 44},
    {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION4", 45},
    {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION5", 46},
    {"ALARM_VAULT_UNAUTHORIZED_INSERTION0", 47},
    {"ALARM_VAULT_UNAUTHORIZED_INSERTION1", 48},
    {"ALARM_VAULT_UNAUTHORIZED_INSERTION2", 49},
    {"ALARM_VAULT_UNAUTHORIZED_INSERTION3", 50},
    {"ALARM_VAULT_UNAUTHORIZED_INSERTION4", 51},
    {"ALARM_VAULT_UNAUTHORIZED_INSERTION5", 52},
    {"ALARM_VAULT_FULL0", 53},
    {"ALARM_VAULT_FULL1", 54},
    {"ALARM_VAULT_FULL2", 55},
    {"ALARM_VAULT_FULL3", 56},
    {"ALARM_VAULT_FULL4", 57},
    {"ALARM_VAULT_FULL5", 58},
    {"ALARM_HOPPER_OUTOFSERVICE0", 59},
    {"ALARM_HOPPER_OUTOFSERVICE1", 60},
    {"ALARM_HOPPER_OUTOFSERVICE2", 61},
    {"ALARM_HOPPER_OUTOFSERVICE3", 92},
    {"ALARM_HOPPER_OUTOFSERVICE4", 93},
    {"ALARM_BANKNOTES_EXTRACTED", 62},
    {"ALARM_TILL_EXTRACTED", 63},
    {"ALARM_HOPPER_EXTRACTED0", 64},
    {"ALARM_HOPPER_EXTRACTED1", 65},
    {"ALARM_HOPPER_EXTRACTED2", 66},
    {"ALARM_HOPPER_EXTRACTED3", 86},
    {"ALARM_HOPPER_EXTRACTED4", 87},
    {"ALARM_VAULT_SHUTTER_EJECTOR0", 71},
    {"ALARM_VAULT_SHUTTER_EJECTOR1", 72},
    {"ALARM_VAULT_SHUTTER_EJECTOR2", 73},
    {"ALARM_VAULT_SHUTTER_EJECTOR3", 74},
    {"ALARM_VAULT_SHUTTER_EJECTOR4", 75},
    {"ALARM_VAULT_SHUTTER_EJECTOR5", 76},
    {"ALARM_BNDISPENSER_DISCONNECTED", 101},
    {"ALARM_HOPPERDISPENSER_DISCONNECTED", 100},
    {"ALARM_NO_BILL_CHANGE", 102},
    {"ALARM_NO_COIN_CHANGE", 105},
    {"ALARM_BILL_DISPENSE_REJECT_NOTE_1", 103},
    {"ALARM_BILL_DISPENSE_REJECT_NOTE_2", 104},
    {"ALARM_VAULT_EXTRACTEDORNOTINSERVICE0", 81},
    {"ALARM_VAULT_EXTRACTEDORNOTINSERVICE1", 82},
    {"ALARM_VAULT_EXTRACTEDORNOTINSERVICE2", 83},
    {"ALARM_VAULT_EXTRACTEDORNOTINSERVICE3", 84},
    {"ALARM_CHSDOOR_OPENED", 85},
    {"ALARM_VAULT_EMPTY0", 106},
    {"ALARM_VAULT_EMPTY1", 107},
    {"ALARM_VAULT_ALMOSTEMPTY0", 108},
    {"ALARM_VAULT_ALMOSTEMPTY1", 109},
    {"ALARM_VAULT_ALMOSTFULL0", 110},
    {"ALARM_VAULT_ALMOSTFULL1", 111},
    {"ALARM_REFUND_FAILED", 112},
    {"ALARM_CHS_NOT_IN_POSTION", 113},
    {"ALARM_BNA_NOT_IN_POSTION", 114},
    {"ALARM_BN_NOT_IN_POSTION", 115},
    {"ALARM_CASH_DOOR_NOT_IN_POSTION", 116},
    {"ALARM_SYNTH_CHANGE_DISABLE", 117},
    {"ALARM_SYNTH_BNA_DISABLE", 118},
    {"ALARM_SYNTH_BILL_DISPENSER_DISABLE", 119},
    {"ALARM_SYNTH_COIN_PAYMENT_DISABLE", 120},
    {"ALARM_SYNTH_COIN_CHANGE_DISABLE", 121},
    {"ALARM_BNDISPENSER_TRASHBOXFULL", 122},
    {"ALARM_BILLTRASHBOX_EXTRACTED0", 123},
    {"ALARM_BILLTRASHBOX_UNAUTHORIZED_EXTRACTION0", 124},
    {"ALARM_BILLTRASHBOX_UNAUTHORIZED_INSERTION0", 125},
    {"ALARM_WAITING_LOGIN", 126},
    {"ALARM_TAGCONTROL_DISCONNECTED", 127},
    {"ALARM_AUTO_DUMPING", 128},
    {"ALARM_IO8_DISCONNECTED", 129},
    {"ALARM_BNDISPENSER_POOLMEDIA", 130},
    {"ALARM_BNDISPENSER_INIT_FAIL", 131},
    {"ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1", 132},
    {"ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2", 133},
    {"ALARM_BNA_ENCASH_FAIL", 134},
};

using CounterMap = std::map<std::pair<std::string, std::string>, int, std::less<>>;

// Adds one counter for each n from first to last, both included, named prefix + n + suffix. The
// base is the index that n = 0 would have, even when the family starts at 1. The number is written
// without leading zeros, so TILL_TYPE_1_COINS exists and TILL_TYPE_01_COINS does not. A pair
// already in the map would be overwritten silently.
void AddFamily(CounterMap& map, const std::string& component, const std::string& prefix, const std::string& suffix,
               int first, int last, int base) {
    for (int n = first; n <= last; ++n) map[{component, prefix + std::to_string(n) + suffix}] = base + n;
}

// Builds the whole counter map in one go. The index ranges of several families touch each other,
// so widening a loop can give two different counters the same index without any error.
CounterMap BuildCounters() {
    CounterMap map;
    const std::string cash = "Rororoduz";
    // These keys are all filed under the main component; the box components get their own entries
    // further down.
    const std::pair<const char*, int> fixed[] = {
        {"CNT_PERFORMED_PAIEMENT", 350},
        {"BANKNOTE_INSERTION", 351},
        {"AVL_BANKNOTE_INSERTION", 352},
        {"MNT_BANKNOTE_INSERTION", 353},
        {"BANKNOTES_ENCASHED", 354},
        {"COIN_INSERTION", 356},
        {"AVL_COIN_INSERTION", 357},
        {"MNT_COIN_INSERTION", 358},
        {"COIN_ENCASHED", 359},
        {"Serial_Number_Till", 366},
        {"COIN_TILL_AMOUNT", 367},
        {"BANKNOTE_TILL_AMOUNT", 369},
        {"CNT_OUT_OF_SERVICE", 549},
        {"AVL_OUT_OF_SERVICE", 550},
        {"CNT_JAM_COIN", 551},
        {"CNT_JAM_BNA", 552},
        {"NUMBER_INSERTION", 553},
        {"NUMBER_EXTRACTION", 554},
        {"RUNNING_TIME", 555},
        {"AVL_RUNNING_TIME", 556},
        {"GLOBAL_AMOUNT", 557},
        {"AMOUNT_COIN_INSERTION", 558},
        {"AMOUNT_BANKNOTES_INSERTION", 559},
        {"TOTAL_VALUE_INSERTION", 560},
        {"REFUNDED_AMOUNT", 561},
        {"AGENT_ADDED_AMOUNT", 562},
        {"AGENT_REMOVED_AMOUNT", 563},
        {"BNA_INWOR_MODE", 713},
        {"BNA_DRIVER_HAS_THE_HAND", 714},
        {"BNA_STATE", 715},
        {"BNA_LAST_CONNECTED_STATE", 716},
        {"BNA_TILL_EXTRACTING_STATE", 717},
        {"TRASH_BILLS_0", 1004},
        {"TRASH_BILLS_1", 1005},
        {"CURRENT_TRASH_BILLS", 1006},
        {"TOTAL_TRASH_BILLS", 1030},
        {"TOTAL_TRASH_BILLS_0_VALUE", 1033},
        {"TOTAL_TRASH_BILLS_1_VALUE", 1034},
    };
    for (const auto& [key, index] : fixed) map[{cash, key}] = index;
    // Coins take 370 to 385 and the banknotes follow directly from 386 to 401, so a seventeenth
    // coin type would land on the first banknote index.
    AddFamily(map, cash, "TILL_TYPE_", "_COINS", 0, 15, 370);
    AddFamily(map, cash, "TILL_TYPE_", "_BANKNOTES", 0, 15, 386);
    // Sixteen indexes per hopper, without gaps: hopper 0 has 405 to 420, hopper 1 has 421 to 436
    // and hopper 2 has 437 to 452. The vault serial numbers start right after, at 453.
    for (int h = 0; h <= 2; ++h) {
        AddFamily(map, cash, "HOPPER_" + std::to_string(h) + "_TYPE_", "_COINS", 0, 15, 405 + 16 * h);
    }
    // Each vault is 15 indexes apart but only types 0 to 6 are entered, so vault 0 has 459 to 465
    // and vault 1 starts at 474. Indexes between two vaults' blocks get no key here.
    for (int v = 0; v <= 5; ++v) {
        AddFamily(map, cash, "VAULT_" + std::to_string(v) + "_TYPE_", "_COINS", 0, 6, 459 + 15 * v);
    }
    // Starts at 1, so the indexes run from 627 to 636 and 626 itself is not assigned here.
    AddFamily(map, cash, "SIMULATED_HOPPER_TAG_DATA_", "", 1, 10, 626);
    AddFamily(map, cash, "INESCROW_TYPE_", "_BANKNOTES", 0, 15, 718);

    // The same key means a different counter under each component: NumberOfCoins is 601 for
    // Rororoduz_FidHopper0 and 602 for Rororoduz_FidHopper1. Conversely, Serial_Number_Till
    // reaches index 366 both here and under the main component. The digit in a serial number key
    // need not match that of its component: Rororoduz_BNDispenserHopper0 uses
    // Serial_Number_Hopper_2.
    const std::pair<const char*, std::pair<const char*, int>> boxes[] = {
        {"Rororoduz_BankNotesHopper", {"Serial_Number_BankNotes", 368}},
        {"Rororoduz_BankNotesHopper", {"NumberOfBanknotes", 599}},
        {"Rororoduz_TillHopper", {"Serial_Number_Till", 366}},
        {"Rororoduz_TillHopper", {"NumberOfCoins", 600}},
        {"Rororoduz_TillHopper", {"ActualTillWeight", 361}},
        {"Rororoduz_FidHopper0", {"Serial_Number_Hopper_0", 402}},
        {"Rororoduz_FidHopper0", {"NumberOfCoins", 601}},
        {"Rororoduz_FidHopper0", {"TypeOfCoins", 604}},
        {"Rororoduz_FidHopper0", {"CoinValue", 707}},
        {"Rororoduz_FidHopper0", {"NumberOfRefundedItems", 710}},
        {"Rororoduz_FidHopper0", {"HOPPEREXTRACT_VALUE", 1024}},
        {"Rororoduz_FidHopper1", {"Serial_Number_Hopper_1", 403}},
        {"Rororoduz_FidHopper1", {"NumberOfCoins", 602}},
        {"Rororoduz_FidHopper1", {"TypeOfCoins", 605}},
        {"Rororoduz_FidHopper1", {"CoinValue", 708}},
        {"Rororoduz_FidHopper1", {"NumberOfRefundedItems", 711}},
        {"Rororoduz_FidHopper1", {"HOPPEREXTRACT_VALUE", 1025}},
        {"Rororoduz_BNDispenserHopper0", {"Serial_Number_Hopper_2", 998}},
        {"Rororoduz_BNDispenserHopper0", {"NumberOfCoins", 996}},
        {"Rororoduz_BNDispenserHopper0", {"TypeOfCoins", 1000}},
        {"Rororoduz_BNDispenserHopper0", {"CoinValue", 994}},
        {"Rororoduz_BNDispenserHopper0", {"NumberOfRefundedItems", 1002}},
        {"Rororoduz_BNDispenserHopper1", {"Serial_Number_Hopper_3", 999}},
        {"Rororoduz_BNDispenserHopper1", {"NumberOfCoins", 997}},
        {"Rororoduz_BNDispenserHopper1", {"TypeOfCoins", 1001}},
        {"Rororoduz_BNDispenserHopper1", {"CoinValue", 995}},
        {"Rororoduz_BNDispenserHopper1", {"NumberOfRefundedItems", 1003}},
        {"Rororoduz_BillTrashBox", {"Serial_Number_BILLTRASHBOX_0", 1035}},
    };
    for (const auto& [component, entry] : boxes) map[{component, entry.first}] = entry.second;
    // Vault 2, for example, gets 609, 615, 455, 952 and 703 in the order below. Six vaults fill
    // these blocks exactly: a vault 6 would get 613 for NumberOfCoins, which is already
    // TypeOfCoins of vault 0, and 707 for CoinValue, which belongs to Rororoduz_FidHopper0.
    for (int v = 0; v <= 5; ++v) {
        const std::string vault = "Rororoduz_VaultHopper" + std::to_string(v);
        map[{vault, "NumberOfCoins"}] = 607 + v;
        map[{vault, "TypeOfCoins"}] = 613 + v;
        map[{vault, "Serial_Number_Vault_" + std::to_string(v)}] = 453 + v;
        map[{vault, "Extracted"}] = 950 + v;
        map[{vault, "CoinValue"}] = 701 + v;
    }
    return map;
}

}  // namespace

// Scans the table from the top and returns the first row whose key is equal, case included. The
// cost grows with the table, but nothing is allocated.
std::optional<int> AlarmNumber(std::string_view key) {
    for (const auto& alarm : kAlarms) {
        if (alarm.key == key) return alarm.number;
    }
    return std::nullopt;
}

// Both parts must match: a key of a box component is not found under the main one unless it was
// entered there too.
std::optional<int> CounterIndex(std::string_view component, std::string_view key) {
    // Built once, on the first call, and only read afterwards; the language makes this
    // initialisation happen once even when several threads arrive together.
    static const CounterMap counters = BuildCounters();
    // The map's keys own their strings, so both views are copied into a temporary pair for the
    // search.
    const auto it = counters.find(std::pair<std::string, std::string>(component, key));
    // Uses find and not operator[], which would insert a missing pair with index 0 and could not
    // tell it from a real entry.
    if (it == counters.end()) return std::nullopt;
    return it->second;
}

}  // namespace rororoduz
