#pragma once
// Base of every peripheral service: binds the service to its driver library
// through the mapper, creates the host objects once, starts, locks, unlocks
// and stops the master peripheral, and receives the library's callbacks as
// the INTA operations below. A service owns no thread; the library calls the
// INTA operations on its own threads. No lock is held across a driver call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "KivCore/ComponentIds.h"
#include "KivCore/EventTypes.h"
#include "KivCore/IComponent.h"
#include "KivCore/IEventBus.h"
#include "KivCore/IModeAccess.h"
#include "platform/NamedMutex.h"
#include "Services/framework/CLockHandshake.h"
#include "Services/framework/IIntaOwner.h"
#include "Services/framework/IServiceVersion.h"
#include "Services/framework/ServiceLinks.h"
#include "Services/framework/ServiceResult.h"
#include "Services/Inta/ECmdType.h"

class CIniFile;
class CKIVEvent;
class CTrace;
class IMaintenanceCounter;
class ICmdPeripheral;
class CIntaTools;
class CDmEventFwd;
class CDmConfig;
class CDmAlarmFwd;
class CDmVariableFwd;
class CDmLog;
class CFakeDataManager;

class CServiceBase : public virtual IComponent, public IIntaOwner, public IServiceVersion {
public:
    // The service results' codes, for the operations that answer them as int.
    static constexpr int kDone = Code(ServiceResult::Done);
    static constexpr int kNotImplemented = Code(ServiceResult::NotImplemented);
    static constexpr int kDriverFailed = Code(ServiceResult::DriverFailed);
    static constexpr int kStartStopFailed = Code(ServiceResult::StartStopFailed);
    static constexpr int kRefused = Code(ServiceResult::Refused);
    static constexpr int kNotStarted = Code(ServiceResult::NotStarted);

    static constexpr int kBusyRetryLimit = 100;
    static constexpr std::size_t kAgentNameSize = 1024;
    static constexpr std::uint32_t kLockTimeoutArgument = 60000;
    static constexpr int kMaxStopCalls = 10000;

    CServiceBase(EComponentId componentId, std::string_view componentName,
                 SServiceLinks links = SServiceLinks::Process());
    ~CServiceBase() override;
    CServiceBase(const CServiceBase&) = delete;
    CServiceBase& operator=(const CServiceBase&) = delete;

