#pragma once
// The mode manager: owns the start levels of every component, creates them
// through their factories, starts them level by level, watches the threaded
// ones by life messages, and stops them all for the final action. It is also
// the directory through which components reach each other.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Appli/EShutdownType.h"
#include "Appli/IModeNeighbours.h"
#include "Appli/ModeContext.h"
#include "Appli/ModeCounters.h"
#include "Appli/ModeEventTypes.h"
#include "Appli/StartLevelTable.h"
#include "KivBase/CSubscription.h"
#include "KivBase/IComponentFactory.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/IModeIdentity.h"
#include "KivCore/Modes.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CMessageQueue.h"
#include "platform/RecursiveLock.h"

class CDispatcher;
class CFactoryDirectory;
class CHistories;
class CVersionHandler;
class ICmdReaderWriter;
class IFinancialCounter;
class IMaintenanceCounter;
class CModeLog;
class CModeSwitch;
class CSpawnerRegistry;
class CTimer;
class CTrace;
class IAlarmManager;

class CMode : public IComponent, public IModeAccess, public IModeIdentity {
public:
    // Timer identifiers of the mode manager.
    enum ETimerId : std::uint16_t {
        TIMER_LIFE_WATCH = 1,
        TIMER_START_OF_DAY = 2,
        TIMER_END_OF_DAY = 3,
        TIMER_TIME_TABLE = 4,
        TIMER_MAX_STANDALONE = 5,
        TIMER_PROCESS_SAMPLE = 6,
        TIMER_PREPARE_SHUTDOWN = 7,
        TIMER_FIRMWARE_RETRY = 8,
    };

    struct SOptions {
        // Fills the factory directory; empty: RegisterComponentFactories.
        std::function<void(CFactoryDirectory&)> registerFactories;
        // The wait for the equipment to be ready before the components stop.
        std::chrono::milliseconds prepareForShutdownDelay{30000};
        // The delay handed to the reboot and power-off requests.
        int finalActionDelaySeconds = 10;
        // Called on the main thread after each event of the loop was handled.
        std::function<void(const CKIVEvent&)> eventHandled;
        // The pause after a failed reading of the dispenser's firmware version.
        std::chrono::milliseconds firmwareRetryPause{1000};
    };

    // One entry of the operating time table.
    struct STimeTableEntry {
        std::uint32_t startTime = 0;  // seconds of the local day
        std::uint8_t operationMode = 0;
    };
    static constexpr int kTimeTableSize = 20;
    // User type of our own QUIT_EVENT that asks for the shutdown.
    static constexpr std::int16_t kShutdownRequest = 1;

    // The one mode manager, constructed on the first call; one per process by nature: it owns
    // the components and installs the process-wide links the lower layers reach it through.
    static CMode& GetInstance();
    // The first construction with other options (tests); the existing one otherwise.
    static CMode& CreateInstance(SOptions options);
    static void DeleteInstance();

    ~CMode() override;
    CMode(const CMode&) = delete;
    CMode& operator=(const CMode&) = delete;

    // IComponent
    int Start() override { return 0; }
    int Stop() override { return 0; }
    // Queues a copy for the main loop; 0. Any thread.
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override { return 0; }

    // Starts the levels, handles the queue until SHUTDOWN, stops the levels
    // from the highest down and requests the final action. Main thread.
    int MainLoop();

    // The component directory: the first level holding the identifier; null when none does.
    IComponent* GetComponent(EComponentId id) override;
    static std::u16string GetComponentName(int id);
    void TraceComponentName(int id);
    static std::u16string FormatModeName(int mode);
    // The mode's name; a value outside the modes gives ".......U N K N O W N........".
    static void GetModeName(EMode mode, std::string& text);
    // The cause of the current desired mode (0 none, 2 to 9 by the desired-mode rules); any thread.
    std::int32_t GetModeCause() const override { return m_publishedCause.load(); }
    // A value of the mode manager, 2 from its construction.
    std::int32_t GetEquipmentKind() const override { return m_equipmentKind; }
    // The folders of the context files (Mode.ini "Context Normal Path" and "Context Backup Path").
    const std::string& GetContextNormalPath() const { return m_contextNormalPath; }
    const std::string& GetContextBackupPath() const { return m_contextBackupPath; }
    // The histories, in the context folders, and the module versions the components are given.
    CHistories& Histories() { return *m_histories; }
    CVersionHandler& Versions() { return *m_versions; }

