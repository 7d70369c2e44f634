// Construction of the mode manager, its component directory and accessors.
#include "Appli/CMode.h"

#include <mutex>
#include <thread>

#include "Appli/CFactoryDirectory.h"
#include "Appli/CModeHosts.h"
#include "Appli/CModeLog.h"
#include "Appli/CModeSwitch.h"
#include "Appli/CSpawnerRegistry.h"
#include "Appli/FactoryTable.h"
#include "Appli/src/versions/CVersionHandler.h"
#include "Data/CHistories.h"
#include "Data/ILog.h"
#include "Data/IParameters.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Utf16.h"

namespace {

constexpr const char* kModeSection = "Mode Component";
constexpr const char* kAppSection = "KIV Application";
constexpr std::uint32_t kDefaultLifeDelayMs = 60000;
constexpr int kDefaultPrepareDelayS = 30;
// ReadModeSettings multiplies the delay by 1000 to arm a timer; this default gives 2147483000 ms,
// just under the signed 32-bit maximum of 2147483647.
constexpr int kDefaultMonitoringDelayS = 2147483;

// The lock serialises creation and deletion; g_instancePtr mirrors g_instance so that Existing can
// look without taking it.
std::mutex g_instanceLock;
std::unique_ptr<CMode> g_instance;
std::atomic<CMode*> g_instancePtr{nullptr};

}  // namespace

// Null until the constructor has returned, and again once DeleteInstance has cleared the pointer,
// so callers must test the result.
CMode* CMode::Existing() { return g_instancePtr.load(); }

CMode& CMode::GetInstance() { return CreateInstance(SOptions{}); }

// Checks the atomic pointer first, then g_instance again under the lock, so two threads that both
// saw null still build one object. Options passed once an instance exists are ignored. Nothing
// reached from the constructor may call back here on the same thread: the pointer is still null
// then and the mutex is not recursive.
CMode& CMode::CreateInstance(SOptions options) {
    if (CMode* mode = g_instancePtr.load()) return *mode;
    std::lock_guard guard(g_instanceLock);
    if (!g_instance) {
        g_instance.reset(new CMode(std::move(options)));
        // The pointer and the links below are set after the constructor has returned, so nobody
        // meets a half-built object through them.
        g_instancePtr.store(g_instance.get());
        SetModeAccess(g_instance.get());
        SetSoftwareErrorHandler([](EComponentId id) { CMode::SignalSoftwareError(id); });
    }
    return *g_instance;
}

void CMode::DeleteInstance() {
    std::lock_guard guard(g_instanceLock);
    // The links and the pointer go before the object, so that calls coming from below during the
    // destruction find no mode manager rather than one being torn down. The lock stays held
    // through the destructor, so nothing there may call GetInstance.
    SetSoftwareErrorHandler({});
    SetModeAccess(nullptr);
    g_instancePtr.store(nullptr);
    g_instance.reset();
}

