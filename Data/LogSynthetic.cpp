/*
 * Works out the synthetic state tags from the values of other tags. Compute wraps the current
 * value and the lookup callback in a Rules object and hands it to the function for that index; the
 * indexes are positions in the tag table of logtags. In most functions a rule names the current
 * states it may leave, the first rule that holds wins, and otherwise the current value stays.
 * Nothing is stored here, so the caller must save each result before computing a tag that depends
 * on it.
 */
#include "Data/LogSynthetic.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace logsynthetic {
namespace {

class Rules {
public:
    Rules(int current, const TagValue& value) : v(current), m_value(value) {}

    // Asks the callback again at each use, so its answers must not change during one Compute call.
    int operator()(std::string_view name) const { return m_value(name); }
    bool In(std::initializer_list<int> set) const { return std::find(set.begin(), set.end(), v) != set.end(); }
    bool All(std::initializer_list<std::string_view> names, int wanted) const {
        return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return m_value(n) == wanted; });
    }
    bool Any(std::initializer_list<std::string_view> names, int wanted) const {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return m_value(n) == wanted; });
    }

    const int v;

private:
    // A reference, not a copy: a Rules object must not outlive the callback given to Compute.
    const TagValue& m_value;
};

int Metser(const Rules& t) {
    if (t.v == 3 && t("SPSCOM") == 0 && t("FIDSTA") == 0 && t("MODSTA") != 6 && t("REFERR") == 0) return 0;
    // Not the exact opposite of the rule above: with FIDSTA at 3 and the other tags at 0 neither
    // holds, so the current state stays.
    if (t.v == 0 && (t("MODSTA") == 6 || t("SPSCOM") == 1 || t("FIDSTA") == 2 || t("FIDSTA") == 1 || t("REFERR") == 1))
        return 3;
    return t.v;
}

int Metpsu(const Rules& t) {
    if (t.v == 3 && t("PWRSTA") == 0) return 0;
    if (t.v == 0 && t("PWRSTA") == 1) return 3;
    return t.v;
}

int Metemm(const Rules& t) {
    // Tested before the DATNFU rule so that from state 0, with DATNFU and DATFUL both at 1, the
    // result is 3 and not 2.
    if (t.In({0, 2}) && (t("DATFUL") == 1 || t("DISKER") == 1)) return 3;
    if (t.In({0, 3}) && t("DATFUL") == 0 && (t("DATNFU") == 1 || t("TIMDIS") == 1)) return 2;
    if (t.In({2, 3}) && t.All({"DATNFU", "TIMDIS", "DATFUL", "DISKER"}, 0)) return 0;
    return t.v;
}

int Meteod(const Rules& t) {
    if (t.In({2, 3}) && t("EODFAI") == 0) return 0;
    if (t.In({0, 3}) && t("EODFAI") == 1) return 2;
    if (t.In({0, 2}) && t("EODFAI") == 1) return 3;
    return t.v;
}

int Metcsc(const Rules& t) {
    if (t.In({1, 3}) && t("CSCCOM") == 0 && t("CSCSTA") == 0) return 0;
    if (t.In({0, 3}) && t("CSCCOM") == 1 && t("CSCSTA") == 0) return 1;
    if (t.In({0, 1}) && (t("CSCCOM") == 1 || t("CSCSTA") == 1)) return 3;
    return t.v;
}

int Metbna(const Rules& t) {
    const std::initializer_list<std::string_view> faults = {"NVAULF", "NVAUPO", "NVAUEX", "NVAUIN", "NOTJAM"};
    if (t.In({1, 2, 3}) && t("NACCST") == 0 && t("NACCOM") == 0 && t.All(faults, 0)) return 0;
    if (t.In({0, 2, 3}) && t("NACCST") == 0 && t("NACCOM") == 1 && t.All(faults, 0)) return 1;
    if (t.In({0, 1, 3}) && t.All({"NACCST", "NVAULF", "NVAUEX", "NVAUIN", "NOTJAM"}, 0)) return 2;
    // The list of current states limits just the NACCST test; the other four conditions give 3
    // from any state that gets this far. NVAULF must be 2 here, its value for alarm 16; the 1 of
    // alarm 17 is not enough.
    if ((t.In({0, 1, 2}) && t("NACCST") == 1) || t("NVAULF") == 2 || t("NVAUEX") == 1 || t("NVAUIN") == 1 ||
        t("NOTJAM") == 1)
        return 3;
    return t.v;
}

