/*
 * Answers the general peripheral commands and delivers events to the host. Most commands do
 * nothing but pass through Call, so their result is the scripted one or a fixed normal value.
 * Start and Stop set and clear the two sinks, and RaiseReturn and RaiseAuto both end in Raise,
 * which picks the sink and calls it on the current thread. Lock and Unlock can raise their own
 * confirmation before they return.
 */
#include "sim/drivers/cash/CSimCashPeripheral.h"

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/IReturnEvent.h"

namespace {
constexpr const char* kPeripheralPackage = "PERIPHERAL";
constexpr const char* kPeripheralName = "RORORODUZ";
}  // namespace

// `typeCode` goes unchanged into each event, and `confirmsLock` decides whether Lock and Unlock
// raise a confirmation at all.
CSimCashPeripheral::CSimCashPeripheral(CSimCashState& state, std::string component, std::uint32_t typeCode,
                                       bool confirmsLock)
    : m_state(state), m_component(std::move(component)), m_typeCode(typeCode), m_confirmsLock(confirmsLock) {}

std::uint32_t CSimCashPeripheral::Start(IReturnEvent* returnSink, IAutoEvent* autoSink) {
    const std::uint32_t result = Call("Start", 0);
    // A scripted failure leaves the sinks as they were: null before the first successful Start,
    // else those of the earlier one. The pointers are only stored, never deleted here, so the host
    // keeps ownership.
    if (result == INTA_RESULT_OK) {
        m_returnSink = returnSink;
        m_autoSink = autoSink;
    }
    return result;
}

std::uint32_t CSimCashPeripheral::Stop() {
    const std::uint32_t result = Call("Stop", 0);
    // After a scripted failure the sinks stay set and events keep reaching the host. Once they are
    // null, Raise drops each event silently.
    if (result == INTA_RESULT_OK) {
        m_returnSink = nullptr;
        m_autoSink = nullptr;
    }
    return result;
}

std::uint32_t CSimCashPeripheral::ResetCounters(std::vector<std::string> counterNames) {
    // Only the number of names is logged: three names give "ResetCounters(3)".
    return Call("ResetCounters", 0, counterNames.size());
}
std::uint32_t CSimCashPeripheral::ExecuteReserved(std::uint32_t value) { return Call("ExecuteReserved", 0, value); }
std::uint32_t CSimCashPeripheral::ReloadConfigParameters() { return Call("ReloadConfigParameters", 0); }
std::uint32_t CSimCashPeripheral::ReloadConfigParameter(std::uint32_t parameter) {
    return Call("ReloadConfigParameter", 0, parameter);
}
std::uint32_t CSimCashPeripheral::LoadFile(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                           std::uint32_t value4) {
    return Call("LoadFile", 0, value1, value2, value3, value4);
}
std::uint32_t CSimCashPeripheral::CommandReserved() { return Call("CommandReserved", 0); }

std::uint32_t CSimCashPeripheral::Lock(std::uint32_t value1, std::uint32_t timeoutMs, std::uint32_t value3,
                                       std::uint32_t value4) {
    const std::uint32_t result = Call("Lock", 0, value1, timeoutMs, value3, value4);
    // Needs all three: a peripheral made to confirm, an accepted call and the setting Now. Later
    // raises nothing here, just like Never.
    if (m_confirmsLock && result == INTA_RESULT_OK && m_state.GetSettings().lockAnswer == ESimAnswer::Now) {
        const std::uint32_t zero = 0;
        // The sink gets a pointer to the local `zero`, which is valid only during this call. The
        // host receives the event before Lock returns.
        RaiseReturn(EXEC_LOCK, INTA_EVENT_SUCCESS, &zero, sizeof(zero));
    }
    return result;
}

