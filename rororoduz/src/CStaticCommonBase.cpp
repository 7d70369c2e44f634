/*
 * Links a component to the host's log, configuration, alarms, variables and event sinks, naming it
 * by its package and component in those calls. SetDataManager binds the first four and
 * SetEventSinks the sinks; with an interface unbound, calls that return a result report a failure
 * and the others do without the host. Alarms go through a local cache: a change is made under
 * m_csAlarms and then sent with the lock released. Register the alarm names and run
 * InitializeCachedAlarmStates before changing alarms. Changes computed from a variable's old value
 * share one lock across all objects.
 */
#include "rororoduz/src/CStaticCommonBase.h"

#include <mutex>

#include "platform/Format.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Serialises the read-change-write of host variables across the whole library.
std::mutex& VariableLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::uint32_t CStaticCommonBase::SetEventSinks(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    m_pReturnEvent = returnEvent;
    m_pAutoEvent = autoEvent;
    m_bStarted = true;
    return INTA_RESULT_OK;
}

// From here on a raise returns INTA_RESULT_NOT_STARTED. One that has already loaded its sink still
// calls it, so the sinks must outlive raises under way.
std::uint32_t CStaticCommonBase::ClearEventSinks() {
    m_pReturnEvent = nullptr;
    m_pAutoEvent = nullptr;
    return INTA_RESULT_OK;
}

void CStaticCommonBase::OnAlarmChanged(const std::string&, bool) {}

void CStaticCommonBase::SetDataManager(IDataManager* dataManager) {
    m_pDataManager = dataManager;
    // Reset before asking, so that a null manager, or a getter that fills nothing in, leaves null
    // pointers, which the other methods test for, and not those of the previous manager.
    m_pDMLog = nullptr;
    m_pDMConfig = nullptr;
    m_pDMAlarm = nullptr;
    m_pDMVariable = nullptr;
    if (!dataManager) return;
    dataManager->GetDMLog(&m_pDMLog);
    dataManager->GetDMConfig(&m_pDMConfig);
    dataManager->GetDMAlarm(&m_pDMAlarm);
    dataManager->GetDMVariable(&m_pDMVariable);
}

void CStaticCommonBase::RegisterAlarmName(const std::string& alarmName) { m_AlarmNames.push_back(alarmName); }

// Takes the host's view as the starting point for the registered names. The host is asked before
// the lock is taken, so no host call runs under m_csAlarms. The stored states replace what the
// cache holds, which is why this belongs before the first SetAlarm or ClearAlarm.
void CStaticCommonBase::InitializeCachedAlarmStates() {
    std::map<std::string, bool> states;
    for (const std::string& name : m_AlarmNames) {
        std::int32_t state = 0;
        // Without an alarm interface the state stays 0 and the alarm starts as cleared.
        if (m_pDMAlarm) m_pDMAlarm->GetAlarmState(m_PackageName, m_ComponentName, name, &state);
        states[name] = state != 0;
    }
    platform::RecursiveGuard lock(m_csAlarms);
    for (const auto& [name, state] : states) {
        m_AlarmCache[name] = state;
        // Marks the state as already sent, since it came from the host. An alarm read as set is
        // therefore not sent again by SetAlarm, while ClearAlarm does send.
        m_AlarmSends[name].sent = state;
    }
}

bool CStaticCommonBase::GetAlarmState(const std::string& alarmName) {
    // SetAlarm and ClearAlarm call this with the lock already held, so the lock has to be
    // recursive.
    platform::RecursiveGuard lock(m_csAlarms);
    const auto it = m_AlarmCache.find(alarmName);
    // A name not in the cache counts as cleared, and the lookup adds no entry for it.
    return it != m_AlarmCache.end() && it->second;
}

void CStaticCommonBase::SetAlarm(const std::string& alarmName) {
    {
        platform::RecursiveGuard lock(m_csAlarms);
        // Test and change happen under one lock, so when two threads set the same alarm only one
        // goes on to send.
        if (GetAlarmState(alarmName)) return;
        m_AlarmCache[alarmName] = true;
    }
    SendAlarmState(alarmName);
}

void CStaticCommonBase::ClearAlarm(const std::string& alarmName) {
    {
        platform::RecursiveGuard lock(m_csAlarms);
        if (!GetAlarmState(alarmName)) return;
        m_AlarmCache[alarmName] = false;
    }
    SendAlarmState(alarmName);
}

