/*
 * Reads the "GeneralConfig" section into two separate structures. LoadMaintenanceSettings works
 * over values already in force: most numbers must pass a rule before they replace the current one,
 * and the trace shows what was read or kept. LoadMaintenanceGeneralConfig fills its switches and
 * times afresh, with fixed defaults for absent keys. Both read some of the same keys, such as
 * "ShakeHopperTimer" and "bShakeProcessOn", so a renamed key has to be changed in both.
 */
#include "Appli/src/maintenance/MaintenanceSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace {

constexpr const char* kSection = "GeneralConfig";
constexpr std::size_t kHiddenListCapacity = 261;

// The value starts at the default, so the result is defined even if the read leaves it untouched.
int IntKey(const CIniFile& ini, const char* key, int defaultValue) {
    int value = defaultValue;
    ini.GetIntKey(kSection, key, value, defaultValue);
    return value;
}

// A whole decimal number, blanks around allowed.
bool ParseInt(const std::string& text, int& value) {
    // An empty or blank item has no first character to parse and is refused here. " 12 " gives 12,
    // while "12a" is refused below because of what follows the digits.
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return false;
    const char* start = text.c_str() + begin;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail.
    errno = 0;
    const long parsed = std::strtol(start, &end, 10);
    // Both range checks are needed: where long has 32 bits only errno shows an overflow, and where
    // it has 64 the comparisons catch a number too large for int.
    if (end == start || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    value = static_cast<int>(parsed);
    return true;
}

void Info(IAutomatonTrace* trace, const std::string& text) {
    if (trace != nullptr) trace->Line(CTrace::kInfo, text);
}

// Keeps `current` unless `value` passes.
void Take(int& current, int value, bool passes) {
    if (passes) current = value;
}

}  // namespace

