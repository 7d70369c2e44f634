// The mode manager's start walk, event loop and life watch.
#include "Appli/CMode.h"

#include <algorithm>

#include "Appli/CModeLog.h"
#include "Appli/CModeSwitch.h"
#include "Appli/CSpawnerRegistry.h"
#include "Appli/ModeAlarms.h"
#include "Data/IMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"

namespace {

// These three codes serve only as values in the traces below.
constexpr int kInactiveComponent = 56;
constexpr int kOutOfSequence = 36;
constexpr int kStartAfterInit = 18;

}  // namespace

// Runs the whole life of the mode manager on the calling thread: dispatcher, start walk, event
// loop, shutdown. The flag is not cleared here, so a later or nested call goes to FinalAction
// instead of starting everything again.
int CMode::MainLoop() {
    if (m_inMainLoop) {
        FinalAction();
        return 0;
    }
    m_inMainLoop = true;
    m_loopThread.store(std::this_thread::get_id());
    m_trace->Printf("CMode::MainLoop begin", 0, __FILE__, __LINE__);
    m_spawner->GetSpawnerResult();
    m_modeLog = std::make_unique<CModeLog>(
        m_trace.get(), [this](std::uint16_t id) { return GetComponent(static_cast<EComponentId>(id)); });

    if (m_dispatcher) {
        m_dispatcher->Start();
        m_trace->Printf("CMode::MainLoop dispatcher started", 0, __FILE__, __LINE__);
    }
    // The dispatcher is started directly above, so the flag that the life watch checks is set by
    // hand.
    m_levels[0][DISPATCHER_COMP].alive = true;
    // Has to come before the start walk, which uses the cached alarm manager and maintenance
    // counter.
    CacheComponents();
    SubscribeToEvents();
    m_spawner->ClearSoftwareError();

    // The body is empty because StartLevel does the work. It returns true when the level just
    // started waits for no start event, so the next can follow at once. Otherwise the walk pauses
    // here and OnStart resumes it from the event loop.
    while (m_currentMode.load() == INIT && StartLevel()) {
    }
    // Returns once the current mode is SHUTDOWN, at once if the start walk has already set it. The
    // shutdown sequence therefore follows both a normal stop and an interrupted start.
    RunEventLoop();
    ShutdownSequence();
    return 0;
}

void CMode::CacheComponents() {
    m_alarmManager = dynamic_cast<IAlarmManager*>(GetComponent(ALARM_COMP));
    m_maintenanceCounter = dynamic_cast<IMaintenanceCounter*>(GetComponent(MAINTENANCE_COUNTER_COMP));
    RefreshNeighbours();
    // The standalone flag and the start of the standalone period, as the finder sees them.
    m_switch->Causes().standalone = m_standalone;
    m_switch->Causes().standaloneStart = m_context.standaloneStartTime;
}

// Fixed subscriptions, made before any level is started so that early events are not missed. Start
// and life events of single components are added in StartComponents.
void CMode::SubscribeToEvents() {
    if (!m_dispatcher) return;
    auto subscribe = [this](std::uint16_t source, EEventType type) {
        m_subscriptions.Subscribe(*m_dispatcher, source, type);
    };
    // The life watch sends its request to the dispatcher as MODEMNGR_COMP. Getting it back through
    // this subscription is what proves the dispatcher alive.
    subscribe(MODEMNGR_COMP, LIFE_EVENT);
    subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT);
    subscribe(VERSION_COMP, RETURN_EVENT);
    subscribe(APPLICATION_COMP, AUTO_EVENT);
    subscribe(ALARM_COMP, ALARM_EVENT);
    subscribe(SECURITY_COMP, AUTO_EVENT);
    subscribe(SERVITUDE_COMP, AUTO_EVENT);
    subscribe(TIMEWATCHER_COMP, AUTO_EVENT);
    // Both ends are included, so the loop depends on the numeric order of the component
    // identifiers: a new one placed between them is subscribed too.
    for (std::uint16_t source = PARAM_COMP; source <= ADDVALUE_CSC_COMP; ++source) subscribe(source, AUTO_EVENT);
    subscribe(RORORODUZ_COMP, RETURN_EVENT);
    subscribe(RORORODUZ_COMP, AUTO_EVENT);
    subscribe(TFC_DISPENSER_COMP, RETURN_EVENT);
    subscribe(CST_DISPENSER_COMP, RETURN_EVENT);
    subscribe(CSC_DISPENSER_COMP, RETURN_EVENT);
    subscribe(CSC_RECEIVER_COMP, AUTO_EVENT);
    subscribe(CSC_RECEIVER_COMP, RETURN_EVENT);
    subscribe(ADDVALUE_CSC_COMP, AUTO_EVENT);
    subscribe(ADDVALUE_CSC_COMP, RETURN_EVENT);
}

