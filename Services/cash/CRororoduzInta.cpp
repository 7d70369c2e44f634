// The cash library's alarms, counters and variables: keys to alarm numbers of
// component 13 and to maintenance-counter indices, the door alarms handed to
// the servitude, the token dispenser's alarm, and the forced-file mode.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/KillPoint.h"
#include "platform/PrivateProfile.h"
#include "Services/cash/CRororoduz.h"
#include "Services/cash/RororoduzKeyTables.h"

namespace {

// Translates textual alarm and variable keys into alarm numbers and counter indices, then acts on
// them. For variables, m_bForceVariable picks the target: the forced file when it is set, the
// maintenance counters otherwise. Alarms differ, as they are raised and read internally in both
// modes. Door and token dispenser alarms are handed to the service that owns them before any
// lookup here. A variable key that is not found ends the call before anything is written, except
// in IntaAddVariables, which skips it and goes on with the others.
constexpr const char* kComponentName = "Rororoduz";
constexpr const char* kAlarmSection = "Alarm";
// Counts a closing terminator, so ForcedRead returns at most 259 characters.
constexpr std::size_t kForcedValueCapacity = 260;
constexpr int kNumberInsertion = 553;
constexpr int kNumberExtraction = 554;
// Holds the sum of counters 553 and 554, kept up by UpdateInsertionExtractionTotal.
constexpr int kInsertionExtractionTotal = 564;

bool IsServitudeDoorAlarm(const std::string& key) {
    return key == "ALARM_UNAUTHORIZED_OPENNING_0" || key == "ALARM_UNAUTHORIZED_OPENNING_1";
}

bool IsTokenDispenserAlarm(const std::string& key) { return key == "ALARM_TD_NOT_IN_POSTION"; }

// Reads the leading number and ignores the rest: "12abc" gives 12 and text without a leading
// number gives 0. Values beyond 64 bits stop at the nearest limit.
std::int64_t ParseDecimal(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

// The key alone decides the match; package and component serve only the error text. On a miss,
// number is left unset, so callers must check the result before using it.
int CRororoduz::FindAlarm(const std::string& package, const std::string& component, const std::string& key,
                          int& number) {
    if (const auto found = rororoduz::AlarmNumber(key)) {
        number = *found;
        TraceInfo("Find Alarm", number);
        return CServiceBase::kDone;
    }
    std::string text = std::string(kComponentName) + " -In FindAlarm(),Could not find corresponding internal alarm : ";
    AppendIntaKey(package, component, key, text);
    TraceError(text, 0);
    return CServiceBase::kNotImplemented;
}

// Unlike alarms, counters are looked up by component and key together, so the same key can stand
// for different counters. The package appears only in the error text, and index is untouched on a
// miss.
int CRororoduz::FindCounter(const std::string& package, const std::string& component, const std::string& key,
                            int& index) {
    if (const auto found = rororoduz::CounterIndex(component, key)) {
        index = *found;
        return CServiceBase::kDone;
    }
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    TraceError(text, CServiceBase::kNotImplemented);
    return CServiceBase::kNotImplemented;
}

// The section is the component name for variables and "Alarm" for alarms; reads must use the same
// section to find the value again.
bool CRororoduz::ForcedWrite(const std::string& section, const std::string& key, const std::string& value) {
    return platform::WritePrivateProfileString(section, key, value, m_forcedVariableFile);
}

std::string CRororoduz::ForcedRead(const std::string& section, const std::string& key, const std::string& fallback) {
    std::string value = platform::GetPrivateProfileString(section, key, fallback, m_forcedVariableFile);
    // Cuts long text to fit: 300 characters come back as 259.
    if (value.size() >= kForcedValueCapacity) value.resize(kForcedValueCapacity - 1);
    return value;
}

// Answers two things: redirected says whether another service owns the key, and the return value
// matters only when it is true. The owner's name replaces the component the caller gave.
int CRororoduz::RedirectAlarm(const std::string& package, const std::string& key, bool set, bool& redirected) {
    redirected = true;
    const char* owner = nullptr;
    IServiceAlarms* service = nullptr;
    if (IsServitudeDoorAlarm(key)) {
        owner = "Servitude";
        service = ServiceOf(SERVITUDE_COMP);
    } else if (IsTokenDispenserAlarm(key)) {
        owner = "TokenDispenser";
        service = ServiceOf(CST_DISPENSER_COMP);
    } else {
        redirected = false;
        return CServiceBase::kDone;
    }
    // redirected is still true here, so an owner that is not available ends the request as done
    // and the key is not looked up among this component's alarms.
    if (service == nullptr) return CServiceBase::kDone;
    return set ? service->IntaSetAlarm(package, owner, key) : service->IntaClearAlarm(package, owner, key);
}

// Redirection is tried first, so alarms owned by other services neither need an entry in the key
// table nor reach the forced file from here.
int CRororoduz::SetOrClearAlarm(const std::string& package, const std::string& component, const std::string& key,
                                bool set) {
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     set ? "for information set the IntaAlarm: %s, the rComponent: %s, the rPackage : %s"
                         : "for information set the IntaClear Alarm: %s, the rComponent: %s, the rPackage : %s",
                     key.c_str(), component.c_str(), package.c_str());
    }
    bool redirected = false;
    const int redirectedResult = RedirectAlarm(package, key, set, redirected);
    if (redirected) return redirectedResult;
    int number = 0;
    if (const int found = FindAlarm(package, component, key, number); found != 0) return found;
    // Starts true so that outside forced mode the result of the internal call is what the caller
    // gets.
    bool written = true;
    // The file gets a copy of the state, "1" or "0", in addition to the real alarm; forced mode
    // does not replace the alarm as it replaces a counter.
    if (m_bForceVariable) {
        written = ForcedWrite(kAlarmSection, key, set ? "1" : "0");
        if (!written) {
            TraceError(set ? "IntaSetAlarm: Couldn't find corresponding alarm in file"
                           : "IntaClearAlarm: Couldn't find corresponding alarm in file",
                       0);
        }
    }
    const int result = InternalIntaSetAlarm(package, component, key, static_cast<std::int16_t>(number), set ? 1 : 0);
    // The alarm is raised or cleared all the same; the failed write is reported.
    return written ? result : CServiceBase::kRefused;
}

