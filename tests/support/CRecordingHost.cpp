/*
 * Plays the host in memory: it is at once the alarm, configuration, log and variable tool that it
 * hands out, and it receives events. State lives in maps keyed by component and name, while the
 * calls that tests want to see go into lists; one mutex guards both, and the readers return
 * copies. Tests prepare state with SetHostAlarm, SetConfig and DeclareVariable, which leave no
 * trace in those lists. Alarms and configuration keys come into being on their first write, but a
 * variable has to be declared before it can be changed. The package name is not part of a key.
 */
#include "tests/support/CRecordingHost.h"

#include <cstdlib>

#include "Services/Inta/EIntaResult.h"

namespace testsupport {

// Sets the state without adding to AlarmCalls, so a test's own preparation is not mistaken for a
// call of the component.
void CRecordingHost::SetHostAlarm(const std::string& component, const std::string& name, bool set) {
    std::lock_guard lock(m_mutex);
    m_alarms[{component, name}] = set;
}

// An alarm that was not set before reads as false, and the lookup does not create an entry for it.
bool CRecordingHost::HostAlarm(const std::string& component, const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_alarms.find({component, name});
    return it != m_alarms.end() && it->second;
}

void CRecordingHost::SetConfig(const std::string& component, const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_config[{component, key}] = value;
}

// Declaring a name again replaces both value and text. With an empty text, GetVariableText gives
// the number instead.
void CRecordingHost::DeclareVariable(const std::string& component, const std::string& name, std::int32_t value,
                                     const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_variables[{component, name}] = VariableValue{value, text};
}

// An undeclared variable reads as 0, just like one that holds 0.
std::int32_t CRecordingHost::Variable(const std::string& component, const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_variables.find({component, name});
    return it == m_variables.end() ? 0 : it->second.value;
}

std::vector<std::string> CRecordingHost::ToolRequests() const {
    std::lock_guard lock(m_mutex);
    return m_toolRequests;
}

std::vector<CRecordingHost::AlarmCall> CRecordingHost::AlarmCalls() const {
    std::lock_guard lock(m_mutex);
    return m_alarmCalls;
}

// Leaves the state queries out and keeps the order of the rest. The entries are moved out of the
// copy that AlarmCalls returns, so the stored list stays whole. That call does the locking.
std::vector<CRecordingHost::AlarmCall> CRecordingHost::AlarmChanges() const {
    std::vector<AlarmCall> changes;
    for (AlarmCall& call : AlarmCalls()) {
        if (call.operation != "GetAlarmState") changes.push_back(std::move(call));
    }
    return changes;
}

std::vector<CRecordingHost::LogLine> CRecordingHost::LogLines() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<CRecordingHost::Event> CRecordingHost::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> CRecordingHost::VariableWrites() const {
    std::lock_guard lock(m_mutex);
    return m_variableWrites;
}

std::vector<std::string> CRecordingHost::ConfigWrites() const {
    std::lock_guard lock(m_mutex);
    return m_configWrites;
}

// The pointer handed out is this object itself, so the caller must not delete it or use it after
// the host is gone. The request is noted even when tool is null. The other three getters work the
// same way.
std::uint32_t CRecordingHost::GetDMAlarm(IDMAlarm** tool) {
    std::lock_guard lock(m_mutex);
    m_toolRequests.push_back("GetDMAlarm");
    if (tool) *tool = this;
    return INTA_RESULT_OK;
}

std::uint32_t CRecordingHost::GetDMConfig(IDMConfig** tool) {
    std::lock_guard lock(m_mutex);
    m_toolRequests.push_back("GetDMConfig");
    if (tool) *tool = this;
    return INTA_RESULT_OK;
}

std::uint32_t CRecordingHost::GetDMLog(IDMLog** tool) {
    std::lock_guard lock(m_mutex);
    m_toolRequests.push_back("GetDMLog");
    if (tool) *tool = this;
    return INTA_RESULT_OK;
}

std::uint32_t CRecordingHost::GetDMVariable(IDMVariable** tool) {
    std::lock_guard lock(m_mutex);
    m_toolRequests.push_back("GetDMVariable");
    if (tool) *tool = this;
    return INTA_RESULT_OK;
}

// The package is kept in the call list but not in the state, so two packages that use the same
// component and key share one alarm.
std::uint32_t CRecordingHost::SetAlarm(const std::string& package, const std::string& component,
                                       const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_alarmCalls.push_back({"SetAlarm", package, component, key});
    m_alarms[{component, key}] = true;
    return INTA_RESULT_OK;
}

// Stores false instead of removing the entry. Clearing an alarm that was not set succeeds too and
// is still recorded.
std::uint32_t CRecordingHost::ClearAlarm(const std::string& package, const std::string& component,
                                         const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_alarmCalls.push_back({"ClearAlarm", package, component, key});
    m_alarms[{component, key}] = false;
    return INTA_RESULT_OK;
}

// An unknown alarm gives state 0 and still succeeds. The query goes into the call list, which is
// why AlarmChanges filters it out.
std::uint32_t CRecordingHost::GetAlarmState(const std::string& package, const std::string& component,
                                            const std::string& key, std::int32_t* state) {
    std::lock_guard lock(m_mutex);
    m_alarmCalls.push_back({"GetAlarmState", package, component, key});
    const auto it = m_alarms.find({component, key});
    if (state) *state = it != m_alarms.end() && it->second ? 1 : 0;
    return INTA_RESULT_OK;
}

// Answers "not implemented" without touching the state or leaving a record, as do the other
// reserved calls and the two bool variable calls.
std::uint32_t CRecordingHost::GetVarConfigReserved(const std::string&, const std::string&, const std::string&, void*) {
    return INTA_RESULT_NOT_IMPLEMENTED;
}

// Gives at most the first 128 characters, while the stored value stays whole: a text of 200 comes
// back as 128. For a missing key the caller's string is left alone.
std::uint32_t CRecordingHost::GetVarConfigString(const std::string&, const std::string& component,
                                                 const std::string& key, std::string* value) {
    std::lock_guard lock(m_mutex);
    const auto it = m_config.find({component, key});
    if (it == m_config.end()) return INTA_RESULT_NO_SUCH_KEY;
    if (value) *value = it->second.substr(0, 128);
    return INTA_RESULT_OK;
}

// Text without a leading number converts to 0 and counts as found; "12abc" gives 12. A stored -1
// is reported as a missing key, and value is then left unwritten.
std::uint32_t CRecordingHost::GetVarConfigInt(const std::string&, const std::string& component, const std::string& key,
                                              std::int32_t* value) {
    std::lock_guard lock(m_mutex);
    const auto it = m_config.find({component, key});
    if (it == m_config.end()) return INTA_RESULT_NO_SUCH_KEY;
    const auto number = static_cast<std::int32_t>(std::atol(it->second.c_str()));
    if (number == -1) return INTA_RESULT_NO_SUCH_KEY;
    if (value) *value = number;
    return INTA_RESULT_OK;
}

// Follows the integer rules: "2" is true, the word "true" converts to 0 and so is false, and "-1"
// is a missing key. On failure value stays as it was. The call below takes the lock.
std::uint32_t CRecordingHost::GetVarConfigBool(const std::string& package, const std::string& component,
                                               const std::string& key, bool* value) {
    std::int32_t number = 0;
    const std::uint32_t result = GetVarConfigInt(package, component, key, &number);
    if (result == INTA_RESULT_OK && value) *value = number != 0;
    return result;
}

std::uint32_t CRecordingHost::SetVarConfigReserved(const std::string&, const std::string&, const std::string&,
                                                   const void*) {
    return INTA_RESULT_NOT_IMPLEMENTED;
}

// Creates or replaces the key. The recorded line, such as "Delay=5", does not name the component.
std::uint32_t CRecordingHost::SetVarConfigString(const std::string&, const std::string& component,
                                                 const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_config[{component, key}] = value;
    m_configWrites.push_back(key + "=" + value);
    return INTA_RESULT_OK;
}

// Stored as decimal text, so all three setters share one map and one write list. A -1 written here
// reads back through GetVarConfigInt as a missing key.
std::uint32_t CRecordingHost::SetVarConfigInt(const std::string& package, const std::string& component,
                                              const std::string& key, std::int32_t value) {
    return SetVarConfigString(package, component, key, std::to_string(value));
}

std::uint32_t CRecordingHost::SetVarConfigBool(const std::string& package, const std::string& component,
                                               const std::string& key, bool value) {
    return SetVarConfigInt(package, component, key, value ? 1 : 0);
}

// Keeps the line, passes it to the observer, or both. A null line or value pointer is stored as 0.
std::uint32_t CRecordingHost::Log(const std::string& package, const std::string& component, const std::string& key,
                                  const std::string& text, const std::string& sourceFile, const std::int32_t* line,
                                  const std::int32_t* value) {
    // Building the line copies five strings, so it is put off until someone wants it; with no
    // observer and no keeping, the call returns without doing it.
    const auto make = [&] {
        return LogLine{package, component, key, text, sourceFile, line ? *line : 0, value ? *value : 0};
    };
    std::function<void(const LogLine&)> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_logObserver;
        if (m_keepLog)
            m_log.push_back(make());
        else if (!observer)
            return INTA_RESULT_OK;
    }
    // Called on a copy of the observer after the lock is released, so the observer may itself call
    // the host, for example LogLines. An observer replaced at that moment can still receive this
    // one line.
    if (observer) observer(make());
    return INTA_RESULT_OK;
}