// Takes one step of the start walk: waits if the present level still owes a start event, else
// moves to the next level. True asks the caller to call again at once; false means wait or
// finished.
bool CMode::StartLevel() {
    bool result = false;
    m_trace->Printf("StartLevel - begin", m_startedLevel.load(), __FILE__, __LINE__);
    const int started = m_startedLevel.load();
    bool waiting = false;
    // Once all levels are started the count is one past the last index, hence the limit: with 5
    // levels, a count of 5 looks at index 4.
    for (const auto& [id, descriptor] : m_levels[std::min(started, kLevelCount - 1)]) {
        if (descriptor.toCreate && descriptor.needsStartEvent && descriptor.startPending) {
            m_trace->Printf("StartLevel - waiting for start event", id, __FILE__, __LINE__);
            waiting = true;
            break;
        }
    }
    if (waiting) {
    } else if (started == kLevelCount) {
        m_trace->Error("StartLevel - out of sequence start message received", kOutOfSequence, __FILE__, __LINE__);
    } else if (m_servitudeStarted.load() && IsShutdownRequested()) {
        // A shutdown request is honoured only once the servitude is started. The level count
        // advances but that level's components are not started, and since the mode is no longer
        // INIT the callers' loops end.
        SetCurrentMode(SHUTDOWN);
        if (m_softwareError.load() != 0) m_shutdownType.store(REBOOT);
        m_startedLevel.store(started + 1);
        m_trace->Debug("StartLevel - Servitude started but boot sequence interrupted => set to SHUTDOWN mode", 0,
                       __FILE__, __LINE__);
    } else {
        m_trace->Printf("StartLevel - No more start needed, switch to next level", 0, __FILE__, __LINE__);
        const int level = started + 1;
        // Stored before the components start because OnStart looks for the sender of a start event
        // in the map of this level.
        m_startedLevel.store(level);
        // The count has reached the end, so no level is left to start. A software error found
        // during the walk is acted on here, after the other components had their start.
        if (level == kLevelCount) {
            if (m_softwareError.load() != 0) {
                SetCurrentMode(SHUTDOWN);
                m_shutdownType.store(REBOOT);
                m_trace->Debug(
                    "StartLevel - software error => set SHUTDOWN mode => wait till all levels are started before reboot.",
                    m_shutdownType.load(), __FILE__, __LINE__);
            } else {
                PostStartWork();
            }
        } else {
            result = StartComponents(level);
        }
    }
    m_trace->Debug("CMode::StartLevel end", m_startedLevel.load(), __FILE__, __LINE__);
    return result;
}