// Builds in order of dependency: timers and factories, the settings, the level table, the
// components, and last the context and station identifier. Components are only created here;
// MainLoop starts them.
CMode::CMode(SOptions options)
    : m_options(std::move(options)),
      m_trace(std::make_unique<CTrace>("Mode", 0, false, true)),
      m_spawner(std::make_unique<CSpawnerRegistry>(*m_trace)),
      m_histories(std::make_unique<CHistories>()),
      m_versions(std::make_unique<CVersionHandler>()),
      m_factories(std::make_unique<CFactoryDirectory>()),
      m_context(ModeContext::Defaults()),
      m_contextFile("Mode", "01.00", &m_context, sizeof(ModeContext)) {
    InitModeSwitch();
    // Relies on the timer identifiers being consecutive, 1 to 8. The timers must exist before
    // ReadModeSettings, which arms TIMER_PROCESS_SAMPLE through this map.
    for (std::uint16_t id = TIMER_LIFE_WATCH; id <= TIMER_FIRMWARE_RETRY; ++id)
        m_timers[id] = std::make_unique<CTimer>(this, id);

    m_spawner->WriteStartupDateTime();
    // The destructor sets this to true near its end, so a run that never gets there leaves it
    // false.
    m_spawner->SetExitProperly(false);

    // A callback in the options replaces the standard registration instead of adding to it.
    if (m_options.registerFactories)
        m_options.registerFactories(*m_factories);
    else
        RegisterComponentFactories(*m_factories, {this, m_histories.get(), m_versions.get()});

    ReadModeSettings();
    {
        CTrace startup("StartupDateTime", CTrace::kInfo, true);
        startup.Info("Startup", 0, __FILE__, __LINE__);
    }

    m_spawner->GetSpawnerResult();
    if (m_spawner->SoftwareOldRestored() != 0) m_spawner->RestoreOldSpawner();

    // DropAbsentPeripherals clears toCreate in this table and CreateComponents obeys it, so the
    // three steps must keep this order or absent hardware would get a component.
    m_levels = BuildStartLevels();
    m_equipmentType = 8;
    DropAbsentPeripherals();
    CreateComponents();
    InstallModeHosts(*this);
    // Casting a null instance gives null, so m_dispatcher stays null when no dispatcher was
    // created; ReleaseComponents tests for that.
    m_dispatcher = dynamic_cast<CDispatcher*>(m_levels[0][DISPATCHER_COMP].instance);

    // The context comes before the station settings: a failed open resets m_context to its
    // defaults and would wipe a station identifier taken from the ini file.
    OpenContext();
    ReadStationSettings();
    m_trace->Printf("CMode::CMode end", 0, __FILE__, __LINE__);
}

// The mode manager's own subscriptions end while the dispatcher, itself a component, still exists.
// The components then go before the factories that made them, and the trace and spawner outlive
// both because they are members.
CMode::~CMode() {
    m_subscriptions.Reset();
    ReleaseComponents();
    m_factories->Clear();
    m_spawner->SetExitProperly(true);
    m_trace->Info("CMode::~CMode end", 0, __FILE__, __LINE__);
}

void CMode::ReadModeSettings() {
    const CIniFile ini("Mode");
    ini.GetKey(kAppSection, "Context Normal Path", m_contextNormalPath, m_contextNormalPath, 260);
    ini.GetKey(kAppSection, "Context Backup Path", m_contextBackupPath, m_contextBackupPath, 260);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Context Path = %s", m_contextNormalPath);
    if (CContextFile::SetNormalPath(m_contextNormalPath) != 0)
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Invalid Working Path! -> %s", m_contextNormalPath);
    if (CContextFile::SetBackupPath(m_contextBackupPath) != 0)
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Invalid Backup Path! -> %s", m_contextBackupPath);
    // Before any component opens a history.
    m_histories->SetFolders(m_contextNormalPath, m_contextBackupPath);

    int consoleOn = 0;
    int consoleLevel = 0;
    ini.GetIntKey(kAppSection, "Enable Console", consoleOn, 0);
    // The level is read only with the console on; otherwise the trace below shows level 0.
    if (consoleOn != 0) {
        ini.GetIntKey(kAppSection, "Console Trace Level", consoleLevel, 0);
        CTrace::EnableConsole(true);
        CTrace::SetConsoleTraceLevel(consoleLevel);
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> console will be turned to = %d with lvl = %d",
                   consoleOn, consoleLevel);

    int traceLevel = 0;
    ini.GetIntKey(kModeSection, "Mode Trace Level", traceLevel, 0);
    m_trace->SetTraceLevel(traceLevel);
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "From .ini -> 'trace lvl' = %d", traceLevel);

    ini.GetBoolKey(kModeSection, "SetMachineName", m_setMachineName, false);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> SetMachineName is %s",
                   m_setMachineName ? "active" : "disabled");

    int lifeDelay = 0;
    ini.GetIntKey(kModeSection, "Mode Life Message Delay", lifeDelay, static_cast<int>(kDefaultLifeDelayMs));
    // Zero and negative delays are replaced: -5 in the file gives 60000 ms. A missing key takes
    // the same default but counts as a valid reading.
    if (lifeDelay <= 0) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "From .ini -> Mode Life message delay read at %d ms but set to %d ms", lifeDelay,
                       static_cast<int>(kDefaultLifeDelayMs));
        m_lifeMessageDelayMs = kDefaultLifeDelayMs;
    } else {
        m_lifeMessageDelayMs = static_cast<std::uint32_t>(lifeDelay);
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Mode Life message delay set to %d ms",
                       lifeDelay);
    }

    // Traced only: the delay in force is the one of the options.
    int prepareDelay = 0;
    ini.GetIntKey(kModeSection, "Prepare For Shutdown Delay", prepareDelay, kDefaultPrepareDelayS);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   "From .ini -> Prepare For Shutdown Delay (s) Read = %d Considered = %d ",
                   prepareDelay < 1 ? kDefaultPrepareDelayS : prepareDelay, kDefaultPrepareDelayS);

    int shutdownDelay = 0;
    ini.GetIntKey(kModeSection, "Mode Shutdown Delay", shutdownDelay, 300000);
    m_shutdownDelayMs = static_cast<std::uint32_t>(shutdownDelay);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Mode shutdown delay is %d ms", shutdownDelay);

    int monitoringDelay = 0;
    ini.GetIntKey(kModeSection, "Mode Monitoring Delay", monitoringDelay, kDefaultMonitoringDelayS);
    if (monitoringDelay <= 0) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "From .ini -> Monitoring delay read at %d but set to %d s", monitoringDelay,
                       kDefaultMonitoringDelayS);
        // Written back to the local because both the member and the timer below are set from it.
        monitoringDelay = kDefaultMonitoringDelayS;
    } else {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Monitoring delay set to %d s",
                       monitoringDelay);
    }
    m_monitoringDelayS = static_cast<std::uint32_t>(monitoringDelay);
    m_timers[TIMER_PROCESS_SAMPLE]->Arm(m_monitoringDelayS * 1000u, true);
}