    // Shutdown and reboot requests; they only post to the main thread's queue.
    // Console control events 0 (Ctrl-C), 1 (Ctrl-Break) and 2 (close): true when handled.
    bool HandlerRoutine(int controlType);
    static void PostReboot();
    void RequestReboot() override { PostReboot(); }
    // Shutdown with the given final action (agent and central requests).
    void PostShutdown(EShutdownType type);
    // An agent's shutdown request: the type is kept and the main loop is woken;
    // never waits for the mode manager's lock. Any thread.
    void SetAgentShutdown(EShutdownType type);
    void RequestAgentShutdown(int type) override { SetAgentShutdown(static_cast<EShutdownType>(type)); }
    // Desired then current mode, for the forced modes; handed to the main loop. Any thread.
    void ApplyMode(EMode mode) override;
    // Neighbours that the directory does not provide (tests); null ones are ignored.
    void RegisterNeighbours(const ModeNeighbours& neighbours);
    // A component met a failure it cannot recover from; caller's thread.
    static void SignalSoftwareError(EComponentId id);

    // The card services' reader/writers that may take security keys; needs the alarm manager.
    void GetReaderWriterList(std::vector<ICmdReaderWriter*>& list) override;

    EShutdownType GetShutdownType() const { return m_shutdownType.load(); }
    int GetCurrentMode() override { return m_currentMode.load(); }
    EMode GetDesiredMode() const;
    int GetStartedLevel() const { return m_startedLevel.load(); }
    bool IsSoftwareErrorSignalled() const { return m_softwareError.load() != 0; }

    // Accessors of the context and the session; any thread.
    std::int32_t GetMachineId() override { return std::atomic_ref(m_context.machineId).load(); }
    int GetStationId() override { return std::atomic_ref(m_context.stationId).load(); }
    std::int32_t GetLogicalId() override { return std::atomic_ref(m_context.logicalId).load(); }
    std::int32_t GetLanguage() const override { return m_language.load(); }
    void SetLanguage(std::int32_t language) override { m_language.store(language); }
    int GetEquipmentType() const override { return m_equipmentType.load(); }
    std::uint32_t GetIpAddress() const override { return m_context.ipAddress; }
    bool IsTestMode() const override { return m_testMode.load(); }
    void SetTestMode(bool on) override { m_testMode.store(on); }
    std::int32_t GetAgentSession() const { return m_agentSession.load(); }
    bool IsAgentSessionOpen() const override { return agentsession::IsOpen(m_agentSession.load()); }
    int GetMachineType() const override { return m_machineType.load(); }
    int GetEquipmentSerialNumber() const override {
        return std::atomic_ref(const_cast<std::int32_t&>(m_context.machineIdDecimal)).load();
    }
    // Computes the log files, saves the context and tells the log, on the main loop's thread (or
    // before the loop runs); another thread's call is queued to the main loop.
    void SetLogicalId(std::int32_t logicalId) override;
    // Hands out (once) the events of a component kept during the start.
    void GetStartupEvt(std::uint16_t id, std::list<CKIVEvent>& events) override;

    // The parameters component's service provider; 0 while that component is absent.
    std::uint16_t GetServiceProviderID() override;

    // Registry values kept for other components.
    std::uint32_t GetLastResetARTime() override;
    bool IsOldSoftwareRestored() override;
    // Index 0 to 4: cash box, coin box, hoppers 0 to 2; other indexes write nothing and read 0.
    void WriteExBoxInRegistry(int index, std::uint32_t value) override;
    std::uint32_t GetExBoxFromRegistry(int index) override;
    int GetVGLanguage() override;
    void WriteVGLanguageInRegistry(int language) override;

    // Settings read at construction.
    std::uint32_t GetLifeMessageDelay() const { return m_lifeMessageDelayMs; }

private:
    explicit CMode(SOptions options);
    // The mode manager when it exists, else null; any thread.
    static CMode* Existing();

    // Construction
    void ReadModeSettings();
    void DropAbsentPeripherals();
    void CreateComponents();
    // Unsubscribes every component, then destroys them in the reverse order of their creation.
    void ReleaseComponents();
    void OpenContext();
    void ReadStationSettings();
    void SaveContext();