std::uint32_t CSimCashPeripheral::Unlock(std::uint32_t value1, std::uint32_t value2) {
    const std::uint32_t result = Call("Unlock", 0, value1, value2);
    // Does not look at the lockAnswer setting, so an Unlock is confirmed even when that is Never.
    if (m_confirmsLock && result == INTA_RESULT_OK) {
        const std::uint32_t zero = 0;
        RaiseReturn(EXEC_UNLOCK, INTA_EVENT_SUCCESS, &zero, sizeof(zero));
    }
    return result;
}

std::uint32_t CSimCashPeripheral::GetSimulationMode(bool* simulation) {
    // The output is written before the script is asked, so it is false even when the call returns
    // a scripted failure.
    if (simulation != nullptr) *simulation = false;
    return Call("GetSimulationMode", 0);
}
std::uint32_t CSimCashPeripheral::SetSimulationMode(bool simulation) {
    return Call("SetSimulationMode", 0, simulation);
}
std::uint32_t CSimCashPeripheral::TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) {
    return Call("TestFunction", 0, test, argument, size);
}
std::uint32_t CSimCashPeripheral::AutoTest() { return Call("AutoTest", 0); }
std::uint32_t CSimCashPeripheral::GetTestCount(std::uint32_t* count) {
    if (count != nullptr) *count = 0;
    return Call("GetTestCount", 0);
}
std::uint32_t CSimCashPeripheral::CheckTestIndex(std::uint32_t index, std::uint32_t argument) {
    // The normal answer here is a failure, which fits the count of 0 from GetTestCount: no index
    // is valid unless a script says so.
    return Call("CheckTestIndex", INTA_RESULT_PERIPHERAL_FAILURE, index, argument);
}
std::uint32_t CSimCashPeripheral::GetPeripheralName(std::string* name) {
    // The name getters and GetInterfaceVersion bypass Call, so they are not logged, cannot be
    // scripted and return 0 even for a null pointer.
    if (name != nullptr) *name = kPeripheralName;
    return 0;
}
std::uint32_t CSimCashPeripheral::GetPackageName(std::string* name) {
    if (name != nullptr) *name = kPeripheralPackage;
    return 0;
}
std::uint32_t CSimCashPeripheral::GetComponentName(std::string* name) {
    if (name != nullptr) *name = m_component;
    return 0;
}
std::uint32_t CSimCashPeripheral::GetVersions(std::vector<std::string>* versions) {
    // Appends without clearing: a vector passed in twice ends up with two entries.
    if (versions != nullptr) versions->push_back("1.00");
    return Call("GetVersions", 0);
}
std::uint32_t CSimCashPeripheral::GetInterfaceVersion(std::string* version) {
    if (version != nullptr) *version = "1.0.0.0";
    return 0;
}

void CSimCashPeripheral::RaiseReturn(std::uint32_t command, std::uint32_t eventType, const void* data,
                                     std::uint32_t length) {
    Raise(false, std::nullopt, command, eventType, data, length);
}

void CSimCashPeripheral::RaiseAuto(std::uint32_t command, std::uint32_t event, const void* data, std::uint32_t length) {
    Raise(true, std::nullopt, command, event, data, length);
}

void CSimCashPeripheral::Raise(bool automatic, const std::optional<std::string>& component, std::uint32_t command,
                               std::uint32_t eventType, const void* data, std::uint32_t length) {
    // Refers to the caller's string or to the own name without a copy; both live until the sink
    // returns.
    const std::string& from = component ? *component : m_component;
    if (automatic) {
        // The pointer is loaded once, so the null check and the call use the same value even if
        // Stop clears the member in between.
        if (IAutoEvent* sink = m_autoSink.load())
            sink->OnAutoEvent(kPeripheralPackage, from, kPeripheralName, command, 0, m_typeCode, eventType, data,
                              length);
    } else if (IReturnEvent* sink = m_returnSink.load()) {
        sink->OnReturnEvent(kPeripheralPackage, from, kPeripheralName, command, 0, m_typeCode, eventType, data, length);
    }
}