// Brings the host up to date with the cache, with one sender at a time per alarm, so its changes
// arrive in order. Say thread A is sending "set" when thread B clears the alarm: B finds sending
// true and returns. A comes back, records sent as true, loops, finds the cache false, and sends
// the clear. If the alarm was cleared and set again meanwhile, cache and sent agree and nothing
// more goes out.
void CStaticCommonBase::SendAlarmState(const std::string& alarmName) {
    for (;;) {
        bool state = false;
        {
            platform::RecursiveGuard lock(m_csAlarms);
            AlarmSend& send = m_AlarmSends[alarmName];
            state = m_AlarmCache[alarmName];
            // A sender under way sends the newest state once its call is back.
            if (send.sending || send.sent == state) return;
            send.sending = true;
        }
        // The host is called without the lock, so a slow call does not hold up other alarms. With
        // no interface the state is still recorded as sent, which ends the loop.
        if (m_pDMAlarm) {
            if (state) {
                m_pDMAlarm->SetAlarm(m_PackageName, m_ComponentName, alarmName);
            } else {
                m_pDMAlarm->ClearAlarm(m_PackageName, m_ComponentName, alarmName);
            }
        }
        platform::RecursiveGuard lock(m_csAlarms);
        AlarmSend& send = m_AlarmSends[alarmName];
        send.sent = state;
        send.sending = false;
    }
}

// Asks the host instead of the cache, so it can differ from GetAlarmState while a send is under
// way.
bool CStaticCommonBase::QueryAlarmState(const std::string& alarmName) {
    if (!m_pDMAlarm) return false;
    std::int32_t state = 0;
    m_pDMAlarm->GetAlarmState(m_PackageName, m_ComponentName, alarmName, &state);
    return state != 0;
}

// The raise idiom of both sinks: trace the command and event, then send, or
// trace that nothing was sent when the sink is not bound.
template <typename Sink, typename Send>
std::uint32_t CStaticCommonBase::Raise(Sink* sink, const char* function, std::size_t bound, std::int32_t event,
                                       std::int32_t commandCode, Send send) {
    // The sink arrives as a pointer loaded once, so ClearEventSinks on another thread cannot turn
    // it null between this test and the call.
    if (!sink) {
        Log(function, platform::FormatN(bound, "XfsCommand = %i / Event = %i : message not sent", commandCode, event),
            __FILE__, __LINE__);
        return INTA_RESULT_NOT_STARTED;
    }
    Log(function, platform::FormatN(bound, "XfsCommand = %i / Event = %i", commandCode, event), __FILE__, __LINE__);
    return send(*sink);
}

// The event comes first here, but the sink takes the command code ahead of it. Both are plain
// integers, so a swap would compile unnoticed. The length becomes unsigned and must not be
// negative: -1 would arrive as 4294967295.
std::uint32_t CStaticCommonBase::RaiseAutoEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                                std::int32_t length) {
    return Raise(m_pAutoEvent.load(), "RaiseAutoEvent", 249, event, commandCode, [&](IAutoEvent& sink) {
        return sink.OnAutoEvent(m_PackageName, m_ComponentName, m_PeripheralName,
                                static_cast<std::uint32_t>(commandCode), 0, m_ulType, static_cast<std::uint32_t>(event),
                                data, static_cast<std::uint32_t>(length));
    });
}

std::uint32_t CStaticCommonBase::RaiseReturnEvent(std::int32_t event, std::int32_t commandCode, const void* data,
                                                  std::int32_t length) {
    return Raise(m_pReturnEvent.load(), "RaiseReturnEvent", 1023, event, commandCode, [&](IReturnEvent& sink) {
        return sink.OnReturnEvent(m_PackageName, m_ComponentName, m_PeripheralName,
                                  static_cast<std::uint32_t>(commandCode), 0, m_ulType,
                                  static_cast<std::uint32_t>(event), data, static_cast<std::uint32_t>(length));
    });
}

// Without a variable interface the caller's value is left untouched, so check the result before
// using it.
std::uint32_t CStaticCommonBase::GetVariable(const std::string& name, std::int32_t* value) {
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMVariable->GetVariable(m_PackageName, m_ComponentName, name, value);
}

std::uint32_t CStaticCommonBase::GetVariableText(const std::string& name, std::string* value) {
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMVariable->GetVariableText(m_PackageName, m_ComponentName, name, value);
}

// Any nonzero number reads as true. Without a variable interface the flag is set to false, and the
// result tells that apart from a stored 0.
std::uint32_t CStaticCommonBase::GetVariableFlag(const std::string& name, bool* value) {
    std::int32_t read = 0;
    const std::uint32_t result = GetVariable(name, &read);
    if (value) *value = read != 0;
    return result;
}

