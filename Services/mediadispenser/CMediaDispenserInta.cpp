// The dispenser library's alarm, counter and variable keys.
#include <cstdlib>
#include <string>

#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/framework/IntaText.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "Services/mediadispenser/MediaDispenserKeyTables.h"

namespace {

// Number of the one alarm in the key table whose clearing also stamps maintenance counters; see
// the afterClear hook in Alarms().
constexpr std::int16_t kDisconnectedAlarm = 1;

// Each tag starts with a space because FindCounter appends it straight to its own name. An id
// outside the three dispenser kinds still gets a printable tag.
const char* ComponentTag(EComponentId id) {
    switch (id) {
        case CST_DISPENSER_COMP:
            return " [CST_DISPENSER_COMP]";
        case CT_DISPENSER_COMP:
            return " [CT_DISPENSER_COMP]";
        case TFC_DISPENSER_COMP:
            return " [TFC_DISPENSER_COMP]";
        default:
            return " [UNKNOWN COMP]";
    }
}

}  // namespace

// Builds a fresh table on each call from the static rows and attaches the hooks for clearing,
// unknown keys and failed calls. The hooks capture this, so the returned table must not be used
// after the dispenser is destroyed.
CServiceBase::AlarmTable CMediaDispenser::Alarms() {
    AlarmTable table{{}, GetComponentName() + " - In FindAlarm(), Could not find corresponding internal alarm : "};
    for (const mediadispenser::AlarmRow& row : mediadispenser::AlarmRows()) {
        table.keys.push_back({std::string(row.key), row.alarm});
        if (row.alarm != kDisconnectedAlarm) continue;
        // The hook is attached to the entry just pushed, so push_back has to come first. It asks
        // for the dispenser kind and the counters when it runs, not when the table is built, so
        // changes made in between are honoured.
        table.keys.back().afterClear = [this] {
            if (!IsTicketDispenser()) return;
            if (IMaintenanceCounter* counters = Counters()) {
                // The clock is read once so that both counters receive the same second.
                const std::int64_t now = platform::NowSeconds();
                counters->SetValue64(224, now, false);
                counters->SetValue64(223, now, true);
            }
        };
    }
    // Receives a key with no row in the table. There is no driver or library result to report
    // here, so the trace carries kNotImplemented.
    table.onUnknown = [this](std::string_view entry, const std::string& keyText) {
        GetTrace()->Error(GetComponentName() + " -" + std::string(entry) +
                              "::In FindAlarm(), Could not find corresponding internal alarm : " + keyText,
                          kNotImplemented, __FILE__, __LINE__);
    };
    table.onFailed = [this](std::string_view entry, int result, const std::string& keyText) {
        // Every entry name other than IntaGetAlarmState is reported as the set call.
        const char* call = entry == "IntaGetAlarmState" ? "InternalIntaGetAlarm()" : "InternalIntaSetAlarm()";
        GetTrace()->Error(GetComponentName() + " -" + std::string(entry) + "::In " + call +
                              ", Could not find corresponding internal alarm : " + keyText,
                          result, __FILE__, __LINE__);
    };
    return table;
}

// Looks the key up by component id, component and key; the package takes no part and appears only
// in the error text. When nothing matches, counter keeps the caller's value and the error is
// traced here.
int CMediaDispenser::FindCounter(const std::string& package, const std::string& component, const std::string& key,
                                 int& counter) {
    if (const auto found = mediadispenser::CounterOf(GetComponentId(), component, key)) {
        counter = *found;
        return kDone;
    }
    std::string text = std::string("FindCounter") + ComponentTag(GetComponentId()) + " - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, GetComponentId(), __FILE__, __LINE__);
    return kNotImplemented;
}

// Wraps FindCounter for the Inta calls below and turns a failed lookup into -1, which is why they
// test for a negative number. slotText names the calling entry for a second trace; null leaves
// only the one FindCounter has written.
int CMediaDispenser::CounterOf(const std::string& package, const std::string& component, const std::string& key,
                               const char* slotText) {
    int counter = 0;
    if (FindCounter(package, component, key, counter) == kDone) return counter;
    if (slotText != nullptr) {
        std::string text = GetComponentName() + " -In " + slotText +
                           ":: FindCounter(), Could not find corresponding internal Counter : ";
        AppendIntaKey(package, component, key, text);
        GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    }
    return -1;
}

