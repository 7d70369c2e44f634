// The servitude library's alarm, counter and variable keys.
#include <cstdlib>
#include <string>

#include "kivtools/CTrace.h"
#include "Services/framework/IntaText.h"
#include "Services/servitude/CServitude.h"

namespace {

// Pairs a key sent by the library with the internal number it is stored under. Numbers must not be
// negative, because Find() uses -1 for an unknown key.
struct SKeyRow {
    const char* key;
    int number;
};

// Numbers are given explicitly and are not row indexes: they go from 16 to 19 at the end. Adding
// or moving a row must not renumber the others.
constexpr SKeyRow kAlarmRows[] = {
    {"ALARM_DISCONNECTED", 0},
    {"ALARM_OUT_OF_SERVICE", 1},
    {"ALARM_OUT_OF_RANGE_TEMPERATURE", 2},
    {"ALARM_POWER_OFF", 3},
    {"ALARM_BATTERY_UNAVAILABLE", 4},
    {"ALARM_UNAUTHORIZED_OPENNING_0", 5},
    {"ALARM_UNAUTHORIZED_OPENNING_1", 6},
    {"ALARM_UNAUTHORIZED_OPENNING_2", 7},
    {"ALARM_UNAUTHORIZED_OPENNING_3", 8},
    {"ALARM_UNAUTHORIZED_OPENNING_4", 9},
    {"ALARM_UNAUTHORIZED_OPENNING_5", 10},
    {"ALARM_UNAUTHORIZED_OPENNING_6", 11},
    {"ALARM_UNAUTHORIZED_OPENNING_7", 12},
    {"ALARM_UNAUTHORIZED_OPENNING_8", 13},
    {"ALARM_UNAUTHORIZED_OPENNING_9", 14},
    {"ALARM_UNAUTHORIZED_OPENNING_10", 15},
    {"ALARM_UNAUTHORIZED_OPENNING_11", 16},
    {"ALARM_DOWNLOAD_ERROR_SERVICES", 19},
};

// ALARM_OUT_OF_RANGE_TEMPERATURE is also an alarm key, with number 2 there and 101 here; which
// table is searched depends on the operation called.
constexpr SKeyRow kCounterRows[] = {
    {"ON_BATTERY_NB", 100},       {"ALARM_OUT_OF_RANGE_TEMPERATURE", 101},
    {"CurrentlyUsedScreen", 105}, {"RUNNING_TIME", 106},
    {"AVL_RUNNING_TIME", 107},
};

template <std::size_t N>
int Find(const SKeyRow (&rows)[N], const std::string& key) {
    // Compares the whole key, case included, and stops at the first match.
    for (const SKeyRow& row : rows)
        if (key == row.key) return row.number;
    return -1;
}

}  // namespace

// The callbacks capture this service, so the table must not be used after the service is gone.
CServiceBase::AlarmTable CServitude::Alarms() {
    AlarmTable table{AlarmKeys(kAlarmRows)};
    table.onUnknown = [this](std::string_view entry, const std::string& keyText) {
        CTrace& trace = *GetTrace();
        trace.Error(" -In FindAlarm(), Could not find corresponding internal alarm : " + keyText, 0, __FILE__,
                    __LINE__);
        trace.Error(
            " -" + std::string(entry) + " : In FindAlarm(), Could not find corresponding internal alarm : " + keyText,
            kNotImplemented, __FILE__, __LINE__);
    };
    table.onFailed = [this](std::string_view entry, int result, const std::string& keyText) {
        // One callback serves both directions; only the entry point named IntaGetAlarmState gets
        // the wording of a failed read.
        const bool read = entry == "IntaGetAlarmState";
        GetTrace()->Error(" -" + std::string(entry) +
                              (read ? " : In InternalIntaGetAlarm(), Could not get alarm : "
                                    : " : In InternalIntaSetAlarm(), Could not set alarm : ") +
                              keyText,
                          result, __FILE__, __LINE__);
    };
    return table;
}

// Looks up by key alone; package and component only complete the trace text. An unknown key is
// traced twice, once as a lookup failure and once under the operation's name, and callers turn the
// -1 into kNotImplemented.
int CServitude::FindCounter(const std::string& package, const std::string& component, const std::string& key,
                            const char* operation) {
    const int counter = Find(kCounterRows, key);
    if (counter >= 0) return counter;
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    CTrace& trace = *GetTrace();
    trace.Error(text, 0, __FILE__, __LINE__);
    text = std::string(" -") + operation + " : In FindCounter(), Could not find corresponding internal alarm : ";
    AppendIntaKey(package, component, key, text);
    trace.Error(text, kNotImplemented, __FILE__, __LINE__);
    return -1;
}

int CServitude::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const int counter = FindCounter(package, component, key, "IntaIncCounter");
    if (counter < 0) return kNotImplemented;
    return InternalIntaIncCounter(package, component, key, counter, 1);
}

int CServitude::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t value) {
    const int counter = FindCounter(package, component, key, "IntaSetVariable");
    if (counter < 0) return kNotImplemented;
    // Widening to signed 64 bits first keeps the sign in the unsigned counter: -1 is stored as
    // 18446744073709551615, and IntaGetVariable turns it back into -1.
    const auto extended = static_cast<std::int64_t>(value);
    return InternalIntaCounterSet(package, component, key, counter, static_cast<std::uint64_t>(extended));
}

int CServitude::IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                    const std::string& value) {
    const int counter = FindCounter(package, component, key, "IntaSetVariable");
    if (counter < 0) return kNotImplemented;
    // Text that does not start with a number gives 0, "12abc" gives 12, and a number too large for
    // 64 bits is clamped to the nearest limit.
    const std::int64_t number = std::strtoll(value.c_str(), nullptr, 10);
    return InternalIntaCounterSet(package, component, key, counter, static_cast<std::uint64_t>(number));
}

int CServitude::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t* value) {
    const int counter = FindCounter(package, component, key, "IntaGetVariable");
    if (counter < 0) return kNotImplemented;
    // Only the low 32 bits reach the caller, so a counter of 4294967297 reads as 1. After a failed
    // read the caller gets 0, whereas an unknown key has already returned with the output
    // untouched.
    std::uint64_t read = 0;
    const int result = InternalIntaCounterGet(package, component, key, counter, &read);
    *value = result == 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(read)) : 0;
    return result;
}

int CServitude::IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                    std::string* value) {
    const int counter = FindCounter(package, component, key, "IntaGetVariable");
    if (counter < 0) return kNotImplemented;
    std::uint64_t read = 0;
    const int result = InternalIntaCounterGet(package, component, key, counter, &read);
    // Unlike the numeric read, a failure leaves the caller's text as it was. The signed cast makes
    // a counter set to -1 come out as -1 and not as a large unsigned number.
    if (result == 0) *value = intatext::Decimal(static_cast<long long>(read));
    return result;
}