    // Start
    void CacheComponents();
    void SubscribeToEvents();
    bool StartLevel();
    bool StartComponents(int level);
    // Lights the servitude's indicators once it has started.
    void LightServitude(IComponent* instance);
    void OnStart(const CKIVEvent& event);
    void PostStartWork();
    void UpdatePresenceAlarms();

    // Event loop
    void RunEventLoop();
    void HandleEvent(CKIVEvent& event);
    void OnLifeMessage(const CKIVEvent& event);
    void WatchThreadedComponents();
    // Handlers of the operating-mode, business-day and central-system work.
    int OnStatus(CKIVEvent& event);
    int OnAutoEvent(CKIVEvent& event);
    int OnReturnEvent(CKIVEvent& event);
    int OnAlarm(CKIVEvent& event);
    int OnTimer(CKIVEvent& event);
    // The common ending: the mode switch once the start is complete.
    void EndHandler(const CKIVEvent& event, const char* priorToStartText, const char* endText);
    void RefreshNeighbours();

    // Central system's requests
    void OnCentralStatus(const CKIVEvent& event);
    void OnCentralLinkStatus(const CKIVEvent& event);
    // The refusals shared by the service and station requests (traced); true when the request may be served.
    bool AcceptCentralRequest(bool haveArguments, const char* standaloneText, const char* noArgumentsText);
    void OnServiceRequest(const CKIVEvent& event);
    void OnStationClosingRequest(const CKIVEvent& event);
    void OnStationContext(const CKIVEvent& event);
    void SendParamVersions();
    // The software version list calls the dispenser, the cash service and the central proxy: a request
    // and the firmware retry's expiry only mark its step, which the loop runs once it has released its
    // lock. A failed reading of the dispenser's firmware version is tried again on TIMER_FIRMWARE_RETRY,
    // and the list goes out once that reading is done.
    enum class ESoftwareVersionsStep { None, Start, Continue };
    void RunSoftwareVersionsStep();
    void SendSoftwareVersions();
    void ContinueSoftwareVersions();
    // True when the firmware version was read (and added).
    bool AddDispenserFirmwareVersion(IModeDispenser& dispenser, std::vector<SSoftwareVersionEntry>& entries);
    void AddCashVersions(IModeCashService& cash, std::vector<SSoftwareVersionEntry>& entries);

    // Automatic and return events of the other components
    void OnTimeShift(const CKIVEvent& event);
    void OnBanknoteAlarms(const CKIVEvent& event);
    void OnApplicationEvent(const CKIVEvent& event);
    void OnNewIdentification(const CKIVEvent& event);
    void ApplyLogicalId(std::int32_t logicalId);
    void ProcessServitudeAutoEvents(const CKIVEvent& event);
    void OnVersionChecked(const CKIVEvent& event);
    // Version records from the version manager, saved with the context.
    void RefreshVersionRecords();
    // The parameter versions and the power status to the central proxy.
    void SendVersionStatusChange();
    // Starts the version handler and writes "..\\Data\\ulmoinfo.txt".
    void WriteEquipmentInfoFile();
    void ConnectMsgCom();
    void CompleteReloadConfig();
    // Operating-mode choice and switch, by the mode switch.
    void InitModeSwitch();
    int ProcessEvent(const CKIVEvent& event);
    EMode FindDesiredMode();
    void SetDesiredMode(EMode mode);
    // Makes the mode desired and current at once (start cut short, inactive component).
    void SetCurrentMode(EMode mode);
    // The desired mode and its cause, for the other threads.
    void PublishDesired();
    void SetAgentSession(std::int32_t value);
    void UpdateModeCounters(int occasion);
    void CalcModsta();
    void BroadcastMode(EMode mode);

    // Business day
    bool CanRunBusinessDay();
    void RunOrDelayBusinessDay(int request);
    void ReplayBusinessDayRequests();
    void StartOfBusinessDay();
    void EndOfBusinessDay();
    void SetBusinessDayTimers();
    void TraceBusinessDayPlan(IModeParameters& parameters, std::int64_t startDelayMs, std::int64_t endDelayMs);
    void LoadParameters();
    void SetTimeTableTimer();
    int PrepareTimeTable() { return 0; }
    void SetStandaloneTimer();
    void ArmTimer(ETimerId id, std::int64_t delayMs);
    void SignOn();
    void CheckOut();
    void ApplySoftwareError();