// Can be called after each counter access without a test, since kDone returns at once. Unlike in
// CounterOf, slotText must not be null here, because it is appended to a string on failure.
void CMediaDispenser::TraceCounterFailure(const std::string& package, const std::string& component,
                                          const std::string& key, const char* slotText, int result) {
    if (result == kDone) return;
    std::string text = GetComponentName() + " -In " + slotText +
                       ":: InternalIntaCounterAdd(), Could not find corresponding internal Counter : ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, result, __FILE__, __LINE__);
}

int CMediaDispenser::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const int counter = CounterOf(package, component, key, "IntaIncCounter");
    if (counter < 0) return kNotImplemented;
    const int result = InternalIntaIncCounter(package, component, key, counter, 1);
    TraceCounterFailure(package, component, key, "IntaIncCounter", result);
    return result;
}

// Passing no slot text keeps a failed lookup to FindCounter's single trace. A failed set is
// returned without a trace from this method.
int CMediaDispenser::IntaResetCounter(const std::string& package, const std::string& component,
                                      const std::string& key) {
    const int counter = CounterOf(package, component, key, nullptr);
    if (counter < 0) return kNotImplemented;
    return InternalIntaCounterSet(package, component, key, counter, 0);
}

int CMediaDispenser::IntaSetVariableText(const std::string& package, const std::string& component,
                                         const std::string& key, const std::string& value) {
    const int counter = CounterOf(package, component, key, "IntaSetVariable");
    if (counter < 0) return kNotImplemented;
    // Parsing is that of strtoll in base 10: "12abc" gives 12, text without leading digits gives
    // 0, and a number beyond 64 bits is clamped to the nearest limit. No parse error reaches the
    // caller.
    const std::int64_t number = std::strtoll(value.c_str(), nullptr, 10);
    const int result = InternalIntaCounterSet(package, component, key, counter, static_cast<std::uint64_t>(number));
    TraceCounterFailure(package, component, key, "IntaSetVariable", result);
    return result;
}

int CMediaDispenser::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                     std::int32_t value) {
    const int counter = CounterOf(package, component, key, "IntaSetVariable");
    if (counter < 0) return kNotImplemented;
    // Widening while still signed keeps negative values intact in the 64-bit counter: -1 is stored
    // with all 64 bits set, as IntaSetVariableText stores "-1". Going through uint32_t would store
    // 4294967295 instead.
    const auto extended = static_cast<std::int64_t>(value);
    const int result = InternalIntaCounterSet(package, component, key, counter, static_cast<std::uint64_t>(extended));
    TraceCounterFailure(package, component, key, "IntaSetVariable", result);
    return result;
}

int CMediaDispenser::IntaGetVariableText(const std::string& package, const std::string& component,
                                         const std::string& key, std::string* value) {
    const int counter = CounterOf(package, component, key, "IntaSetVariable");
    if (counter < 0) return kNotImplemented;
    std::uint64_t read = 0;
    const int result = InternalIntaCounterGet(package, component, key, counter, &read);
    TraceCounterFailure(package, component, key, "IntaSetVariable", result);
    // The text is written only after a successful read, so on failure the caller's string stays as
    // it was. The cast back to signed lets a counter with all 64 bits set come out as -1.
    if (result == kDone) *value = intatext::Decimal(static_cast<long long>(read));
    return result;
}

// Returns the low 32 bits of the counter, so a stored 4294967301 reads as 5. A failed read sets
// *value to 0, whereas an unknown key returns earlier and leaves *value untouched; callers should
// rely on the return code.
int CMediaDispenser::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                     std::int32_t* value) {
    const int counter = CounterOf(package, component, key, "IntaGetVariable");
    if (counter < 0) return kNotImplemented;
    std::uint64_t read = 0;
    const int result = InternalIntaCounterGet(package, component, key, counter, &read);
    TraceCounterFailure(package, component, key, "IntaGetVariable", result);
    *value = result == kDone ? static_cast<std::int32_t>(static_cast<std::uint32_t>(read)) : 0;
    return result;
}