// Switching off affects later lines; those already kept stay, and an observer still receives new
// ones.
void CRecordingHost::KeepLogLines(bool keep) {
    std::lock_guard lock(m_mutex);
    m_keepLog = keep;
}

// An empty function removes the observer.
void CRecordingHost::SetLogObserver(std::function<void(const LogLine&)> observer) {
    std::lock_guard lock(m_mutex);
    m_logObserver = std::move(observer);
}

// The text wins over the number: a variable declared as 7 without text gives "7", but once a text
// is set, later changes of the value do not show here.
std::uint32_t CRecordingHost::GetVariableText(const std::string&, const std::string& component, const std::string& key,
                                              std::string* value) {
    std::lock_guard lock(m_mutex);
    const auto it = m_variables.find({component, key});
    if (it == m_variables.end()) return kUnknownVariable;
    if (value) *value = it->second.text.empty() ? std::to_string(it->second.value) : it->second.text;
    return INTA_RESULT_OK;
}

// An undeclared variable returns the error and also writes 0, unlike the configuration getters,
// which leave the caller's value alone.
std::uint32_t CRecordingHost::GetVariable(const std::string&, const std::string& component, const std::string& key,
                                          std::int32_t* value) {
    std::lock_guard lock(m_mutex);
    const auto it = m_variables.find({component, key});
    if (value) *value = it == m_variables.end() ? 0 : it->second.value;
    return it == m_variables.end() ? kUnknownVariable : INTA_RESULT_OK;
}

