#include "sim/drivers/core/CSimPeripheral.h"

#include <stdexcept>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/IAutoEvent.h"
#include "Services/Inta/IReturnEvent.h"
#include "sim/drivers/core/CSimInstance.h"
#include "sim/drivers/core/SimHex.h"

namespace {
std::string Args(std::initializer_list<std::uint32_t> values) {
    std::string text;
    for (std::uint32_t v : values) {
        if (!text.empty()) text += ' ';
        text += std::to_string(v);
    }
    return text;
}
}  // namespace

CSimPeripheral::CSimPeripheral(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name)
    : m_instance(instance), m_index(index), m_typeCode(typeCode), m_name(std::move(name)) {}

std::uint32_t CSimPeripheral::Call(const char* slot, const std::string& arguments) {
    m_instance.LogCall(std::to_string(m_index) + " " + slot + (arguments.empty() ? "" : " " + arguments));
    m_instance.WaitWhileHeld(m_index, slot);
    const SimSlotScript script = m_instance.TakeScript(m_index, slot);
    if (script.throws) throw std::runtime_error(std::string("simulated fault in ") + slot);
    if (script.busyCalls > 0) return INTA_RESULT_BUSY;
    return script.answer;
}

std::uint32_t CSimPeripheral::RaiseAuto(std::uint32_t xfsCommand, std::uint32_t eventType,
                                        const std::vector<std::uint8_t>& data, const std::string& component) {
    IAutoEvent* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_autoSink;
    }
    if (!sink) sink = m_instance.AutoSink();
    if (!sink) return INTA_RESULT_NOT_STARTED;
    return sink->OnAutoEvent(m_instance.PackageName(), component.empty() ? m_instance.Name() : component, m_name,
                             xfsCommand, 0, m_typeCode, eventType, data.empty() ? nullptr : data.data(),
                             static_cast<std::uint32_t>(data.size()));
}

std::uint32_t CSimPeripheral::RaiseReturn(std::uint32_t xfsCommand, std::uint32_t eventType,
                                          const std::vector<std::uint8_t>& data, const std::string& component) {
    IReturnEvent* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_returnSink;
    }
    if (!sink) sink = m_instance.ReturnSink();
    if (!sink) return INTA_RESULT_NOT_STARTED;
    return sink->OnReturnEvent(m_instance.PackageName(), component.empty() ? m_instance.Name() : component, m_name,
                               xfsCommand, 0, m_typeCode, eventType, data.empty() ? nullptr : data.data(),
                               static_cast<std::uint32_t>(data.size()));
}

void CSimPeripheral::Complete(const char* slot, std::uint32_t xfsCommand, std::vector<std::uint8_t> data) {
    const std::string component = m_instance.PeekScript(m_index, slot).completionComponent;
    Schedule(slot, [this, xfsCommand, data = std::move(data), component](std::uint32_t eventType) {
        RaiseReturn(xfsCommand, eventType, data, component);
    });
}

void CSimPeripheral::Schedule(const char* slot, std::function<void(std::uint32_t eventType)> raise) {
    const SimSlotScript script = m_instance.PeekScript(m_index, slot);
    auto task = [raise = std::move(raise), eventType = script.completionEvent] { raise(eventType); };
    switch (script.completion) {
        case SimCompletion::Inside:
            task();
            break;
        case SimCompletion::Async:
            m_instance.Worker().Post(task);
            break;
        case SimCompletion::Held:
            m_instance.Hold(task);
            break;
        case SimCompletion::Never:
            break;
    }
}

bool CSimPeripheral::Control(const std::vector<std::string>&, std::string&) { return false; }

std::uint32_t CSimPeripheral::Start(IReturnEvent* returnSink, IAutoEvent* autoSink) {
    const std::uint32_t result = Call("Start");
    if (result == 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_returnSink = returnSink;
            m_autoSink = autoSink;
        }
        m_instance.SetSinks(returnSink, autoSink);
    }
    return result;
}

std::uint32_t CSimPeripheral::Stop() { return Call("Stop"); }

std::uint32_t CSimPeripheral::ResetCounters(std::vector<std::string> counterNames) {
    std::string names;
    for (const auto& n : counterNames) names += (names.empty() ? "" : " ") + n;
    return Call("ResetCounters", names);
}