    // Shutdown
    bool IsShutdownRequested();
    bool IsEquipmentReady();
    void PrepareForShutdown();
    void StopLevel(int level);
    void ShutdownSequence();
    void FinalAction();
    void RequestShutdown(EShutdownType type);
    void OnSoftwareError(EComponentId id);

    void TraceBanner(int level, const char* title);
    std::int32_t AlarmValue(std::int16_t component, std::int16_t alarm);
    void Post(EEventType type);

    SOptions m_options;
    std::unique_ptr<CTrace> m_trace;
    std::unique_ptr<CSpawnerRegistry> m_spawner;
    // Ahead of the factories and the components, which are given them.
    std::unique_ptr<CHistories> m_histories;
    std::unique_ptr<CVersionHandler> m_versions;
    std::unique_ptr<CFactoryDirectory> m_factories;
    StartLevels m_levels;
    ModeContext m_context;
    CContextFile m_contextFile;
    CMessageQueue m_queue;
    platform::RecursiveLock m_lock{platform::locks::kMode};
    std::unique_ptr<CModeLog> m_modeLog;

    std::atomic<EMode> m_currentMode{INIT};
    EMode m_desiredMode = INIT;  // main thread
    std::atomic<EMode> m_publishedDesired{INIT};
    std::atomic<std::int32_t> m_publishedCause{0};
    std::unique_ptr<CModeSwitch> m_switch;
    ModeNeighbours m_registeredNeighbours;
    std::list<int> m_businessDayRequests;  // 1 start, 0 end, in arrival order
    bool m_startEqualsEnd = true;
    bool m_signOn = true;
    std::atomic<int> m_startedLevel{0};
    std::atomic<EShutdownType> m_shutdownType{SHUTDOWN_NONE};
    std::atomic<int> m_softwareError{0};
    std::atomic<bool> m_servitudeStarted{false};
    std::atomic<bool> m_finalAction{false};
    bool m_inMainLoop = false;
    // The main loop's thread, from the start of MainLoop on.
    std::atomic<std::thread::id> m_loopThread{};
    bool m_readyToShutdown = true;
    bool m_standalone = true;
    bool m_initialSynthetic[4] = {};
    std::atomic<std::int32_t> m_agentSession{agentsession::kNone};
    std::atomic<bool> m_testMode{false};
    std::atomic<std::int32_t> m_machineType{0};
    std::atomic<std::int16_t> m_equipmentType{0};
    std::atomic<std::int32_t> m_language{1};
    std::u16string m_machineName;
    const std::int32_t m_equipmentKind = 2;
    bool m_bypassStationId = false;
    bool m_setMachineName = false;
    std::array<STimeTableEntry, kTimeTableSize> m_timeTable{};
    int m_timeTableCount = 0;
    // The parameters component as the mode manager reads it.
    std::unique_ptr<IModeParameters> m_parametersView;
    IParameters* m_viewedParameters = nullptr;

    std::uint32_t m_lifeMessageDelayMs = 60000;
    std::uint32_t m_shutdownDelayMs = 300000;
    std::uint32_t m_monitoringDelayS = 2147483;

    std::string m_contextNormalPath = "..\\Data\\Context";
    std::string m_contextBackupPath = "D:\\KIV\\Data";

    CDispatcher* m_dispatcher = nullptr;
    IAlarmManager* m_alarmManager = nullptr;
    IMaintenanceCounter* m_maintenanceCounter = nullptr;
    IFinancialCounter* m_financialCounter = nullptr;

    // Its own lock: the application's thread takes them while the mode manager
    // announces modes under its own.
    platform::RankedMutex m_startupEventsLock{platform::locks::kModeStartupEvents};
    std::map<std::uint16_t, std::list<CKIVEvent>> m_startupEvents;
    std::map<std::uint16_t, std::unique_ptr<CTimer>> m_timers;
    // The software version list between the tries of the firmware version; main thread.
    struct SPendingSoftwareVersions {
        std::vector<SSoftwareVersionEntry> entries;
        int firmwareTriesLeft = 0;
    };
    std::optional<SPendingSoftwareVersions> m_pendingSoftwareVersions;
    ESoftwareVersionsStep m_softwareVersionsStep = ESoftwareVersionsStep::None;
    // What the factories created, in order of creation; the descriptors point into it.
    std::vector<ComponentPtr> m_components;
    // The mode manager's own subscriptions; last, so that they end first.
    CSubscription m_subscriptions{*this};
};