int Metchs(const Rules& t) {
    // C without CVAULF, CHGSTA, HO1EMP, HO2EMP.
    static const std::initializer_list<std::string_view> others = {
        "CACCST", "CVAUPO", "CVAUEX", "CVAUIN", "SHUERR", "ESCERR", "HO1STA", "HO1POS", "HO1AEX",
        "HO1AIN", "HO1ERR", "HO2STA", "HO2POS", "HO2AEX", "HO2AIN", "HO2ERR", "DR1STA", "DR1POS",
        "DR1AEX", "DR1AIN", "DR1ERR", "DR2STA", "DR2POS", "DR2AEX", "DR2AIN", "DR2ERR", "DR3STA",
        "DR3POS", "DR3AEX", "DR3AIN", "DR3ERR", "DR4STA", "DR4POS", "DR4AEX", "DR4AIN", "DR4ERR"};
    const std::initializer_list<std::string_view> stock = {"CVAULF", "CHGSTA", "HO1EMP", "HO2EMP"};
    if (t.In({1, 2, 3}) && t("CACCST") == 0 && t("CACCOM") == 0) return 0;
    if (t.In({0, 2, 3}) && t("CACCOM") == 1 && t.All(stock, 0) && t.All(others, 0)) return 1;
    if (t.In({0, 1, 3}) && t.Any(stock, 1) && t.All(others, 0)) return 2;
    // For the stock tags 1 is a warning and 2 a fault. Starting from 0 with the other tags at 0,
    // HO1EMP at 1 gives 2 by the rule above, and HO1EMP at 2 gives 3 here.
    if (t.In({0, 1, 2}) && (t.Any({"CVAULF", "HO1EMP", "HO2EMP"}, 2) || t.Any(others, 1))) return 3;
    return t.v;
}

// Ignores the current value. It reads TOK1ST and TOK2ST, so compute and store indexes 94 and 100
// first: with TOK1EP at 2 and TOK1ST still 0, neither line sees the empty container and the result
// can be 0.
int Mettim(const Rules& t) {
    if (t.Any({"TODCOM", "TODSTA", "TODERR", "RWTINC", "TOK1ST", "TOK2ST", "TKBFUL"}, 1)) return 3;
    if (t.Any({"TOK1EP", "TOK2EP", "TKBALF"}, 1)) return 2;
    return 0;
}

int TokenState(const Rules& t, char n) {
    const std::string prefix = std::string("TOK") + n;
    const std::string ep = prefix + "EP", po = prefix + "PO", ex = prefix + "EX", in = prefix + "IN",
                      er = prefix + "ER";
    // An EP value of 1 (low) does not count here; Mettim turns it into 2 itself.
    if (t(ep) == 2 || t(po) == 1 || t(ex) == 1 || t(in) == 1 || t(er) == 1) return 1;
    return 0;
}

int Metbil(const Rules& t) {
    if (t.v == 2 && t.All({"BI1EMP", "BI1LOW", "BI1POS", "BI1AEX", "BI1AIN", "BI1ERR", "BI1MIX", "BI2STA", "BI2EMP",
                           "BI2LOW", "BI2POS", "BI2AEX", "BI2AIN", "BI2ERR", "BI2MIX", "BIPCOM", "BILNOG"},
                          0))
        return 0;
    // Comes before the rule for 2, so BI1EMP and BI2LOW both at 1 give 3.
    if ((t.In({1, 2, 3}) && t("BI1STA") == 1) ||
        t.Any({"BI1EMP", "BI1POS", "BI1ERR", "BI2STA", "BI2EMP", "BI2POS", "BI2ERR", "BIPCOM"}, 1))
        return 3;
    if ((t.In({1, 2, 3}) && t.All({"BI1STA", "BI1EMP", "BI2STA", "BI2EMP"}, 0) && t("BI1LOW") == 1) ||
        t.Any({"BI2LOW", "BI1MIX", "BI2MIX", "BILNOG"}, 1))
        return 2;
    return t.v;
}

}  // namespace

std::optional<int> Compute(int index, int current, const TagValue& value) {
    const Rules rules(current, value);
    switch (index) {
        case 2:
            return Metser(rules);
        case 9:
            return Metpsu(rules);
        case 11:
            return Metemm(rules);
        case 15:
            return Metcsc(rules);
        case 18:
            return Meteod(rules);
        case 22:
            return Metchs(rules);
        case 76:
            return Metbna(rules);
        case 88:
            return Mettim(rules);
        case 94:
            return TokenState(rules, '1');
        case 100:
            return TokenState(rules, '2');
        case 134:
            return Metbil(rules);
        default:
            return std::nullopt;
    }
}

}  // namespace logsynthetic