int CRororoduz::IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) {
    return SetOrClearAlarm(package, component, key, true);
}

int CRororoduz::IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) {
    return SetOrClearAlarm(package, component, key, false);
}

int CRororoduz::IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t* state) {
    if (IsServitudeDoorAlarm(key) || IsTokenDispenserAlarm(key)) {
        const bool servitude = IsServitudeDoorAlarm(key);
        IServiceAlarms* service = ServiceOf(servitude ? SERVITUDE_COMP : CST_DISPENSER_COMP);
        // Reports done without writing state, so the caller should give state a value beforehand.
        if (service == nullptr) return CServiceBase::kDone;
        return service->IntaGetAlarmState(package, servitude ? "Servitude" : "TokenDispenser", key, state);
    }
    int number = 0;
    if (const int found = FindAlarm(package, component, key, number); found != 0) return found;
    // The file is consulted only to trace a missing entry; the state returned comes from the
    // internal alarm below in both modes. The empty fallback is what makes a missing key
    // noticeable.
    if (m_bForceVariable && ForcedRead(kAlarmSection, key, "").empty()) {
        TraceError("IntaGetAlarmState: Couldn't find corresponding alarm in file", 0);
    }
    return InternalIntaGetAlarm(package, component, key, static_cast<std::int16_t>(number), state);
}

// Recomputes the total from both counters instead of adding 1, so 12 insertions and 9 extractions
// give 21 whatever the total held before. If either read fails, the old total stays.
void CRororoduz::UpdateInsertionExtractionTotal(const std::string& package) {
    IMaintenanceCounter* counters = Counters();
    if (counters == nullptr) return;
    std::uint64_t insertions = 0;
    std::uint64_t extractions = 0;
    if (InternalIntaCounterGet(package, kComponentName, "NUMBER_INSERTION", kNumberInsertion, &insertions) != 0) return;
    if (InternalIntaCounterGet("PERIPHERAL", kComponentName, "NUMBER_EXTRACTION", kNumberExtraction, &extractions) !=
        0) {
        return;
    }
    counters->SetValue64(kInsertionExtractionTotal, static_cast<std::int64_t>(insertions + extractions), true);
}

int CRororoduz::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    if (m_bForceVariable) {
        // A missing key reads as "0", so the first increment writes 1. This path returns before
        // the total is updated, leaving counter 564 alone in forced mode.
        const std::int64_t value = ParseDecimal(ForcedRead(component, key, "0")) + 1;
        if (ForcedWrite(component, key, std::to_string(value))) return CServiceBase::kDone;
        TraceError("IntaSetVariable: Couldn't find corresponding variable in file", 0);
        return CServiceBase::kRefused;
    }
    const int result = InternalIntaIncCounter(package, component, key, index, 1);
    // The total follows only a successful increment of one of its two parts under the main
    // component. A failure while updating it does not change the result, since the increment
    // itself has been made.
    if (result == 0 && component == kComponentName && (key == "NUMBER_INSERTION" || key == "NUMBER_EXTRACTION")) {
        UpdateInsertionExtractionTotal(package);
    }
    return result;
}