// Starts the level's created components in map order. The result is false as soon as one of them
// has to report with a start event.
bool CMode::StartComponents(int level) {
    bool result = true;
    for (auto& [id, descriptor] : m_levels[level]) {
        if (!descriptor.toCreate || !descriptor.instance) continue;
        if (descriptor.needsStartEvent) {
            // Set, with the subscription, before Start() is called, so a component that reports
            // while still inside Start() is not missed.
            descriptor.startPending = true;
            result = false;
            if (m_dispatcher) m_subscriptions.Subscribe(*m_dispatcher, id, START_EVENT);
        }
        if (descriptor.watched) {
            // A component counts as alive from its start, which gives it until the second check of
            // the watch to answer.
            descriptor.alive = true;
            if (m_dispatcher) m_subscriptions.Subscribe(*m_dispatcher, id, LIFE_EVENT);
        }
        const std::u16string name = GetComponentName(id);
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "StartLevel - Starting component: %2d <=> %s",
                       static_cast<int>(id), name);
        // A failed start does not stop the level: it is recorded, signalled if an alarm is defined
        // for the component, and the next one is started.
        if (descriptor.instance->Start() != 0) {
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "StartLevel - Starting component: %2d <=> %s -> KO",
                           static_cast<int>(id), name);
            descriptor.startedOk = false;
            const auto alarm = StartFailureAlarm(id);
            if (alarm && m_alarmManager) {
                m_alarmManager->SignalAlarm(static_cast<std::int16_t>(id), *alarm, 1);
                m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                               "StartLevel() - Event alarm not Started for : %2d <=> %s ", static_cast<int>(id), name);
            }
        } else {
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "StartLevel - Starting component: %2d <=> %s -> OK",
                           static_cast<int>(id), name);
            descriptor.startedOk = true;
            if (id == SERVITUDE_COMP) LightServitude(descriptor.instance);
        }
        // Counted here because the counter component has to be started before the program start
        // can be added to it.
        if (id == MAINTENANCE_COUNTER_COMP && m_maintenanceCounter)
            m_maintenanceCounter->Add(modecounter::kProgramStarts, 1, true);
        // Set whether or not the start succeeded; from now on StartLevel accepts a shutdown
        // request.
        if (id == SERVITUDE_COMP) m_servitudeStarted.store(true);
    }
    return result;
}

void CMode::LightServitude(IComponent* instance) {
    IModeServitude* servitude = m_registeredNeighbours.servitude;
    // A registered servitude wins; one that does not implement IModeServitude is left unlit. A
    // failing indicator is traced and the others are still tried.
    if (!servitude) servitude = dynamic_cast<IModeServitude*>(instance);
    if (!servitude) return;
    for (int indicator = 0; indicator < servitudeindicator::kCount; ++indicator) {
        if (servitude->IndicStartSoundSignal(indicator, -1, 0, 0) != 0)
            m_trace->Warning("StartLevel - Failed to start the servitude light", indicator, __FILE__, __LINE__);
    }
}

// Marks the sender as started and resumes the walk, which may run through several levels that wait
// for nothing. The check for kLevelCount also keeps the index below within the level maps.
void CMode::OnStart(const CKIVEvent& event) {
    const int source = event.GetSource();
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "OnStart() - Start event received: %2d <=> %s with status %d",
                   source, GetComponentName(source), static_cast<int>(event.GetStatus()));
    const int started = m_startedLevel.load();
    if (started == kLevelCount) {
        m_trace->Error("CMode::OnStart - Start event received after init end", kStartAfterInit, __FILE__, __LINE__);
    } else {
        LevelMap& level = m_levels[started];
        const auto found = level.find(static_cast<std::uint16_t>(source));
        if (found != level.end()) {
            // StartLevel stays on this level until no component in it is pending any more.
            found->second.startPending = false;
        } else {
            m_trace->Warning("CMode::OnStart - Component not found on map / event ignored", source, __FILE__, __LINE__);
        }
        while (m_currentMode.load() == INIT && StartLevel()) {
        }
    }
    m_trace->Printf("CMode::OnStart end", 0, __FILE__, __LINE__);
}

