/*
 * Turns a change of one alarm into the supervision tag it sets and the tag's new value. Map looks
 * first at the alarms that need special handling, then in PairTables, then in PlainTables, and the
 * first match answers. Nothing is remembered here between calls: the state of a partner alarm
 * comes from the isRaised callback, and the last states of the two receipt alarms live in the
 * caller's SReceiptFlags. The caller must therefore pass the same flags object each time. An alarm
 * found nowhere gives an empty tag.
 */
#include "Data/LogAlarmTags.h"

#include <map>

#include "KivCore/ComponentIds.h"

namespace logalarms {
namespace {

using Table = std::map<int, const char*>;

// Alarms whose value is their state.
const std::map<int, Table>& PlainTables() {
    // The outer key is the component, the inner one the alarm number. Of two entries with the same
    // number in one list the map keeps just one, without an error, so look for duplicates when
    // adding.
    static const std::map<int, Table> tables = {
        {DISK_COMP, {{0, "DATNFU"}, {1, "DATFUL"}, {2, "DISKER"}}},
        {SERVITUDE_COMP,
         {{3, "PWRSTA"},
          {4, "PWRSTA"},
          {5, "INTRST"},
          {6, "INTRST"},
          {7, "INTRST"},
          {8, "INTRST"},
          {9, "INTRST"},
          {10, "INTRST"},
          {11, "INTRST"},
          {12, "INTRST"},
          {13, "INTRST"},
          {14, "INTRST"},
          {15, "INTRST"},
          {16, "INTRST"},
          {2, "TEMOFR"}}},
        {RORORODUZ_COMP,
         {{2, "FIDSTA"},   {3, "CHGSTA"},   {4, "CACCOM"},   {5, "CACCST"},   {6, "ESCERR"},   {7, "SHUERR"},
          {11, "CVAUEX"},  {12, "CVAUIN"},  {13, "NACCST"},  {14, "NACCOM"},  {15, "NOTJAM"},  {69, "NOTJAM"},
          {18, "NVAUEX"},  {19, "NVAUIN"},  {22, "BI1LOW"},  {25, "BI1EMP"},  {26, "HO1ERR"},  {27, "HO2ERR"},
          {28, "BI1ERR"},  {29, "DR1ERR"},  {30, "DR2ERR"},  {31, "DR3ERR"},  {32, "DR4ERR"},  {35, "HO1AEX"},
          {36, "HO2AEX"},  {37, "BI1AEX"},  {38, "HO1AIN"},  {39, "HO2AIN"},  {40, "BI1AIN"},  {41, "DR1AEX"},
          {42, "DR2AEX"},  {43, "DR3AEX"},  {44, "DR4AEX"},  {47, "DR1AIN"},  {48, "DR2AIN"},  {49, "DR3AIN"},
          {50, "DR4AIN"},  {53, "DR1ULF"},  {54, "DR2ULF"},  {59, "HO1STA"},  {60, "HO2STA"},  {61, "BI1STA"},
          {66, "BI1POS"},  {71, "DR1SEJ"},  {72, "DR2SEJ"},  {74, "DR3SEJ"},  {75, "DR4SEJ"},  {86, "BI2POS"},
          {88, "BI2LOW"},  {90, "BI2ERR"},  {92, "BI2STA"},  {94, "BI2AEX"},  {96, "BI2AIN"},  {98, "BI2EMP"},
          {101, "BIPCOM"}, {103, "BI1MIX"}, {104, "BI2MIX"}, {106, "DR1EMP"}, {107, "DR2EMP"}, {108, "DR1LOW"},
          {109, "DR2LOW"}, {110, "DR1ULH"}, {111, "DR2ULH"}, {122, "BIBFUL"}, {123, "BIBPOS"}}},
        {FRONT_READER_COMP, {{1, "CSCCOM"}, {2, "CSCSTA"}}},
        {CST_DISPENSER_COMP,
         {{1, "TODCOM"},
          {2, "TODSTA"},
          {4, "TODERR"},
          {7, "TODERR"},
          {8, "TODERR"},
          {20, "TDRWKO"},
          {21, "TDRWKO"},
          {46, "TOK1EX"},
          {47, "TOK2EX"},
          {48, "TOK1IN"},
          {49, "TOK2IN"}}},
        {RECEIPT_COMP, {{5, "PRTINC"}, {6, "PRTINC"}, {7, "PRTINC"}}},
        {CENTRAL_PROXY_COMP, {{0, "SPSCOM"}}},
        {APPLICATION_COMP, {{10, "TAGER5"}, {11, "TAGER4"}, {12, "TAGER1"}, {13, "TAGER2"}, {14, "TAGER3"},
                            {15, "TAGRE5"}, {16, "TAGRE4"}, {17, "TAGRE1"}, {18, "TAGRE2"}, {19, "TAGRE3"},
                            {20, "TAGCH5"}, {21, "TAGCH4"}, {22, "TAGCH1"}, {23, "TAGCH2"}, {24, "TAGCH3"},
                            {25, "TAGBO5"}, {26, "TAGBO4"}, {27, "TAGBO1"}, {28, "TAGBO2"}, {29, "TAGBO3"}}},
    };
    return tables;
}

// Alarms with a raised/cleared pair of values (raised means a state of 1).
struct SPair {
    const char* tag;
    int raised;
    // Not necessarily 0: COMTIM goes to 2 when raised and back to 1.
    int cleared;
};

// Map searches this table before PlainTables, so an alarm listed in both would take its value from
// here. Two alarms may set one tag to different levels: alarm 8 raises CVAULF to 2, alarm 9 to 1.
const std::map<int, std::map<int, SPair>>& PairTables() {
    static const std::map<int, std::map<int, SPair>> tables = {
        {TIMEWATCHER_COMP, {{2, {"COMTIM", 2, 1}}}},
        {RORORODUZ_COMP,
         {{8, {"CVAULF", 2, 0}},
          {9, {"CVAULF", 1, 0}},
          {16, {"NVAULF", 2, 0}},
          {17, {"NVAULF", 1, 0}},
          {112, {"REFERR", 1, 0}},
          {113, {"REFERR", 1, 0}},
          {114, {"REFERR", 1, 0}},
          {115, {"REFERR", 1, 0}},
          {116, {"REFERR", 1, 0}}}},
        {CST_DISPENSER_COMP, {{10, {"TKBFUL", 1, 0}}, {11, {"TKBALF", 1, 0}}, {53, {"TKDNOP", 1, 0}}}},
        {ADDVALUE_CSC_COMP,
         {{1, {"AVRWKO", 1, 0}},
          {2, {"AVRWKO", 1, 0}},
          {3, {"AVRWKO", 1, 0}},
          {4, {"AVCLKO", 1, 0}},
          {5, {"AVCLKO", 1, 0}},
          {8, {"AVPTKO", 1, 0}},
          {9, {"AVPTKO", 1, 0}},
          {10, {"AVPTKO", 1, 0}},
          {11, {"AVPTKO", 1, 0}},
          {12, {"AVPTKO", 1, 0}},
          {13, {"AVPTKO", 1, 0}},
          {14, {"AVCKER", 1, 0}}}},
    };
    return tables;
}

// A "low" alarm and the "empty" alarm of the same stock: low raised gives 2
// when empty is raised too, else 1; empty cleared gives 1 when low is raised.
STagChange Low(const char* tag, bool raised, int emptyAlarm, const IsRaised& isRaised) {
    // The alarm's own state is already in `raised` and just the partner is asked for, so it does
    // not matter whether the caller has recorded this change yet.
    return {tag, raised ? (isRaised(emptyAlarm) ? 2 : 1) : 0};
}
STagChange Empty(const char* tag, bool raised, int lowAlarm, const IsRaised& isRaised) {
    return {tag, raised ? 2 : (isRaised(lowAlarm) ? 1 : 0)};
}

}  // namespace

STagChange Map(int component, int alarm, int state, const IsRaised& isRaised, SReceiptFlags& receipt) {
    const bool raised = state == 1;
    if (component == RORORODUZ_COMP) {
        switch (alarm) {
            // Gives 1 whatever the state. Within Map, FIDSTA can go back to 0 through alarm 2 of
            // the plain table, which passes its state on.
            case 1:
                return {"FIDSTA", 1};
            // Low alarm 20 belongs to empty alarm 23, and 21 to 24. With 20 raised, raising 23
            // gives 2 and clearing it gives 1 again.
            case 20:
                return Low("HO1EMP", raised, 23, isRaised);
            case 21:
                return Low("HO2EMP", raised, 24, isRaised);
            case 23:
                return Empty("HO1EMP", raised, 20, isRaised);
            case 24:
                return Empty("HO2EMP", raised, 21, isRaised);
            default:
                break;
        }
    }
    if (component == CST_DISPENSER_COMP) {
        switch (alarm) {
            // Here the empty alarms have the lower numbers (42, 43) and the low alarms the higher
            // ones (44, 45), the reverse of HO1EMP and HO2EMP.
            case 42:
                return Empty("TOK1EP", raised, 44, isRaised);
            case 43:
                return Empty("TOK2EP", raised, 45, isRaised);
            case 44:
                return Low("TOK1EP", raised, 42, isRaised);
            case 45:
                return Low("TOK2EP", raised, 43, isRaised);
            default:
                break;
        }
    }
    if (component == RECEIPT_COMP && (alarm == 2 || alarm == 3)) {
        // For these two alarms any state but 0 counts as raised, not just 1. The flag of this
        // alarm is stored so that a later clearing of the other one can fall back to it. Example:
        // 3 raised gives 1, then 2 raised gives 2, then 2 cleared gives 1 because alarm3 is still
        // set, then 3 cleared gives 0.
        const bool printerRaised = state != 0;
        bool& own = alarm == 3 ? receipt.alarm3 : receipt.alarm2;
        const bool other = alarm == 3 ? receipt.alarm2 : receipt.alarm3;
        own = printerRaised;
        if (printerRaised) return {"PAPEMP", alarm == 3 ? 1 : 2};
        return {"PAPEMP", other ? (alarm == 3 ? 2 : 1) : 0};
    }
    if (const auto pairs = PairTables().find(component); pairs != PairTables().end()) {
        if (const auto pair = pairs->second.find(alarm); pair != pairs->second.end()) {
            return {pair->second.tag, raised ? pair->second.raised : pair->second.cleared};
        }
    }
    if (const auto plain = PlainTables().find(component); plain != PlainTables().end()) {
        if (const auto entry = plain->second.find(alarm); entry != plain->second.end()) {
            // The state goes through unchanged, so a state of 2 gives the value 2, whereas the
            // pair table treats every state but 1 as cleared.
            return {entry->second, state};
        }
    }
    return {};
}

}  // namespace logalarms
