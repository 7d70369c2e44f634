/*
 * Gives derived peripherals two services: Call, which turns a command into a log line and a
 * result, and the Raise functions, which send events to the host. Call works on the CSimCashState
 * that peripherals share, so a script is found by the operation's name alone, whichever of them
 * receives the call. The sinks and the component name belong to each object.
 */
#pragma once
// The ICmdPeripheral part that the stand-in's peripheral object and its boxes
// share: names, the host's event sinks, the raising of events, the call log.
#include <atomic>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Services/Inta/ICmdPeripheral.h"
#include "sim/drivers/cash/CSimCashState.h"

class IAutoEvent;
class IReturnEvent;

// The interface is a virtual base, so a derived class that also gets it virtually through another
// interface has one ICmdPeripheral part, implemented here.
class CSimCashPeripheral : public virtual ICmdPeripheral {
public:
    CSimCashPeripheral(CSimCashState& state, std::string component, std::uint32_t typeCode, bool confirmsLock);

    std::uint32_t Start(IReturnEvent* returnSink, IAutoEvent* autoSink) override;
    std::uint32_t Stop() override;
    std::uint32_t ResetCounters(std::vector<std::string> counterNames) override;
    std::uint32_t ExecuteReserved(std::uint32_t value) override;
    std::uint32_t ReloadConfigParameters() override;
    std::uint32_t ReloadConfigParameter(std::uint32_t parameter) override;
    std::uint32_t LoadFile(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                           std::uint32_t value4) override;
    std::uint32_t CommandReserved() override;
    std::uint32_t Lock(std::uint32_t value1, std::uint32_t timeoutMs, std::uint32_t value3,
                       std::uint32_t value4) override;
    std::uint32_t Unlock(std::uint32_t value1, std::uint32_t value2) override;
    std::uint32_t GetSimulationMode(bool* simulation) override;
    std::uint32_t SetSimulationMode(bool simulation) override;
    std::uint32_t TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) override;
    std::uint32_t AutoTest() override;
    std::uint32_t GetTestCount(std::uint32_t* count) override;
    std::uint32_t CheckTestIndex(std::uint32_t index, std::uint32_t argument) override;
    std::uint32_t GetPeripheralName(std::string* name) override;
    std::uint32_t GetPackageName(std::string* name) override;
    std::uint32_t GetComponentName(std::string* name) override;
    std::uint32_t GetVersions(std::vector<std::string>* versions) override;
    std::uint32_t GetInterfaceVersion(std::string* version) override;

    // The reference is valid only as long as this object.
    const std::string& Component() const { return m_component; }
    void RaiseReturn(std::uint32_t command, std::uint32_t eventType, const void* data = nullptr,
                     std::uint32_t length = 0);
    void RaiseAuto(std::uint32_t command, std::uint32_t event, const void* data = nullptr, std::uint32_t length = 0);
    // An automatic or return event as from `component` (this peripheral's own name when none).
    void Raise(bool automatic, const std::optional<std::string>& component, std::uint32_t command,
               std::uint32_t eventType, const void* data, std::uint32_t length);

protected:
    // Logs "name(arg,...)" and answers the script for `name`, else `normal`.
    template <class... Args>
    std::uint32_t Call(const char* name, std::uint32_t normal, const Args&... args) {
        std::ostringstream text;
        text << name << '(';
        // Empty before the first argument and a comma after it: Call("Lock", 0, 1, 500, 0, 0) logs
        // "Lock(1,500,0,0)". Without arguments the fold below is empty and the variable goes
        // unused, hence the attribute.
        [[maybe_unused]] const char* separator = "";
        ((text << separator, Put(text, args), separator = ","), ...);
        text << ')';
        // Logged before the script is asked, so calls that a script makes fail are in the log too.
        m_state.Record(text.str());
        return m_state.Answer(name, normal);
    }

    CSimCashState& m_state;

private:
    template <class T>
    static void Put(std::ostringstream& text, const T& value) {
        // The unary plus promotes small types to int, so that a std::uint8_t of 65 is logged as 65
        // and not as the letter A. A bool becomes 0 or 1.
        if constexpr (std::is_arithmetic_v<T>) {
            text << +value;
        } else {
            text << value;
        }
    }

    std::string m_component;
    std::uint32_t m_typeCode;
    bool m_confirmsLock;
    // The sinks are atomic because Start and Stop can change them while another thread raises an
    // event.
    std::atomic<IReturnEvent*> m_returnSink{nullptr};
    std::atomic<IAutoEvent*> m_autoSink{nullptr};
};