std::uint32_t CRecordingHost::GetVariableBool(const std::string&, const std::string&, const std::string&, bool*) {
    return INTA_RESULT_NOT_IMPLEMENTED;
}

// The write is noted before the lookup, so attempts on undeclared variables appear in
// VariableWrites too. Setting an empty text makes GetVariableText fall back to the number.
std::uint32_t CRecordingHost::SetVariableText(const std::string&, const std::string& component, const std::string& key,
                                              const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_variableWrites.push_back(key + "=" + value);
    const auto it = m_variables.find({component, key});
    if (it == m_variables.end()) return kUnknownVariable;
    it->second.text = value;
    return INTA_RESULT_OK;
}

// Changes the number and leaves any text in place. As with the text, a refused write is still
// recorded.
std::uint32_t CRecordingHost::SetVariable(const std::string&, const std::string& component, const std::string& key,
                                          std::int32_t value) {
    std::lock_guard lock(m_mutex);
    m_variableWrites.push_back(key + "=" + std::to_string(value));
    const auto it = m_variables.find({component, key});
    if (it == m_variables.end()) return kUnknownVariable;
    it->second.value = value;
    return INTA_RESULT_OK;
}

// Applies the whole batch under one lock and records it as one line of resulting totals: a at 4
// and b at 10, changed by 1 and 2, give "a=5 b=12". Undeclared keys are skipped and make the
// result an error, though the other changes stand. A batch that changes nothing records an empty
// line.
std::uint32_t CRecordingHost::AddVariables(const std::string&, const std::string& component,
                                           const std::vector<VariableDelta>& deltas) {
    std::lock_guard lock(m_mutex);
    std::uint32_t result = INTA_RESULT_OK;
    std::string write;
    for (const VariableDelta& change : deltas) {
        const auto it = m_variables.find({component, change.key});
        if (it == m_variables.end()) {
            result = kUnknownVariable;
            continue;
        }
        // Adding as unsigned makes an overflow wrap round, where signed addition would be
        // undefined: 2147483647 plus 1 becomes -2147483648.
        it->second.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(it->second.value) +
                                                     static_cast<std::uint32_t>(change.delta));
        if (!write.empty()) write += ' ';
        write += change.key + "=" + std::to_string(it->second.value);
    }
    m_variableWrites.push_back(write);
    return result;
}