int CRororoduz::IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    if (m_bForceVariable) {
        std::int64_t value = ParseDecimal(ForcedRead(component, key, "0"));
        // Stops at 0 in the forced file: 1 becomes 0 and 0 stays 0. A negative value already in
        // the file is written back unchanged.
        if (value > 0) --value;
        if (ForcedWrite(component, key, std::to_string(value))) return CServiceBase::kDone;
        TraceError("IntaSetVariable: Couldn't find corresponding variable in file", 0);
        return CServiceBase::kRefused;
    }
    return InternalIntaIncCounter(package, component, key, index, -1);
}

int CRororoduz::IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "for information reset the hopper AR the rPackage: %s, the rComponent: %s, the rName : %s, the "
                     "index ID = %d",
                     package.c_str(), component.c_str(), key.c_str(), index);
    }
    // Only the file entry goes to 0 here; the maintenance counter keeps its value.
    if (m_bForceVariable) {
        if (ForcedWrite(component, key, "0")) return CServiceBase::kDone;
        TraceError("IntaResetCounter: Couldn't find corresponding variable in file", 0);
        return CServiceBase::kRefused;
    }
    return InternalIntaCounterSet(package, component, key, index, 0);
}

int CRororoduz::IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t value) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    TraceInfo("IntaSetVariable", 0);
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "for information set the hopper AR the rPackage: %s, the rComponent: %s, the rName : %s, the "
                     "index ID = %d, value = %d",
                     package.c_str(), component.c_str(), key.c_str(), index, value);
    }
    if (m_bForceVariable) {
        if (ForcedWrite(component, key, std::to_string(value))) return CServiceBase::kDone;
        TraceError("IntaSetVariable: Couldn't find corresponding variable in file", 0);
        return CServiceBase::kRefused;
    }
    // Widening through a signed 64-bit type keeps the sign: -1 is stored with all 64 bits set, and
    // both getters turn it back into -1. Going straight from a 32-bit unsigned value would make it
    // 4294967295 when read as text.
    return InternalIntaCounterSet(package, component, key, index,
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

int CRororoduz::IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                    const std::string& value) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    // Only the counter path uses the parsed number. In forced mode the text is stored as given, so
    // "12abc" stays whole in the file but becomes 12 in the counter.
    const std::int64_t number = ParseDecimal(value);
    TraceInfo("IntaSetVariable", 0);
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "for information set the hopper AR the rPackage: %s, the rComponent: %s, the rName : %s, the "
                     "index ID = %d, value = %d",
                     package.c_str(), component.c_str(), key.c_str(), index, static_cast<int>(number));
    }
    if (m_bForceVariable) {
        if (ForcedWrite(component, key, value)) return CServiceBase::kDone;
        TraceError("IntaSetVariable: Couldn't find corresponding variable in file", 0);
        return CServiceBase::kRefused;
    }
    return InternalIntaCounterSet(package, component, key, index, static_cast<std::uint64_t>(number));
}