// Must not take VariableLock: IncrementVariable and DecrementVariable call it with that
// non-recursive mutex held and would deadlock.
std::uint32_t CStaticCommonBase::SetVariable(const std::string& name, std::int32_t value) {
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMVariable->SetVariable(m_PackageName, m_ComponentName, name, value);
}

std::uint32_t CStaticCommonBase::SetVariableFlag(const std::string& name, bool value) {
    return SetVariable(name, value ? 1 : 0);
}

std::uint32_t CStaticCommonBase::SetVariableText(const std::string& name, const std::string& value) {
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMVariable->SetVariableText(m_PackageName, m_ComponentName, name, value);
}

std::uint32_t CStaticCommonBase::ResetCounter(const std::string& name) {
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMVariable->ResetCounter(m_PackageName, m_ComponentName, name);
}

std::uint32_t CStaticCommonBase::IncrementVariable(const std::string& name, std::int32_t delta) {
    // Held from the read to the write, so two increments of the same variable cannot both start
    // from the same old value.
    std::lock_guard lock(VariableLock());
    std::int32_t value = 0;
    GetVariable(name, &value);
    // Added as unsigned because signed overflow is undefined. The sum wraps instead: 2147483647
    // plus 1 is stored as -2147483648.
    return SetVariable(
        name, static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(delta)));
}

// Hands the whole batch to the host in one call, under the same lock as the single increments so
// that it cannot fall between their read and write. An empty batch is OK even with no interface
// bound.
std::uint32_t CStaticCommonBase::IncrementVariables(const std::vector<VariableDelta>& deltas) {
    if (deltas.empty()) return INTA_RESULT_OK;
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    std::lock_guard lock(VariableLock());
    return m_pDMVariable->AddVariables(m_PackageName, m_ComponentName, deltas);
}

// No lock is needed, as the host does the counting in a single call and nothing is read back here.
std::uint32_t CStaticCommonBase::IncrementCounter(const std::string& name) {
    if (!m_pDMVariable) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMVariable->IncCounter(m_PackageName, m_ComponentName, name);
}

// Nothing stops the result at zero: 5 less 7 is stored as -2. Subtracting directly also avoids
// negating the delta, which would overflow for the smallest 32-bit value.
std::uint32_t CStaticCommonBase::DecrementVariable(const std::string& name, std::int32_t delta) {
    std::lock_guard lock(VariableLock());
    std::int32_t value = 0;
    GetVariable(name, &value);
    return SetVariable(
        name, static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(delta)));
}

std::uint32_t CStaticCommonBase::GetVarConfig(const std::string& key, std::string* value) {
    if (!m_pDMConfig) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMConfig->GetVarConfigString(m_PackageName, m_ComponentName, key, value);
}

std::uint32_t CStaticCommonBase::GetVarConfigInt(const std::string& key, std::int32_t* value) {
    if (!m_pDMConfig) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMConfig->GetVarConfigInt(m_PackageName, m_ComponentName, key, value);
}

// Like GetVariableFlag, this writes false when no configuration is bound, so a caller with another
// default must look at the result.
std::uint32_t CStaticCommonBase::GetVarConfigBool(const std::string& key, bool* value) {
    std::int32_t read = 0;
    const std::uint32_t result = GetVarConfigInt(key, &read);
    if (value) *value = read != 0;
    return result;
}

std::uint32_t CStaticCommonBase::SetVarConfig(const std::string& key, std::int32_t value) {
    if (!m_pDMConfig) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMConfig->SetVarConfigInt(m_PackageName, m_ComponentName, key, value);
}

std::uint32_t CStaticCommonBase::SetVarConfigBool(const std::string& key, bool value) {
    return SetVarConfig(key, value ? 1 : 0);
}

std::uint32_t CStaticCommonBase::SetVarConfigString(const std::string& key, const std::string& value) {
    if (!m_pDMConfig) return INTA_RESULT_PERIPHERAL_FAILURE;
    return m_pDMConfig->SetVarConfigString(m_PackageName, m_ComponentName, key, value);
}

// The line and value go out as addresses of this call's own parameters, so they are valid only
// until the host's Log returns. Without a log interface the message is dropped.
void CStaticCommonBase::Log(const std::string& function, const std::string& text, const char* sourceFile,
                            std::int32_t sourceLine, std::int32_t value) {
    if (!m_pDMLog) return;
    m_pDMLog->Log(m_PackageName, m_ComponentName, function, text, sourceFile ? sourceFile : "", &sourceLine, &value);
}