// Runs once the last level is reached without a software error. Neighbours, version records,
// presence alarms, parameters and time table are brought up to date first, because the first
// desired mode is worked out from the state they leave.
void CMode::PostStartWork() {
    RefreshNeighbours();
    RefreshVersionRecords();
    if (m_alarmManager) SendVersionStatusChange();
    WriteEquipmentInfoFile();
    ConnectMsgCom();
    UpdatePresenceAlarms();
    const CIniFile hardware("Hardware");
    int machineType = 0;
    hardware.GetIntKey("Peripherals", "Machine Type", machineType, 0);
    m_machineType.store(machineType);
    LoadParameters();
    if (m_standalone) {
        PrepareTimeTable();
        SetTimeTableTimer();
    }

    if (m_alarmManager) {
        // Taken before the first mode is chosen, so these keep the synthetic alarms as they stood
        // when the start ended.
        m_initialSynthetic[0] = AlarmValue(ALARM_COMP, modealarm::kSyntheticShutdownForced) != 0;
        m_initialSynthetic[1] = AlarmValue(ALARM_COMP, modealarm::kSyntheticShutdown) != 0;
        m_initialSynthetic[2] = AlarmValue(ALARM_COMP, modealarm::kSyntheticOutOfOrder) != 0;
        m_initialSynthetic[3] = AlarmValue(ALARM_COMP, modealarm::kSyntheticOutOfService) != 0;
        const std::string indent = "\n " + std::string(21, '\t');
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                       "In FindDesiredMode - Initial Synthetic states : %sALARM_SYNTHETIC_SHUTDOWN_FORCED = %d"
                       "%sALARM_SYNTHETIC_SHUTDOWN        = %d%sALARM_SYNTHETIC_OOO             = %d"
                       "%sALARM_SYNTHETIC_OOS             = %d\n ",
                       indent, m_initialSynthetic[0] ? 1 : 0, indent, m_initialSynthetic[1] ? 1 : 0, indent,
                       m_initialSynthetic[2] ? 1 : 0, indent, m_initialSynthetic[3] ? 1 : 0);
    }
    SetDesiredMode(FindDesiredMode());
    // Armed last, so the time spent starting does not count against the components' first answer.
    m_timers[TIMER_LIFE_WATCH]->Arm(m_lifeMessageDelayMs, true);
    TraceBanner(CTrace::kDebug, "*     INITIALIZATION DONE                 *");
}

void CMode::UpdatePresenceAlarms() {
    const CIniFile hardware("Hardware");
    for (const SPeripheralPresence& row : PeripheralPresenceTable) {
        int present = 0;
        hardware.GetIntKey("Peripherals", row.key, present, 0);
        // The alarm means absence: a key of 0 signals 1, any other value signals 0. Signalling 0
        // as well clears an alarm left from a time when the peripheral was missing.
        const std::int16_t absent = present == 0 ? 1 : 0;
        m_trace->Printf("CMode::StartLevel alarm state updated", absent, __FILE__, __LINE__);
        if (m_alarmManager) m_alarmManager->SignalAlarm(MODEMNGR_COMP, row.alarm, absent);
    }
}

// Handles one event at a time until the mode is SHUTDOWN. When Pop delivers nothing, the mode is
// tested again.
void CMode::RunEventLoop() {
    CKIVEvent event;
    while (m_currentMode.load() != SHUTDOWN) {
        if (!m_queue.Pop(event)) continue;
        {
            // The lock covers the handler alone; the software versions step and the eventHandled
            // callback run after it is released. It is recursive, so a handler may call methods
            // that take it again.
            platform::RecursiveGuard guard(m_lock);
            HandleEvent(event);
        }
        RunSoftwareVersionsStep();
        if (m_options.eventHandled) m_options.eventHandled(event);
    }
}

void CMode::HandleEvent(CKIVEvent& event) {
    if (m_modeLog) m_modeLog->OnEvent(event);
    const EComponentId source = event.GetSource();
    // Box insertions and extractions; the CST dispenser's events carry the same user types.
    if (m_startedLevel.load() != kLevelCount && m_currentMode.load() == INIT &&
        (source == RORORODUZ_COMP || source == CST_DISPENSER_COMP) &&
        (event.GetUserType() == RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION ||
         event.GetUserType() == RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION)) {
        // Box movements during the start are kept per source, in order of arrival, under a lock of
        // their own. The event still goes through the normal dispatch below.
        std::lock_guard guard(m_startupEventsLock);
        m_startupEvents[source].push_back(event);
    }
    switch (event.GetType()) {
        case STATUS_EVENT:
            OnStatus(event);
            break;
        case AUTO_EVENT:
            OnAutoEvent(event);
            break;
        case RETURN_EVENT:
            OnReturnEvent(event);
            break;
        case ALARM_EVENT:
            OnAlarm(event);
            break;
        case LIFE_EVENT:
            OnLifeMessage(event);
            break;
        case START_EVENT:
            OnStart(event);
            break;
        case TIMER_EVENT:
            OnTimer(event);
            break;
        case QUIT_EVENT:
            m_trace->Info("CMode::MainLoop QUIT message received", 0, __FILE__, __LINE__);
            // A quit event from elsewhere, or with another user type, is traced and does not stop
            // the loop.
            if (source == SELF_COMP && event.GetUserType() == kShutdownRequest) SetCurrentMode(SHUTDOWN);
            break;
        default:
            m_trace->Info("CMode::MainLoop unknown message received", event.GetType(), __FILE__, __LINE__);
            break;
    }
    // Comes after the handler so that a software error noted while handling this event is acted on
    // at once. Business day requests are replayed only after the full start.
    ApplySoftwareError();
    if (m_startedLevel.load() == kLevelCount) ReplayBusinessDayRequests();
}

