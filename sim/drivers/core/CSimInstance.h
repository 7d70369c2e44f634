#pragma once
// One instance of the simulated driver library: its peripherals with their
// type codes, the host's tools, the slot scripts, the call log, the
// simulator's thread and the control socket "$KIV_ROOT/Run/sim-<name>.sock".
//
// Settings, read through the host's configuration tool in the section named
// after the instance:
//   SimPeripherals  type codes, comma separated ("0x100,0x40,0x200"); the instances
//                   of SimDeviceModels.h have their own default
//   SimVersions     version texts, comma separated (default "1.00")
//   SimScript       control commands run at creation, ';' separated
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Services/Inta/ICmdPeripheral.h"
#include "sim/drivers/core/CSimWorker.h"
#include "sim/drivers/core/SimSlotScript.h"

class CSimPeripheral;
class CSimControlServer;
class IAutoEvent;
class IDataManager;
class IReturnEvent;
class IDMAlarm;
class IDMConfig;
class IDMLog;
class IDMVariable;

class CSimInstance {
public:
    static constexpr const char* kPackageName = "SIMPERIPHERALS";

    CSimInstance(std::string name, IDataManager* dataManager);
    ~CSimInstance();
    CSimInstance(const CSimInstance&) = delete;
    CSimInstance& operator=(const CSimInstance&) = delete;

    const std::string& Name() const { return m_name; }
    std::string PackageName() const { return kPackageName; }
    std::vector<std::string> Versions() const;

    void Peripherals(std::vector<ICmdPeripheral*>& peripherals, std::vector<std::uint32_t>& typeCodes) const;
    // The device models, in index order (for the models that drive their neighbours).
    std::vector<CSimPeripheral*> Devices() const;

    // One control command; the answer line ("OK ..." or "ERR ...").
    std::string Execute(const std::string& line);

    // The host's sinks given to the instance's started peripheral; the
    // other peripherals of the instance raise their events through them.
    void SetSinks(IReturnEvent* returnSink, IAutoEvent* autoSink);
    IReturnEvent* ReturnSink() const;
    IAutoEvent* AutoSink() const;

    // A string setting of the instance's section; false when absent.
    bool ReadSetting(const std::string& key, std::string& value) const;

    // For the peripherals.
    void LogCall(const std::string& call);
    // The slot's script, counting down its busy answers.
    SimSlotScript TakeScript(int peripheral, const std::string& slot);
    SimSlotScript PeekScript(int peripheral, const std::string& slot) const;
    // Returns once the slot is not held ("hold ... off") or the instance ends.
    void WaitWhileHeld(int peripheral, const std::string& slot);
    void Hold(std::function<void()> completion);
    CSimWorker& Worker() { return *m_worker; }

private:
    using Words = std::vector<std::string>;
    std::string ExecuteWords(const Words& words, const std::string& line);
    std::string Script(const Words& words);
    std::string Raise(const Words& words);
    std::string RaiseStamped(const Words& words);
    std::string Host(const Words& words, const std::string& line);
    CSimPeripheral* PeripheralAt(const std::string& index) const;
    void ReadSettings();

    const std::string m_name;
    IDMAlarm* m_alarm = nullptr;
    IDMConfig* m_config = nullptr;
    IDMLog* m_log = nullptr;
    IDMVariable* m_variable = nullptr;

    std::vector<std::unique_ptr<CSimPeripheral>> m_peripherals;
    std::vector<std::string> m_versions{"1.00"};

    mutable std::mutex m_mutex;
    std::map<std::pair<int, std::string>, SimSlotScript> m_scripts;
    std::vector<std::string> m_calls;
    std::ofstream m_callFile;  // "$KIV_ROOT/Run/sim-<name>.calls", a call a line
    std::vector<std::function<void()>> m_held;
    std::condition_variable m_holdLifted;
    bool m_ending = false;
    IReturnEvent* m_returnSink = nullptr;
    IAutoEvent* m_autoSink = nullptr;

    std::unique_ptr<CSimWorker> m_worker;
    std::unique_ptr<CSimControlServer> m_server;
};
