// The mode manager's handlers of status, automatic, return, alarm and timer
// events, and its side of the operating-mode switch.
#include <ctime>

#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/CAlarmManager.h"

namespace {

// A status event of our own asking the main loop to apply a mode (status = the mode).
constexpr std::int16_t kApplyModeRequest = 0x7F01;
constexpr std::int16_t kSessionBegin = 0;
constexpr std::int16_t kSessionEnd = 1;
constexpr std::int32_t kNoSession = -2;
constexpr std::int16_t kCentralStatus = 2;

template <class T>
T* Pick(T* registered, IComponent* component) {
    return registered ? registered : dynamic_cast<T*>(component);
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

void CMode::InitModeSwitch() {
    ModeSwitchHooks hooks;
    hooks.updateCounters = [this](int occasion) { UpdateModeCounters(occasion); };
    hooks.calcModsta = [this] { CalcModsta(); };
    hooks.broadcast = [this](EMode mode) { BroadcastMode(mode); };
    hooks.testMode = [this] { return m_testMode.load(); };
    m_switch = std::make_unique<CModeSwitch>(
        m_trace.get(), ModeState{m_currentMode, m_desiredMode, m_shutdownType, m_agentSession}, std::move(hooks));
}

void CMode::RegisterNeighbours(const ModeNeighbours& neighbours) {
    platform::RecursiveGuard guard(m_lock);
    m_registeredNeighbours = neighbours;
}

EMode CMode::GetDesiredMode() const { return m_publishedDesired.load(); }

void CMode::SetAgentShutdown(EShutdownType type) {
    // Only atomics and the queue: the caller may hold the application's lock.
    m_shutdownType.store(type);
    CKIVEvent event(SELF_COMP, STATUS_EVENT);
    OnEvent(event);
    m_trace->Printf("CMode::SetAgentShutdown - end", type, __FILE__, __LINE__);
}

void CMode::ApplyMode(EMode mode) {
    CKIVEvent event(SELF_COMP, STATUS_EVENT);
    event.SetUserType(kApplyModeRequest);
    event.SetStatus(static_cast<std::int16_t>(mode));
    OnEvent(event);
}

void CMode::OnStatus(CKIVEvent& event) {
    if (event.GetSource() == SELF_COMP && event.GetUserType() == kApplyModeRequest) {
        const auto mode = static_cast<EMode>(event.GetStatus());
        m_switch->ApplyMode(mode);
        m_publishedDesired.store(m_desiredMode);
        m_context.storedMode = mode;  // saved with the next context save
        return;
    }
    if (event.GetSource() == CENTRAL_PROXY_COMP && event.GetUserType() == kCentralStatus) OnCentralLinkStatus(event);
    ProcessEvent(event);
}

void CMode::OnCentralLinkStatus(const CKIVEvent& event) {
    m_standalone = event.GetStatus() != 0;
    ModeCauses& causes = m_switch->Causes();
    causes.standalone = m_standalone;
    if (m_standalone) {
        m_trace->Trace(5, 0, __FILE__, __LINE__, "%s", std::string("CMode::OnStatus - Standalone mode - activating time table timer"));
        // A further report of the lost link restarts the count.
        m_context.standaloneStartTime = static_cast<std::int32_t>(NowSeconds());
        causes.standaloneStart = m_context.standaloneStartTime;
        SaveContext();
    } else {
        m_trace->Trace(5, 0, __FILE__, __LINE__, "%s", std::string("CMode::OnStatus - SC link established - reseting time table timer"));
        m_timers[TIMER_TIME_TABLE]->Disarm();
        m_timers[TIMER_MAX_STANDALONE]->Disarm();
        m_trace->Trace(5, m_context.lastModsta, __FILE__, __LINE__, "%s", std::string("CMode::OnStatus - MODSTA produced"));
        if (IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy)
            proxy->SetStatusChangeEvent(3, m_context.lastModsta);
    }
}

void CMode::OnAutoEvent(CKIVEvent& event) {
    if (event.GetSource() == APPLICATION_COMP &&
        (event.GetUserType() == kSessionBegin || event.GetUserType() == kSessionEnd)) {
        std::int32_t session = event.GetUserType() == kSessionEnd ? kNoSession : 0;
        event.GetLong(0, session);
        SetAgentSession(session);
    }
    ProcessEvent(event);
}

void CMode::OnReturnEvent(CKIVEvent& event) { ProcessEvent(event); }

void CMode::OnAlarm(CKIVEvent& event) {
    m_switch->ProcessAlarms(event);
    ProcessEvent(event);
}

void CMode::OnTimer(CKIVEvent& event) {
    switch (event.GetUserType()) {
        case TIMER_LIFE_WATCH:
            if (m_startedLevel.load() == kLevelCount) WatchThreadedComponents();
            break;
        case TIMER_START_OF_DAY:
            m_timers[TIMER_START_OF_DAY]->Arm(86400000, false);
            RunOrDelayBusinessDay(1);
            break;
        case TIMER_END_OF_DAY:
            m_timers[TIMER_END_OF_DAY]->Arm(86400000, false);
            RunOrDelayBusinessDay(0);
            break;
        case TIMER_MAX_STANDALONE:
            m_trace->Printf("CMode::OnTimer - Maximum standalone duration reached", 0, __FILE__, __LINE__);
            break;
        default:
            m_trace->Printf("CMode::OnTimer", event.GetUserType(), __FILE__, __LINE__);
            break;
    }
    ProcessEvent(event);
}

int CMode::ProcessEvent(const CKIVEvent& event) {
    if (m_startedLevel.load() != kLevelCount) return 0;
    const ModeNeighbours& neighbours = m_switch->Neighbours();
    const bool askedReboot = neighbours.application && neighbours.application->IsRebootRequested();
    const int result = m_switch->ProcessEvent(event, askedReboot);
    m_publishedDesired.store(m_desiredMode);
    return result;
}

EMode CMode::FindDesiredMode() {
    // The neighbours are looked up again: the start has created them by now.
    ModeNeighbours& n = m_switch->Neighbours();
    const ModeNeighbours& r = m_registeredNeighbours;
    n.application = Pick(r.application, GetComponent(APPLICATION_COMP));
    n.version = Pick(r.version, GetComponent(VERSION_COMP));
    n.centralProxy = Pick(r.centralProxy, GetComponent(CENTRAL_PROXY_COMP));
    n.servitude = Pick(r.servitude, GetComponent(SERVITUDE_COMP));
    n.ledBoard = Pick(r.ledBoard, GetComponent(LED_COMP));
    n.cash = Pick(r.cash, GetComponent(RORORODUZ_COMP));
    n.parameters = Pick(r.parameters, GetComponent(PARAM_COMP));
    n.frontReader = Pick(r.frontReader, GetComponent(FRONT_READER_COMP));
    n.bankCardReader = Pick(r.bankCardReader, GetComponent(BANKCARD_COMP));
    ModeSwitchHooks& hooks = m_switch->Hooks();
    hooks.alarms = m_alarmManager;
    if (auto* manager = dynamic_cast<CAlarmManager*>(m_alarmManager)) {
        hooks.lockAlarms = [manager] { manager->Lock(); };
        hooks.unlockAlarms = [manager] { manager->Unlock(); };
    }
    return m_switch->FindDesiredMode();
}

void CMode::SetDesiredMode(EMode mode) {
    m_switch->SetDesiredMode(mode);
    m_publishedDesired.store(m_desiredMode);
}

void CMode::SetCurrentMode(EMode mode) {
    m_desiredMode = mode;
    m_switch->SetCurrentMode();
    m_publishedDesired.store(m_desiredMode);
}

void CMode::SetAgentSession(std::int32_t value) {
    const bool wasOpen = IsAgentSessionOpen();
    m_agentSession.store(value);
    if (wasOpen != IsAgentSessionOpen()) UpdateModeCounters(20);
}

void CMode::UpdateModeCounters(int occasion) {
    CMaintenanceCounter* counters = m_maintenanceCounter;
    if (!counters) return;
    const std::int64_t now = NowSeconds();
    auto minutesSince = [&](int index) {
        std::int64_t since = 0;
        counters->GetValue64(index, since);
        return (now - since) / 60;
    };
    const bool open = IsAgentSessionOpen();
    const bool outOfOrder = m_currentMode.load() == OUT_OF_ORDER;
    switch (occasion) {
        case 0:
            if (open) counters->Add64(16, minutesSince(17), true);
            break;
        case 2: counters->Add(0, 1, true); break;
        case 3:
            counters->Add(5, 1, true);
            if (outOfOrder && open) counters->SetValue64(17, now, true);
            break;
        case 4: counters->Add64(21, minutesSince(22), true); break;
        case 10: {
            counters->SetValue64(22, now, false);
            std::int64_t first = 0;
            counters->GetValue64(19, first);
            if (first == 0) counters->SetValue64(19, now, true);
            break;
        }
        case 11: counters->Add(2, 1, true); break;
        case 20:
            if (open) counters->Add(13, 1, true);
            if (outOfOrder) {
                if (open)
                    counters->SetValue64(17, now, true);
                else
                    counters->Add64(16, minutesSince(17), true);
            }
            break;
        default: break;
    }
}

void CMode::CalcModsta() {
    const std::int32_t session = m_agentSession.load();
    const EMode current = m_currentMode.load();
    IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy;
    std::int32_t modsta = 5;
    if (session == 1 || session == 2)
        modsta = 1;
    else if (session == 3)
        modsta = 4;
    else if (current == IN_SERVICE)
        modsta = 0;
    else if (m_context.stationState != 1)
        modsta = 3;
    else if (current == OUT_OF_ORDER)
        modsta = 6;
    else if (proxy && proxy->GetPendingFlag())
        modsta = 2;
    if (modsta != m_context.lastModsta) {
        m_context.lastModsta = modsta;
        m_trace->Printf("CMode::CalcModsta - MODSTA produced", modsta, __FILE__, __LINE__);
        if (proxy) proxy->SetStatusChangeEvent(3, modsta);
        SaveContext();
    }
    m_trace->Printf("CMode::CalcModsta - end", 0, __FILE__, __LINE__);
}

void CMode::BroadcastMode(EMode mode) {
    if (!m_dispatcher) return;
    CKIVEvent event(MODEMNGR_COMP, AUTO_EVENT);
    event.SetStatus(static_cast<std::int16_t>(mode));
    m_dispatcher->OnEvent(event);
}

void CMode::ApplySoftwareError() {
    if (m_startedLevel.load() != kLevelCount || m_softwareError.load() == 0) return;
    if (m_currentMode.load() == INIT || m_currentMode.load() == SHUTDOWN) return;
    m_switch->Causes().softwareError = true;
    m_shutdownType.store(REBOOT);
    SetDesiredMode(SHUTDOWN);
}