void CMode::OnLifeMessage(const CKIVEvent& event) {
    int source = event.GetSource();
    if (source == MODEMNGR_COMP) source = DISPATCHER_COMP;  // our own request, back through the dispatcher
    for (LevelMap& level : m_levels) {
        const auto found = level.find(static_cast<std::uint16_t>(source));
        if (found != level.end()) {
            // WatchThreadedComponents clears this flag at each check, so one answer is good for
            // one period only.
            found->second.alive = true;
            break;
        }
    }
    m_trace->Printf("CMode::OnLifeMessage end", source, __FILE__, __LINE__);
}

// Checks and clears the alive flags, then asks for new answers. A component that answers has its
// flag set again by OnLifeMessage before the next check; one silent for a whole period is found
// with the flag still cleared and causes a reboot.
void CMode::WatchThreadedComponents() {
    bool inactive = false;
    for (LevelMap& level : m_levels) {
        for (auto& [id, descriptor] : level) {
            if (descriptor.toCreate && descriptor.watched && !descriptor.alive) {
                inactive = true;
                // The shutdown type is stored before the mode changes, so it is already in place
                // when the mode becomes SHUTDOWN.
                m_shutdownType.store(REBOOT);
                SetCurrentMode(SHUTDOWN);
                m_trace->Error("CMode::WatchThreadedComponents Inactive component detected", id, __FILE__, __LINE__);
            } else {
                descriptor.alive = false;
            }
        }
    }
    // No new request goes out once a component is found dead, as the loop is about to end.
    if (!inactive) {
        const CKIVEvent request(MODEMNGR_COMP, LIFE_EVENT);
        for (LevelMap& level : m_levels)
            for (auto& [id, descriptor] : level)
                if (descriptor.toCreate && descriptor.watched && descriptor.instance)
                    descriptor.instance->OnEvent(request);
    }
    m_trace->Printf("CMode::WatchThreadedComponents end", inactive ? kInactiveComponent : 0, __FILE__, __LINE__);
}

void CMode::CompleteReloadConfig() {
    m_trace->Printf("CMode::CompleteReloadConfig begin", 0, __FILE__, __LINE__);
    TraceBanner(CTrace::kInfo, "*            RELOAD EOD - START           *");
    // Our own parameters are loaded before the components reload theirs.
    LoadParameters();
    for (LevelMap& level : m_levels)
        for (auto& [id, descriptor] : level)
            if (descriptor.toCreate && descriptor.instance) descriptor.instance->ReloadConfig();
    TraceBanner(CTrace::kInfo, "*            RELOAD EOD - END             *");
    m_trace->Printf("CMode::CompleteReloadConfig end", 0, __FILE__, __LINE__);
}

// Titles should be 43 characters wide to line up with the stars, as in the start banner: 1 + 12 +
// 18 + 11 + 1.
void CMode::TraceBanner(int level, const char* title) {
    const std::string stars(43, '*');
    m_trace->Trace(level, 0, __FILE__, __LINE__, " \t\t\t\t\n\t\t\t\t%s \t\t\t\t \n\t\t\t\t%s \t\t\t\t \n\t\t\t\t%s\n",
                   stars, title, stars);
}