    // --- INTA operations (IIntaOwner), called by the host objects on the library's threads.
    // 0, or 7 without a master peripheral.
    int GetVersion(std::vector<std::string>& versions) override;
    // The defaults trace "not implemented" and answer 2 without writing the outputs.
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            const std::string& value) override;
    int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t value) override;
    int IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            std::string* value) override;
    int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t* value) override;

    // The three alarm entry points by the service's alarm table (SetAlarmTable): the key's
    // `onSet` or `onClear`, then the alarm manager with the key's id; an unknown key gets the
    // table's line and 2.
    int IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                          std::int32_t* state) override;

    // IComponent: closes the host link before the owner deletes the service.
    void Shutdown() override { CloseHostLink(); }

    // --- The shell the derived services use.
    // Creates the host objects, once.
    void CreateIntaTools();
    // 0 bound; 1 when the mapper fails (traced, software error reported).
    int AttachServiceToDll(std::string_view dllPath, const std::string* peripheralName = nullptr);
    // Closes the mutex; the library stays bound. 0.
    int DetachServiceFromDll();
    // Has the library delete the service's instance, ending its threads; the peripherals are gone
    // then. 0, or 1 when the service has no instance.
    int DeleteDllInstance();
    // StartStopFailed when the master is missing or refuses the simulation mode, the start or the
    // lock (the driver's answer traced).
    ServiceResult StartMasterSubService(ECmdType typeCode, bool simulation);
    // StartStopFailed when the master is missing, refuses the unlock or fails every stop (the
    // driver's answer traced).
    ServiceResult StopMasterSubService();

    // Alarm manager and maintenance counter results, or 2 when the component is missing.
    int InternalIntaSetAlarm(const std::string& package, const std::string& component, const std::string& key,
                             std::int16_t alarmId, std::int32_t state);
    int InternalIntaGetAlarm(const std::string& package, const std::string& component, const std::string& key,
                             std::int16_t alarmId, std::int32_t* state);
    int InternalIntaIncCounter(const std::string& package, const std::string& component, const std::string& key,
                               int counterIndex, std::int64_t delta);
    int InternalIntaCounterSet(const std::string& package, const std::string& component, const std::string& key,
                               int counterIndex, std::uint64_t value);
    int InternalIntaCounterGet(const std::string& package, const std::string& component, const std::string& key,
                               int counterIndex, std::uint64_t* value);

    // " Package=<p> Comp=<c> Var=<k> " appended to `text`.
    static void AppendIntaKey(const std::string& package, const std::string& component, const std::string& key,
                              std::string& text);
    // "( cc:aa, s )" appended to `text`.
    static void AppendAlarmIdentity(int componentId, int alarmId, int state, std::string& text);

    // A driver result as a service result: 0 is Done, any other value DriverFailed, traced as an
    // error with `operation`, the reason and the driver's answer as the line's value.
    ServiceResult ToServiceResult(std::uint32_t driverResult, std::string_view operation);
    // The same with the service's own reason for a failed result, its trace lines naming
    // `sourceFile` and `line`.
    ServiceResult ToServiceResult(std::uint32_t driverResult, std::string_view operation, const char* reason,
                                  const char* sourceFile, int line);

    // Calls `call` again after `pause` while it answers busy, at most
    // `maxCalls` calls in all; the last driver result.
    template <class Call>
    std::uint32_t CallWhileBusy(Call&& call, int maxCalls) {
        std::uint32_t result = call();
        for (int calls = 1; IsBusy(result) && calls < maxCalls; ++calls) {
            PauseBeforeRetry();
            result = call();
        }
        return result;
    }

    // The lock report (EXEC_LOCK) when its component text names this
    // service (ignoring case): posts START_EVENT with `status`, marks the
    // service started and wakes WaitForLockReport. False (traced) for another name.
    bool AcceptLockReport(const std::string& component, std::int16_t status);
    // Done when the lock report came within the wait (6000 ms), else NotStarted.
    ServiceResult WaitForLockReport();
    // Before StartMasterSubService: forget a lock report of an earlier start.
    void ArmLockReport();
    bool IsStarted() const { return m_started.load(); }
    void SetStarted(bool started) { m_started.store(started); }

    // The debug line of an event that the dispatcher hands to `className`'s OnEvent; 0.
    int TraceReceivedEvent(std::string_view className, const CKIVEvent& event, const char* sourceFile, int line) const;
    // A CKIVEvent from this service to the dispatcher.
    void PostServiceEvent(EEventType type, std::int16_t userType, std::int16_t status) const;
    // A callback's event to the dispatcher, then `text` traced as information, or as an error
    // when the callback reports a failure; 0. The trace names `sourceFile` and `line`.
    int PostCallbackEvent(const CKIVEvent& event, bool succeeded, std::string_view text, const char* sourceFile,
                          int line) const;
    // A callback not understood: `text` and what came traced as an error; 2.
    int RejectCallback(std::string_view text, std::uint32_t xfsCommand, std::uint32_t eventType,
                       std::uint32_t dataLength, const char* sourceFile, int line) const;

    // For tests: shorter waits.
    void SetLockWaitTimeout(std::chrono::milliseconds timeout) { m_lockHandshake.SetTimeout(timeout); }
    void SetBusyRetryPause(std::chrono::milliseconds pause) { m_busyRetryPause = pause; }

    EComponentId GetComponentId() const { return m_componentId; }
    const std::string& GetComponentName() const { return m_componentName; }
    CTrace* GetTrace() const override { return m_trace.get(); }
    const std::string& GetAgentName() const { return m_agentName; }
    ICmdPeripheral* GetMasterPeripheral() const { return m_master; }
    const std::vector<ICmdPeripheral*>& GetPeripherals() const { return m_peripherals; }
    const std::vector<std::uint32_t>& GetTypeCodes() const { return m_typeCodes; }
    // The first peripheral of that type code, seen through its device interface; null when none.
    template <class Device>
    Device* FindDevice(ECmdType typeCode) const {
        return AsDevice<Device>(FindPeripheral(typeCode));
    }
    // A peripheral of the library's list through its device interface; null when it offers none.
    template <class Device>
    static Device* AsDevice(ICmdPeripheral* peripheral) {
        // The library lists its peripherals as ICmdPeripheral; the type code names the device interface.
        return peripheral ? dynamic_cast<Device*>(peripheral) : nullptr;
    }
    ICmdPeripheral* FindPeripheral(ECmdType typeCode) const;

    int GetBusyRetryLimit() const { return m_busyRetryLimit; }

    void TraceDroppedCall(const char* what) override;

    // The maintenance counters, known once the service has tried to bind; null before or without them.
    IMaintenanceCounter* GetMaintenanceCounter() const { return m_pMaintenanceCounter; }

    CDmEventFwd* GetEventForwarder() const { return m_pDmEventFwd; }

    // The mode manager's maintenance counters; null when missing (the counters are then left alone).
    IMaintenanceCounter* FindMaintenanceCounters() const;
    // Where the service posts and subscribes.
    IEventBus& Events() const { return *m_links.events; }
    // The mode manager, or null when there was none at construction.
    IModeAccess* ModeAccess() const { return m_links.mode; }
    CHistories* Histories() const { return m_links.histories; }
    // A peer through the interface it offers; null without a mode manager, without the peer, or when
    // the peer does not offer it.
    template <class Interface>
    Interface* FindComponent(EComponentId id) const {
        static_assert(std::is_abstract_v<Interface>, "services reach their peers through interfaces");
        // The mode manager hands out every component as IComponent.
        return m_links.mode ? dynamic_cast<Interface*>(m_links.mode->GetComponent(id)) : nullptr;
    }
    CFakeDataManager* GetDataManager() const { return m_pFakeDataManager; }