// Applies a batch of changes in two passes: resolve every key, then write the known ones. Unknown
// keys are skipped and the code of the last one is returned at the end, so a nonzero result does
// not mean that nothing was written.
int CRororoduz::IntaAddVariables(const std::string& package, const std::string& component,
                                 const std::vector<VariableDelta>& deltas) {
    int unknown = CServiceBase::kDone;
    // Holds pointers into the caller's list, which must stay unchanged while the call runs. It
    // grows in step with values, so position i means the same change in both.
    std::vector<const VariableDelta*> known;
    struct CounterValue {
        int index;
        std::int64_t value;
    };
    std::vector<CounterValue> values;
    for (const VariableDelta& change : deltas) {
        int index = 0;
        if (const int found = FindCounter(package, component, change.key, index); found != 0) {
            unknown = found;
            continue;
        }
        known.push_back(&change);
        values.push_back({index, 0});
    }
    // Adds with 32-bit wrap-around: 2147483647 + 1 gives -2147483648. The unsigned types avoid
    // signed overflow, and any higher bits of the stored value are dropped.
    const auto added = [](std::int64_t value, std::int32_t delta) {
        return static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(delta)));
    };
    if (m_bForceVariable) {
        // One replacement of the file carries them all; a key named twice adds to its earlier result.
        std::vector<platform::ProfileEntry> entries;
        for (const VariableDelta* change : known) {
            const auto earlier = std::find_if(entries.begin(), entries.end(), [&](const platform::ProfileEntry& entry) {
                return entry.key == change->key;
            });
            // Nothing has reached the file yet, so a repeated key must start from the pending
            // entry. With 10 in the file, +3 and then +4 give 13 and then 17, in one entry;
            // reading the file again would lose the +3.
            const std::int64_t before = earlier != entries.end()
                                            ? ParseDecimal(earlier->value)
                                            : ParseDecimal(ForcedRead(component, change->key, "0"));
            const std::string value = std::to_string(added(before, change->delta));
            if (earlier != entries.end())
                earlier->value = value;
            else
                entries.push_back({change->key, value});
        }
        if (!platform::WritePrivateProfileStrings(component, entries, m_forcedVariableFile)) {
            TraceError("IntaAddVariables: Couldn't find corresponding variable in file", 0);
            return CServiceBase::kRefused;
        }
        for (const VariableDelta* change : known) platform::KillPoint("counters", change->key);
        return unknown;
    }
    IMaintenanceCounter* counters = Counters();
    // Checked before any change is applied, so without counters the whole batch is left undone.
    if (counters == nullptr) return CServiceBase::kNotImplemented;
    std::string line = "IntaAddVariables:";
    // Works out all results before the first write, reading each counter at its starting value.
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int64_t value = 0;
        // A key named twice adds to its earlier result.
        bool earlier = false;
        // Searches backwards because the nearest earlier result already includes those before it:
        // from 10, the changes +3, +4 and -2 give 13, 17 and 15. It compares indices, not keys, so
        // two keys for the same counter are chained as well.
        for (std::size_t j = i; j-- > 0 && !earlier;) {
            if (values[j].index == values[i].index) {
                value = values[j].value;
                earlier = true;
            }
        }
        // A counter that cannot be read starts from 0, so its result is the change alone.
        if (!earlier && counters->GetValue64(values[i].index, value) != 0) value = 0;
        values[i].value = added(value, known[i]->delta);
        line += " " + known[i]->key + "=" + std::to_string(values[i].value);
    }
    TraceInfo(line, 0);
    // One context save, by the last change, carries them all.
    int saved = 0;
    // Three changes pass the save flag as false, false, true. The loop stops at the first failure,
    // so the later changes and the save asked for with the last one do not happen. Writing in list
    // order also leaves a repeated counter with its final result.
    for (std::size_t i = 0; i < values.size() && saved == 0; ++i) {
        saved = counters->SetValue64(values[i].index, values[i].value, i + 1 == values.size());
    }
    for (const VariableDelta* change : known) platform::KillPoint("counters", change->key);
    // A failed write takes precedence over an unknown key.
    return saved != 0 ? saved : unknown;
}

// An unknown key leaves the output untouched, while a failed counter read sets it to 0; the return
// code tells that 0 from a real one. The pointer is written without a test, so it must not be
// null.
int CRororoduz::IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t* value) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    if (m_bForceVariable) {
        *value = static_cast<std::int32_t>(ParseDecimal(ForcedRead(component, key, "0")));
        return CServiceBase::kDone;
    }
    // Only the low 32 bits reach the caller: a counter with all 64 bits set comes back as -1, and
    // 4294967297 as 1.
    std::uint64_t counter = 0;
    const int result = InternalIntaCounterGet(package, component, key, index, &counter);
    *value = result == 0 ? static_cast<std::int32_t>(counter & 0xFFFFFFFFu) : 0;
    return result;
}

int CRororoduz::IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                    std::string* value) {
    int index = 0;
    if (const int found = FindCounter(package, component, key, index); found != 0) return found;
    if (m_bForceVariable) {
        const std::string read = ForcedRead(component, key, "0");
        // The fallback "0" covers a key that is not there, so what is refused here is an entry
        // that reads back as empty text.
        if (read.empty()) {
            TraceError("IntaGetVariable: Couldn't find corresponding variable in file", 0);
            return CServiceBase::kRefused;
        }
        *value = read;
        return CServiceBase::kDone;
    }
    std::uint64_t counter = 0;
    const int result = InternalIntaCounterGet(package, component, key, index, &counter);
    // Converted to signed first, so a stored -1 prints as "-1" and not as a huge number. Unlike
    // IntaGetVariable, a failed read leaves the caller's text as it was, and the full 64-bit value
    // is given.
    if (result == 0) *value = std::to_string(static_cast<std::int64_t>(counter));
    return result;
}