void LoadMaintenanceSettings(const CIniFile& ini, MaintenanceSettings& s, IAutomatonTrace* trace) {
    std::string hidden;
    ini.GetKey(kSection, "Hide Peripheral State", hidden, {}, kHiddenListCapacity);
    Info(trace, AutomatonText("From .ini -> Hide Peripheral State = %s", hidden.c_str()));
    std::vector<std::string> items;
    SplitCommaList(hidden, items);
    // Identifiers are added to those already in the list and none is removed, so loading again
    // over the same settings can only lengthen it. A repeated number is kept once: 12,x,12,7 adds
    // 12 and 7.
    for (const std::string& item : items) {
        int id = 0;
        // Items that are not numbers are skipped.
        if (!ParseInt(item, id)) continue;
        if (std::find(s.hiddenPeripherals.begin(), s.hiddenPeripherals.end(), id) == s.hiddenPeripherals.end())
            s.hiddenPeripherals.push_back(id);
    }

    // An absent key reads as 0 and switches this off, whatever the structure held before.
    s.newUdLog = IntKey(ini, "New UD Log", 0) > 0;

    const int udpMin = IntKey(ini, "Udp Min Bound", 0);
    const int udpMax = IntKey(ini, "Udp Max Bound", 0);
    // The bounds are taken as a pair or not at all, so a new minimum is not mixed with an old
    // maximum. With 5000 and no maximum, 5000 < 0 fails and the current pair stays.
    if (udpMin > 0 && udpMin < udpMax) {
        s.udpMinBound = udpMin;
        s.udpMaxBound = udpMax;
    }
    Info(trace, AutomatonText("From .ini -> UDP bounds [%d-%d] considered [%d-%d] ", udpMin, udpMax, s.udpMinBound,
                              s.udpMaxBound));

    const int tokenMin = IntKey(ini, "Token Min Insertion Qty", 0);
    const int tokenMax = IntKey(ini, "Token Max Insertion Qty", 0);
    // Unlike the UDP bounds, a minimum of 0 is accepted: a maximum of 200 alone gives 0 to 200.
    // With both keys absent, 0 < 0 fails and the current pair stays.
    if (tokenMin >= 0 && tokenMin < tokenMax) {
        s.tokenMinInsertionQty = tokenMin;
        s.tokenMaxInsertionQty = tokenMax;
    }
    Info(trace, AutomatonText("From .ini -> Token Insertion - Qty Bounds [%d-%d] considered [%d-%d] ", tokenMin,
                              tokenMax, s.tokenMinInsertionQty, s.tokenMaxInsertionQty));

    // Here and in the reads below, the current value serves as the default, so an absent key
    // changes nothing.
    s.defaultTokenNumber = IntKey(ini, "DefaultTokenNumber", s.defaultTokenNumber);
    Info(trace, AutomatonText("From .ini -> DefaultTokenNumber %d", s.defaultTokenNumber));
    int value = IntKey(ini, "CoinTestMaxAmount", s.coinTestMaxAmount);
    Take(s.coinTestMaxAmount, value, value > 0);
    // The trace shows the value read, even when the rule refused it and the current one stays.
    Info(trace, AutomatonText("From .ini -> CoinTestMaxAmount %d", value));
    value = IntKey(ini, "NoteTestMaxAmount", s.noteTestMaxAmount);
    Take(s.noteTestMaxAmount, value, value > 0);
    Info(trace, AutomatonText("From .ini -> NoteTestMaxAmount %d", value));

    // The rows follow the order of equipmentTypes, since the loop uses one index for both. The
    // first type must be at least 1, the others may be 0: a 0 for "UlmoEqtType" is dropped, a 0
    // for "DwexEqtType" is stored.
    const struct {
        const char* key;
        const char* text;
        int lowest;
    } types[] = {
        {"UlmoEqtType", "From .ini -> ULMO Equipment type value in information TAG %d", 1},
        {"DwexEqtType", "From .ini -> DWEX Equipment type value in information TAG %d", 0},
        {"SPSEqtType", "From .ini -> SPS Equipment type value in information TAG %d", 0},
        {"GATEEqtType", "From .ini -> GATE Equipment type value in information TAG %d", 0},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        value = IntKey(ini, types[i].key, s.equipmentTypes[i]);
        Take(s.equipmentTypes[i], value, value >= types[i].lowest);
        Info(trace, AutomatonText(types[i].text, value));
    }

    // The references bind to the fields of the settings, so reading a flag writes straight into
    // the structure.
    const struct {
        const char* key;
        bool& value;
    } flags[] = {
        {"AllowRororoduzActionsPrinting", s.cashBoxReceiptsEnabled},
        {"AllowTokenManagementPrinting", s.tokenReceiptsEnabled},
        {"bShakeProcessOn", s.shakeProcessOn},
    };
    for (const auto& flag : flags) {
        ini.GetBoolKey(kSection, flag.key, flag.value, flag.value);
        Info(trace, AutomatonText("From .ini -> %s = %d", flag.key, flag.value ? 1 : 0));
    }
    value = IntKey(ini, "ShakeHopperTimer", s.shakeHopperTimerMs);
    Take(s.shakeHopperTimerMs, value, value > 0);
    // This line shows the time in force after the rule, not the value read.
    Info(trace, AutomatonText("From .ini -> ShakeHopperTimer = %d", s.shakeHopperTimerMs));
}

void LoadMaintenanceGeneralConfig(const CIniFile& ini, MaintenanceGeneralConfig& config) {
    // The default is false and not the current value, so an absent key switches a flag off even if
    // it was on.
    const auto flag = [&ini](const char* key, bool& value) { ini.GetBoolKey(kSection, key, value, false); };
    flag("AllowRororoduzActionsPrinting", config.allowRororoduzActionsPrinting);
    flag("AllowAlarmHistoryPrinting", config.allowAlarmHistoryPrinting);
    flag("AllowTransactionHistoryPrinting", config.allowTransactionHistoryPrinting);
    flag("AllowIncidentHistoryPrinting", config.allowIncidentHistoryPrinting);
    flag("AllowBNAHistoryPrinting", config.allowBNAHistoryPrinting);
    flag("AllowEventHistoryPrinting", config.allowEventHistoryPrinting);
    flag("AllowBoxHistoryPrinting", config.allowBoxHistoryPrinting);
    flag("AllowTokenManagementPrinting", config.allowTokenManagementPrinting);
    flag("AllowAccountingRatesPrinting", config.allowAccountingRatesPrinting);
    flag("AllowOperationalParametersPrinting", config.allowOperationalParametersPrinting);
    flag("bShakeProcessOn", config.shakeProcessOn);
    config.shakeHopperTimerMs = IntKey(ini, "ShakeHopperTimer", 1000);
    config.chsDoorControlTimerMs = IntKey(ini, "CHSDoorControlTimer", 5000);
}