protected:
    // Drops the driver library's later calls into the service and waits for those in flight; again
    // does nothing. Shutdown calls it while the whole object still stands.
    void CloseHostLink();
    // The derived constructor creates the trace before anything else.
    void SetTrace(std::unique_ptr<CTrace> trace);
    // The section of the service's own keys ("DllPath", "TraceLevel",
    // "EnableSimulationMode"), which the driver may not write.
    void SetServiceSection(std::string_view section);
    // One alarm of the service: its key, the alarm manager's id, what the service does before the
    // manager hears of a set or a clear, and after the manager took a clear.
    struct AlarmKey {
        std::string key;
        std::int16_t id = 0;
        std::function<void()> onSet = {};
        std::function<void()> onClear = {};
        std::function<void()> afterClear = {};
    };
    // The service's alarms. An unknown key is traced as `unknownText` (when not empty) followed by
    // the key, as an error (or a warning) with the value 2. The service's own further lines get the
    // entry point ("IntaSetAlarm", "IntaClearAlarm" or "IntaGetAlarmState") and the key as
    // AppendIntaKey writes it: after an unknown key, and when the alarm manager answers `result`.
    struct AlarmTable {
        std::vector<AlarmKey> keys;
        std::string unknownText = {};
        int unknownLevel = 1;  // CTrace::kError or CTrace::kWarning
        std::function<void(std::string_view entry, const std::string& keyText)> onUnknown = {};
        std::function<void(std::string_view entry, int result, const std::string& keyText)> onFailed = {};
    };
    // Set by the derived constructor, before the library can call.
    void SetAlarmTable(AlarmTable table) { m_alarmTable = std::move(table); }
    // Rows of {key, id} as alarm keys with nothing done before the manager.
    template <class Rows>
    static std::vector<AlarmKey> AlarmKeys(const Rows& rows) {
        std::vector<AlarmKey> keys;
        for (const auto& [key, id] : rows) keys.push_back({std::string(key), static_cast<std::int16_t>(id)});
        return keys;
    }

    // How a service reads its "TraceLevel" key.
    struct TraceLevelKey {
        std::string_view section = {};
        // A level outside 0 to 5 becomes 5, traced as "From .ini -> <levelName> TRACE LEVEL READ
        // TO <value> SO SET TO 5" at `outOfRangeLevel` unless the name is empty.
        std::string_view levelName = {};
        int outOfRangeLevel = 1;  // CTrace::kError
        // The level read is set as it is, whatever its value.
        bool keepOutOfRange = false;
        // An information line with the level read (one %d), written when `readLineWhen` says.
        const char* readLine = nullptr;
        enum class ReadLine { BeforeCheck, InRange, AfterSet } readLineWhen = ReadLine::InRange;
    };
    // Reads "TraceLevel" of the key's section (5 when absent) and sets it on the trace, as `key`
    // says. The level set.
    int LoadTraceLevel(const CIniFile& settings, const TraceLevelKey& key);
    int LoadTraceLevel(const CIniFile& settings, std::string_view section, std::string_view levelName) {
        return LoadTraceLevel(settings, TraceLevelKey{section, levelName});
    }

private:
    static bool IsBusy(std::uint32_t result);
    // The table's row of `key`; null (traced) when the table has none.
    const AlarmKey* FindAlarmKey(std::string_view entry, const std::string& package, const std::string& component,
                                 const std::string& key) const;
    // The manager's `result` of the entry point, the table's lines written when it failed.
    int AlarmManagerAnswer(std::string_view entry, int result, const std::string& package, const std::string& component,
                           const std::string& key) const;
    // The error line of a default INTA operation; 2.
    int NotImplemented(const char* text, const std::string& package, const std::string& component,
                       const std::string& key, std::string_view suffix);
    void PauseBeforeRetry() const;
    void SignalStartFailure();

    std::vector<ICmdPeripheral*> m_peripherals;
    std::vector<std::uint32_t> m_typeCodes;
    ICmdPeripheral* m_master = nullptr;
    std::unique_ptr<CTrace> m_trace;
    const SServiceLinks m_links;
    const EComponentId m_componentId;
    const std::string m_componentName;
    int m_busyRetryLimit = kBusyRetryLimit;
    CDmEventFwd* m_pDmEventFwd = nullptr;
    IMaintenanceCounter* m_pMaintenanceCounter = nullptr;
    CDmConfig* m_pDmConfig = nullptr;
    CDmAlarmFwd* m_pDmAlarmFwd = nullptr;
    CDmVariableFwd* m_pDmVariableFwd = nullptr;
    CDmLog* m_pDmLog = nullptr;
    CFakeDataManager* m_pFakeDataManager = nullptr;
    std::string m_agentName;
    std::optional<platform::NamedMutex> m_mutex;

    CIntaTools* m_tools = nullptr;  // kept for the process, see CIntaTools
    std::string m_serviceSection;
    AlarmTable m_alarmTable;
    CLockHandshake m_lockHandshake;
    std::atomic<bool> m_started{false};
    std::chrono::milliseconds m_busyRetryPause{100};
};