std::uint32_t CSimPeripheral::ExecuteReserved(std::uint32_t value) { return Call("ExecuteReserved", Args({value})); }
std::uint32_t CSimPeripheral::ReloadConfigParameters() { return Call("ReloadConfigParameters"); }
std::uint32_t CSimPeripheral::ReloadConfigParameter(std::uint32_t parameter) {
    return Call("ReloadConfigParameter", Args({parameter}));
}
std::uint32_t CSimPeripheral::LoadFile(std::uint32_t v1, std::uint32_t v2, std::uint32_t v3, std::uint32_t v4) {
    return Call("LoadFile", Args({v1, v2, v3, v4}));
}
std::uint32_t CSimPeripheral::CommandReserved() { return Call("CommandReserved"); }

std::uint32_t CSimPeripheral::Lock(std::uint32_t v1, std::uint32_t timeoutMs, std::uint32_t v3, std::uint32_t v4) {
    const std::uint32_t result = Call("Lock", Args({v1, timeoutMs, v3, v4}));
    if (result == 0) Complete("Lock", EXEC_LOCK);
    return result;
}

std::uint32_t CSimPeripheral::Unlock(std::uint32_t v1, std::uint32_t v2) {
    const std::uint32_t result = Call("Unlock", Args({v1, v2}));
    if (result == 0) Complete("Unlock", EXEC_UNLOCK);
    return result;
}

std::uint32_t CSimPeripheral::GetSimulationMode(bool* simulation) {
    const std::uint32_t result = Call("GetSimulationMode");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (result == 0 && simulation) *simulation = m_simulation;
    return result;
}

std::uint32_t CSimPeripheral::SetSimulationMode(bool simulation) {
    const std::uint32_t result = Call("SetSimulationMode", simulation ? "1" : "0");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (result == 0) m_simulation = simulation;
    return result;
}

std::uint32_t CSimPeripheral::TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) {
    return Call("TestFunction", Args({test, argument, size}));
}
std::uint32_t CSimPeripheral::TestFunctionRecord(std::uint32_t test, const void* record, std::uint32_t size) {
    const std::string bytes = record ? simhex::Text(static_cast<const std::uint8_t*>(record), size) : "null";
    return Call("TestFunctionRecord", std::to_string(test) + " " + bytes + " " + std::to_string(size));
}
std::uint32_t CSimPeripheral::AutoTest() { return Call("AutoTest"); }
std::uint32_t CSimPeripheral::GetTestCount(std::uint32_t* count) {
    const std::uint32_t result = Call("GetTestCount");
    if (result == 0 && count) *count = 0;
    return result;
}
std::uint32_t CSimPeripheral::CheckTestIndex(std::uint32_t index, std::uint32_t argument) {
    return Call("CheckTestIndex", Args({index, argument}));
}

std::uint32_t CSimPeripheral::GetPeripheralName(std::string* name) {
    const std::uint32_t result = Call("GetPeripheralName");
    if (result == 0 && name) *name = m_name;
    return result;
}
std::uint32_t CSimPeripheral::GetPackageName(std::string* name) {
    const std::uint32_t result = Call("GetPackageName");
    if (result == 0 && name) *name = m_instance.PackageName();
    return result;
}
std::uint32_t CSimPeripheral::GetComponentName(std::string* name) {
    const std::uint32_t result = Call("GetComponentName");
    if (result == 0 && name) *name = m_instance.Name();
    return result;
}
std::uint32_t CSimPeripheral::GetVersions(std::vector<std::string>* versions) {
    const std::uint32_t result = Call("GetVersions");
    if (result == 0 && versions) {
        for (const auto& version : m_instance.Versions()) versions->push_back(version);
    }
    return result;
}
std::uint32_t CSimPeripheral::GetInterfaceVersion(std::string* version) {
    const std::uint32_t result = Call("GetInterfaceVersion");
    if (result == 0 && version) *version = "1.0.0.0";
    return result;
}

std::uint32_t CSimPeripheral::Ping(std::uint32_t value, std::uint32_t* echo) {
    const std::uint32_t result = Call("Ping", Args({value}));
    if (result == 0 && echo) *echo = value + 1;
    return result;
}
