#pragma once
// One simulated peripheral: every slot logs its call and answers its script;
// Lock and Unlock raise their completions as scripted.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/drivers/core/ISimDevice.h"
#include "sim/drivers/core/SimSlotScript.h"

class CSimInstance;
class IAutoEvent;
class IReturnEvent;

class CSimPeripheral : public ISimDevice {
public:
    CSimPeripheral(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name);

    int Index() const { return m_index; }
    std::uint32_t TypeCode() const { return m_typeCode; }
    const std::string& Name() const { return m_name; }

    // Raises an event through the sinks given to Start; INTA_RESULT_NOT_STARTED without them.
    // An empty component text stands for the instance's name.
    std::uint32_t RaiseAuto(std::uint32_t xfsCommand, std::uint32_t eventType, const std::vector<std::uint8_t>& data,
                            const std::string& component = {});
    std::uint32_t RaiseReturn(std::uint32_t xfsCommand, std::uint32_t eventType, const std::vector<std::uint8_t>& data,
                              const std::string& component = {});

    // A model's own control command ("device <p> <words...>", the words after
    // the index); false when the model has none of that name.
    virtual bool Control(const std::vector<std::string>& words, std::string& answer);

    // ICmdExecute and ICmdPeripheral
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
    // ICmdSimulation
    std::uint32_t GetSimulationMode(bool* simulation) override;
    std::uint32_t SetSimulationMode(bool simulation) override;
    // ICmdTest
    std::uint32_t TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) override;
    std::uint32_t TestFunctionRecord(std::uint32_t test, const void* record, std::uint32_t size) override;
    std::uint32_t AutoTest() override;
    std::uint32_t GetTestCount(std::uint32_t* count) override;
    std::uint32_t CheckTestIndex(std::uint32_t index, std::uint32_t argument) override;
    // ICmdIdentification
    std::uint32_t GetPeripheralName(std::string* name) override;
    std::uint32_t GetPackageName(std::string* name) override;
    std::uint32_t GetComponentName(std::string* name) override;
    std::uint32_t GetVersions(std::vector<std::string>* versions) override;
    std::uint32_t GetInterfaceVersion(std::string* version) override;
    // ISimDevice
    std::uint32_t Ping(std::uint32_t value, std::uint32_t* echo) override;

protected:
    // For the device models (SimDeviceModels.h).
    // Logs the call and applies the slot's script: busy, throw or its answer.
    std::uint32_t Call(const char* slot, const std::string& arguments = {});
    // The completion of a command slot, raised as the slot's script says.
    void Complete(const char* slot, std::uint32_t xfsCommand,
                  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(4, 0));
    // Runs `raise` with the slot's completion event type when and where its script says.
    void Schedule(const char* slot, std::function<void(std::uint32_t eventType)> raise);
    CSimInstance& Instance() const { return m_instance; }

private:
    CSimInstance& m_instance;
    const int m_index;
    const std::uint32_t m_typeCode;
    const std::string m_name;

    std::mutex m_mutex;
    IReturnEvent* m_returnSink = nullptr;
    IAutoEvent* m_autoSink = nullptr;
    bool m_simulation = false;
};
