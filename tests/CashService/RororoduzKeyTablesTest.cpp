/*
 * Checks two lookups that turn text keys into numbers: AlarmNumber for alarm keys, CounterIndex
 * for a component name together with a key. Each test walks a table of known entries and then a
 * list of near misses that must be found nowhere.
 */
#include "Services/cash/RororoduzKeyTables.h"

#include <gtest/gtest.h>

using rororoduz::AlarmNumber;
using rororoduz::CounterIndex;

TEST(RororoduzKeyTables, AlarmNumbers) {
    const std::pair<const char*, int> cases[] = {
        {"ALARM_BNA_JAM", 69},          {"ALARM_BNA_INJAM", 15},   {"ALARM_DISCONNECTED", 1},
        {"ALARM_VAULT_JAM5", 34},       {"ALARM_VAULT_FULL0", 53}, {"ALARM_VAULT_EXTRACTEDORNOTINSERVICE3", 84},
        {"ALARM_BNA_ENCASH_FAIL", 134},
    };
    for (const auto& [key, number] : cases) EXPECT_EQ(AlarmNumber(key), number) << key;
    // Redirected to other components, or unknown.
    for (const char* key :
         {"ALARM_UNAUTHORIZED_OPENNING_0", "ALARM_TD_NOT_IN_POSTION", "ALARM_VAULT_JAM6", "alarm_bna_jam"}) {
        // The match is case-sensitive: "ALARM_BNA_JAM" gives 69 above, its lower-case spelling
        // gives nothing. The numbered keys end where the table does, so VAULT_JAM5 is 34 and
        // VAULT_JAM6 is unknown.
        EXPECT_FALSE(AlarmNumber(key)) << key;
    }
}

// The component takes part in the lookup. Serial_Number_Till gives 366 under two components, while
// NumberOfCoins is found under Rororoduz_VaultHopper3 (610) and not under plain Rororoduz.
TEST(RororoduzKeyTables, CounterIndices) {
    struct Case {
        const char* component;
        const char* key;
        int index;
    } cases[] = {
        {"Rororoduz", "VAULT_5_TYPE_6_COINS", 540},
        {"Rororoduz", "VAULT_0_TYPE_0_COINS", 459},
        {"Rororoduz", "HOPPER_2_TYPE_15_COINS", 452},
        {"Rororoduz", "TILL_TYPE_15_BANKNOTES", 401},
        {"Rororoduz", "SIMULATED_HOPPER_TAG_DATA_10", 636},
        {"Rororoduz", "INESCROW_TYPE_0_BANKNOTES", 718},
        {"Rororoduz", "Serial_Number_Till", 366},
        {"Rororoduz_TillHopper", "Serial_Number_Till", 366},
        {"Rororoduz_VaultHopper3", "NumberOfCoins", 610},
        {"Rororoduz_VaultHopper5", "Serial_Number_Vault_5", 458},
        {"Rororoduz_BNDispenserHopper1", "CoinValue", 995},
        {"Rororoduz_BillTrashBox", "Serial_Number_BILLTRASHBOX_0", 1035},
    };
    for (const auto& c : cases) EXPECT_EQ(CounterIndex(c.component, c.key), c.index) << c.component << " " << c.key;

    // VAULT_5 ends at type 6, index 540, so type 7 is missing. A vault hopper does not answer for
    // another vault's serial number.
    const std::pair<const char*, const char*> missing[] = {
        {"Rororoduz", "NumberOfCoins"},
        {"Rororoduz", "VAULT_5_TYPE_7_COINS"},
        {"Rororoduz", "SIMULATED_HOPPER_TAG_DATA_0"},
        {"Rororoduz_VaultHopper3", "Serial_Number_Vault_2"},
        {"rororoduz", "COIN_INSERTION"},
    };
    for (const auto& [component, key] : missing) EXPECT_FALSE(CounterIndex(component, key)) << component << " " << key;
}