// Clears toCreate for each row whose ini flag is 0 or missing. A flag that is set leaves the
// table's own choice alone, so it cannot enable a component that the table keeps off.
void CMode::DropAbsentPeripherals() {
    const CIniFile hardware("Hardware");
    for (const SPeripheralPresence& row : PeripheralPresenceTable) {
        int present = 0;
        hardware.GetIntKey("Peripherals", row.key, present, 0);
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Ini Flag \"%s\" is %s", row.key,
                       present != 0 ? "TRUE" : "FALSE");
        if (present == 0) m_levels[row.level][row.componentId].toCreate = false;
    }
    // Known before the components start: the ticket-processing library's first
    // initialisation builds the saleable tokens only for a vending machine.
    int machineType = 0;
    hardware.GetIntKey("Peripherals", "Machine Type", machineType, 0);
    m_machineType.store(machineType);
}

// Goes through the levels in order and asks the factory under each descriptor's key for the
// component. m_components owns the result and the descriptor only points to it; the order of
// creation here also fixes the order of destruction in ReleaseComponents.
void CMode::CreateComponents() {
    for (LevelMap& level : m_levels) {
        for (auto& [id, descriptor] : level) {
            if (!descriptor.toCreate) continue;
            IComponentFactory* factory = m_factories->Find(descriptor.key);
            if (!factory) {
                // With toCreate cleared the descriptor counts as unwanted, so a missing factory
                // costs one component and not the whole construction.
                descriptor.toCreate = false;
                m_trace->Trace(CTrace::kError, id, __FILE__, __LINE__, "CMode::CMode unable to find factory : %S",
                               descriptor.key);
                continue;
            }
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "OnStart() - Creating Component: %2d <=> %s",
                           static_cast<int>(id), GetComponentName(id));
            ComponentPtr component = factory->Create(id);
            // Taken before the move below, which leaves component empty. The object itself stays
            // in place when the vector grows, since only the owning pointers move.
            descriptor.instance = component.get();
            if (component) m_components.push_back(std::move(component));
            // A factory that makes nothing for the identifier leaves it uncreated.
            if (!descriptor.instance) {
                descriptor.toCreate = false;
                m_trace->Trace(CTrace::kWarning, id, __FILE__, __LINE__, "CMode::CMode factory %s created no component",
                               descriptor.key);
            }
        }
    }
}