std::uint32_t CRecordingHost::SetVariableBool(const std::string&, const std::string&, const std::string&, bool) {
    return INTA_RESULT_NOT_IMPLEMENTED;
}

// how is the step to add, and 0 means reset. Unlike the setters, counter changes are not noted in
// VariableWrites, so tests look at the value instead.
std::uint32_t CRecordingHost::ChangeCounter(const std::string& component, const std::string& key, int how) {
    std::lock_guard lock(m_mutex);
    const auto it = m_variables.find({component, key});
    if (it == m_variables.end()) return kUnknownVariable;
    it->second.value = how == 0 ? 0 : it->second.value + how;
    return INTA_RESULT_OK;
}

std::uint32_t CRecordingHost::IncCounter(const std::string&, const std::string& component, const std::string& key) {
    return ChangeCounter(component, key, 1);
}

std::uint32_t CRecordingHost::DecCounter(const std::string&, const std::string& component, const std::string& key) {
    return ChangeCounter(component, key, -1);
}

std::uint32_t CRecordingHost::ResetCounter(const std::string&, const std::string& component, const std::string& key) {
    return ChangeCounter(component, key, 0);
}

// Shared by both event entry points; isReturn tells them apart in the one list, which keeps their
// common order of arrival. Null data or a length of 0 gives an event with empty data.
std::uint32_t CRecordingHost::RecordEvent(bool isReturn, std::string package, std::string component, std::string key,
                                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    // Filled by position, so this order has to match the order of the members in Event.
    Event event{isReturn,       std::move(package), std::move(component),
                std::move(key), xfsCommand,         reserved,
                typeCode,       eventType,          {}};
    if (data && dataLength > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Copies the bytes, so the caller may reuse its buffer after the call. This happens before
        // the lock is taken, which keeps the locked part short.
        event.data.assign(bytes, bytes + dataLength);
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    return INTA_RESULT_OK;
}

std::uint32_t CRecordingHost::OnAutoEvent(std::string package, std::string component, std::string key,
                                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    return RecordEvent(false, std::move(package), std::move(component), std::move(key), xfsCommand, reserved, typeCode,
                       eventType, data, dataLength);
}

std::uint32_t CRecordingHost::OnReturnEvent(std::string package, std::string component, std::string key,
                                            std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                            std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    return RecordEvent(true, std::move(package), std::move(component), std::move(key), xfsCommand, reserved, typeCode,
                       eventType, data, dataLength);
}

}  // namespace testsupport