void CMode::ReleaseComponents() {
    // MainLoop has stopped the levels; a threaded component's Stop ended its subscriptions already.
    if (m_dispatcher)
        for (const ComponentPtr& component : m_components) m_dispatcher->Unsubscribe(component.get());
    // From here on GetComponent returns null, so a component's destructor that looks up a
    // neighbour cannot reach one already destroyed.
    for (LevelMap& level : m_levels)
        for (auto& [id, descriptor] : level) descriptor.instance = nullptr;
    m_dispatcher = nullptr;
    m_alarmManager = nullptr;
    m_maintenanceCounter = nullptr;
    m_financialCounter = nullptr;
    m_viewedParameters = nullptr;
    // The view, the neighbours and the hooks can reach into the components, so they are dropped
    // while those objects still exist.
    m_parametersView.reset();
    m_switch->Neighbours() = ModeNeighbours{};
    m_switch->Hooks().alarms = nullptr;
    m_switch->Hooks().lockAlarms = {};
    m_switch->Hooks().unlockAlarms = {};
    while (!m_components.empty()) m_components.pop_back();
}

void CMode::OpenContext() {
    const int result = m_contextFile.Open(false);
    if (result != 0) {
        m_trace->Warning("CMode Failed to open context", result, __FILE__, __LINE__);
        // Discards whatever the failed attempt left in m_context before the second open, so the
        // run continues on defaults instead of stopping.
        m_context = ModeContext::Defaults();
        m_contextFile.Open(true);
    }
}

void CMode::ReadStationSettings() {
    const CIniFile ini("Mode");
    ini.GetBoolKey(kModeSection, "Bypass StationId", m_bypassStationId, m_bypassStationId);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   "From .ini -> Bypass the Station ID read from StationContext = %d", m_bypassStationId ? 1 : 0);
    // With the bypass on, the ini value replaces the one in m_context, so GetStationId returns it;
    // a missing StationId key gives 0.
    if (m_bypassStationId) {
        int stationId = 0;
        ini.GetIntKey(kModeSection, "StationId", stationId, 0);
        m_context.stationId = stationId;
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Station ID = %d", stationId);
    } else {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Actual  Station ID = %d", m_context.stationId);
    }
}

// m_contextFile was built on the address and size of m_context, so nothing is passed here; callers
// change m_context first.
void CMode::SaveContext() { m_contextFile.Save(); }

int CMode::OnEvent(const CKIVEvent& event) {
    m_queue.Push(event);
    return 0;
}

// The first level that holds the identifier ends the search even when its instance is null, as it
// is for a component that was not created. Callers must therefore accept null for known
// identifiers too.
IComponent* CMode::GetComponent(EComponentId id) {
    for (LevelMap& level : m_levels) {
        const auto found = level.find(id);
        if (found != level.end()) return found->second.instance;
    }
    return nullptr;
}

std::u16string CMode::GetComponentName(int id) {
    if (id < 0 || id > kComponentIdCount) return u"???";
    return ComponentNameTable[id];
}

void CMode::TraceComponentName(int id) {
    if (id < 0 || id >= kComponentIdCount) {
        m_trace->Debug("CMode::TraceComponentName - Invalid component identifier", id, __FILE__, __LINE__);
        return;
    }
    m_trace->Trace(CTrace::kDebug, id, __FILE__, __LINE__, "CMode::TraceComponentName - %s", GetComponentName(id));
}

// A value outside the table keeps its number in the text, for example "Undefined : -1", whereas
// GetModeName gives a fixed text for it.
std::u16string CMode::FormatModeName(int mode) {
    if (mode >= 0 && mode < kModeCount) return ModeNameTable[mode];
    return platform::ToUtf16(platform::Format("%s : %d", "Undefined", mode));
}

void CMode::GetModeName(EMode mode, std::string& text) {
    // The range is tested here first, so the "Undefined" text of FormatModeName never comes out of
    // this method.
    text = mode >= 0 && mode < kModeCount ? platform::ToUtf8(FormatModeName(mode)) : ".......U N K N O W N........";
}

void CMode::SetLogicalId(std::int32_t logicalId) {
    // Another thread (the maintenance's, inside the application's handler) only queues it to the main loop.
    const std::thread::id loop = m_loopThread.load();
    // An empty identifier means that MainLoop has not begun, so no loop could compete and the
    // change is applied directly. Once it runs, only its own thread goes straight on.
    if (loop != std::thread::id{} && loop != std::this_thread::get_id()) {
        CKIVEvent event(SELF_COMP, STATUS_EVENT);
        event.SetUserType(modeevent::kLogicalIdRequest);
        // The context is untouched until the loop handles the event, so GetLogicalId may still
        // return the old value just after this call.
        event.AddLong(0, logicalId);
        OnEvent(event);
        return;
    }
    ApplyLogicalId(logicalId);
}

// Does the work of SetLogicalId under the mode manager's lock, so that the log files, the saved
// context and the log component change as one step for others taking that lock.
void CMode::ApplyLogicalId(std::int32_t logicalId) {
    m_trace->Debug("SetLogicalId() - Start", 0, __FILE__, __LINE__);
    {
        platform::RecursiveGuard guard(m_lock);
        // A registered neighbour takes precedence over the directory's component; with neither,
        // the log files step is skipped.
        IModeCentralProxy* proxy = m_registeredNeighbours.centralProxy;
        if (!proxy) proxy = dynamic_cast<IModeCentralProxy*>(GetComponent(CENTRAL_PROXY_COMP));
        // Called before the new identifier is stored, so the proxy still sees the old one through
        // GetLogicalId while it computes the files.
        if (proxy) proxy->ComputeLogFiles(LogFileCreationEvent_LogicalId, 0);
        // Stored atomically because GetLogicalId reads the field from any thread without the lock.
        // The save must follow, or the file would keep the old value.
        std::atomic_ref(m_context.logicalId).store(logicalId);
        SaveContext();
        // The log receives only the low 16 bits, while the context keeps all 32.
        if (auto* log = dynamic_cast<ILog*>(GetComponent(LOG_COMP)))
            log->SetEquipmentId(static_cast<std::uint16_t>(logicalId));
    }
    m_trace->Debug("SetLogicalId() - End", 0, __FILE__, __LINE__);
}

// Copies the kept events out and empties the kept list under its own lock, so a second call
// returns an empty list unless more were added. For an identifier with no entry, the caller's list
// is left as it was.
void CMode::GetStartupEvt(std::uint16_t id, std::list<CKIVEvent>& events) {
    m_trace->Printf("GetStartupEvt() - start", 0, __FILE__, __LINE__);
    {
        std::lock_guard guard(m_startupEventsLock);
        const auto found = m_startupEvents.find(id);
        if (found != m_startupEvents.end()) {
            events = found->second;
            found->second.clear();
        }
    }
    m_trace->Printf("GetStartupEvt() - End", 0, __FILE__, __LINE__);
}

// Looks the component up on each call instead of caching it, so the method works before the
// component exists and after ReleaseComponents.
std::uint16_t CMode::GetServiceProviderID() {
    auto* parameters = dynamic_cast<IParameters*>(GetComponent(PARAM_COMP));
    return parameters ? static_cast<std::uint16_t>(parameters->GetServiceProviderID()) : 0;
}

// This and the registry accessors below go straight to the spawner object without taking m_lock.
std::uint32_t CMode::GetLastResetARTime() { return m_spawner->GetLastResetARTime(); }

bool CMode::IsOldSoftwareRestored() { return m_spawner->SoftwareOldRestored() != 0; }

void CMode::WriteExBoxInRegistry(int index, std::uint32_t value) { m_spawner->WriteExBox(index, value); }

std::uint32_t CMode::GetExBoxFromRegistry(int index) { return m_spawner->GetExBox(index); }

int CMode::GetVGLanguage() { return static_cast<int>(m_spawner->GetVGLanguage()); }

void CMode::WriteVGLanguageInRegistry(int language) {
    m_spawner->WriteVGLanguage(static_cast<std::uint32_t>(language));
}

// A result of 0 can also mean that there is no alarm manager yet, so it does not prove that the
// alarm is known and off.
std::int32_t CMode::AlarmValue(std::int16_t component, std::int16_t alarm) {
    if (!m_alarmManager) return 0;
    // Zeroed so that the value returned is defined even if the call leaves the record alone.
    SAlarmRecord record{};
    m_alarmManager->GetAlarmState(component, alarm, record);
    return record.value;
}

// Only queues the event, with the mode manager as sender; the main loop acts on it later, so
// callers cannot count on its effect on return.
void CMode::Post(EEventType type) { OnEvent(CKIVEvent(SELF_COMP, type)); }
