// The mode manager's handlers of status, automatic, return, alarm and timer
// events, and its side of the operating-mode switch.
#include "Appli/CMode.h"
#include "Appli/CModeSwitch.h"
#include "Appli/ModeClock.h"
#include "Appli/ModeCounters.h"
#include "Appli/ModeEventTypes.h"
#include "Appli/ModeParametersView.h"
#include "Data/IFinancialCounter.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CSecurityEvents.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CProcessMonitor.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"

namespace {

using namespace modecounter;
using modeevent::kApplyModeRequest;

// Returns the registered neighbour when there is one. Otherwise the cast gives null both for an
// absent component and for one that does not implement T, so users of the result test for null.
template <class T>
T* Pick(T* registered, IComponent* component) {
    return registered ? registered : dynamic_cast<T*>(component);
}

}  // namespace

// The hooks capture this object, so the switch must not outlive it. They let the switch reach
// counters, MODSTA and the dispatcher without knowing CMode, while the ModeState members carry the
// mode, shutdown type and session that both sides work on.
void CMode::InitModeSwitch() {
    ModeSwitchHooks hooks;
    hooks.updateCounters = [this](int occasion) { UpdateModeCounters(occasion); };
    hooks.calcModsta = [this] { CalcModsta(); };
    hooks.broadcast = [this](EMode mode) { BroadcastMode(mode); };
    hooks.testMode = [this] { return m_testMode.load(); };
    hooks.now = [] { return ModeNowSeconds(); };
    m_switch = std::make_unique<CModeSwitch>(
        m_trace.get(), ModeState{m_currentMode, m_desiredMode, m_shutdownType, m_agentSession}, std::move(hooks));
}

// The registration reaches the switch at the next RefreshNeighbours, not here. The lock is the one
// RunEventLoop holds around HandleEvent, so the set does not change in the middle of an event.
void CMode::RegisterNeighbours(const ModeNeighbours& neighbours) {
    platform::RecursiveGuard guard(m_lock);
    m_registeredNeighbours = neighbours;
}

EMode CMode::GetDesiredMode() const { return m_publishedDesired.load(); }

// Copies the desired mode and its cause into atomics, which GetDesiredMode reads without touching
// the switch or the lock. A method that lets the switch change the desired mode has to call this
// afterwards, or readers keep the old value.
void CMode::PublishDesired() {
    m_publishedDesired.store(m_desiredMode);
    m_publishedCause.store(m_switch->Cause());
}

void CMode::SetAgentShutdown(EShutdownType type) {
    // Only atomics and the queue: the caller may be inside another component's handler.
    m_shutdownType.store(type);
    // The shutdown type is stored before the event is queued, so the loop already finds the new
    // type when the event makes it evaluate the mode.
    CKIVEvent event(SELF_COMP, STATUS_EVENT);
    OnEvent(event);
    m_trace->Printf("CMode::SetAgentShutdown - end", type, __FILE__, __LINE__);
}

// Hands the mode to the loop as the status of an event to ourselves. OnStatus recognises the pair
// SELF_COMP and kApplyModeRequest and casts the 16-bit status back to EMode, so the switch is
// driven from the event handler and not from the caller.
void CMode::ApplyMode(EMode mode) {
    CKIVEvent event(SELF_COMP, STATUS_EVENT);
    event.SetUserType(kApplyModeRequest);
    event.SetStatus(static_cast<std::int16_t>(mode));
    OnEvent(event);
}

int CMode::OnStatus(CKIVEvent& event) {
    // Both the source and the user type are tested, as another component may use the same number.
    // The early return skips EndHandler: the mode is applied even before the start has ended, and
    // this event does not trigger a new evaluation that could replace it at once.
    if (event.GetSource() == SELF_COMP && event.GetUserType() == kApplyModeRequest) {
        const auto mode = static_cast<EMode>(event.GetStatus());
        m_switch->ApplyMode(mode);
        PublishDesired();
        m_context.storedMode = mode;  // saved with the next context save
        return 0;
    }
    if (event.GetSource() == SELF_COMP && event.GetUserType() == modeevent::kLogicalIdRequest) {
        std::int32_t logicalId = 0;
        event.GetLong(0, logicalId);
        ApplyLogicalId(logicalId);
        return 0;
    }
    // Comes before EndHandler so that the evaluation there works with what the central status has
    // just changed.
    if (event.GetSource() == CENTRAL_PROXY_COMP) OnCentralStatus(event);
    EndHandler(event, "CMode::OnStatus - status event received prior to start end, ignored !", "CMode::OnStatus end");
    return 0;
}

// Each source's own work runs first, even during the start, and EndHandler then evaluates the mode
// if all levels are started. The cash service's case returns early and so bypasses that
// evaluation.
int CMode::OnAutoEvent(CKIVEvent& event) {
    switch (event.GetSource()) {
        case TIMEWATCHER_COMP:
            OnTimeShift(event);
            break;
        case SERVITUDE_COMP:
            ProcessServitudeAutoEvents(event);
            break;
        case RORORODUZ_COMP:
            // The cash service's events never change the operating mode.
            if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_LOW_LEVEL_ALARM) OnBanknoteAlarms(event);
            m_trace->Printf("CMode::OnAutoEvent end", 0, __FILE__, __LINE__);
            return 0;
        case APPLICATION_COMP:
            OnApplicationEvent(event);
            break;
        case SECURITY_COMP:
            if (event.GetUserType() == SECURITY_EVT_USERTYPE_EQUIPMENT_ID) OnNewIdentification(event);
            break;
        default:
            m_trace->Trace(CTrace::kDebug, event.GetUserType(), __FILE__, __LINE__,
                           "CMode::OnAutoEvent - event of component %d", static_cast<int>(event.GetSource()));
            break;
    }
    EndHandler(event, "CMode::OnAutoEvent - auto event received prior to start end, ignored !",
               "CMode::OnAutoEvent end");
    return 0;
}

int CMode::OnReturnEvent(CKIVEvent& event) {
    if (event.GetSource() == VERSION_COMP && event.GetUserType() == modeevent::kVersionChecked) OnVersionChecked(event);
    EndHandler(event, "CMode::OnrETURNEvent - return event received prior to start end, ignored !",
               "CMode::OnReturnEvent end");
    return 0;
}

int CMode::OnAlarm(CKIVEvent& event) {
    // Runs before EndHandler, and also during the start, so that the switch has taken in the alarm
    // before the mode is evaluated.
    m_switch->ProcessAlarms(event);
    EndHandler(event, "CMode::OnAlarm - alarm event received prior to start end, ignored !", "CMode::OnAlarm end");
    return 0;
}

int CMode::OnTimer(CKIVEvent& event) {
    const int id = event.GetUserType();
    switch (id) {
        case TIMER_LIFE_WATCH:
            // Until all levels are started some watched components have not been started, and the
            // watch would take them for dead.
            if (m_startedLevel.load() == kLevelCount) WatchThreadedComponents();
            break;
        case TIMER_START_OF_DAY:
            // Armed again at each expiry for the next day: 24 x 60 x 60 x 1000 = 86400000 ms.
            m_timers[TIMER_START_OF_DAY]->Arm(86400000, false);
            RunOrDelayBusinessDay(1);
            break;
        case TIMER_END_OF_DAY:
            m_timers[TIMER_END_OF_DAY]->Arm(86400000, false);
            RunOrDelayBusinessDay(0);
            break;
        case TIMER_TIME_TABLE:
            // The time table drives the mode only in standalone. Each expiry prepares the table
            // again before the timer is set from it.
            if (m_standalone) {
                PrepareTimeTable();
                SetTimeTableTimer();
            }
            break;
        case TIMER_MAX_STANDALONE:
            // Nothing is decided here. The event goes on to ProcessEvent below, where the switch
            // evaluates the mode.
            m_trace->Debug("CMode::OnTimer - Maximum standalone duration reached", 0, __FILE__, __LINE__);
            break;
        case TIMER_PROCESS_SAMPLE:
            CProcessMonitor::GetInstance().Sample();
            break;
        case TIMER_FIRMWARE_RETRY:
            // RunEventLoop calls RunSoftwareVersionsStep right after this handler, so the changed
            // step is picked up in the same turn of the loop.
            m_softwareVersionsStep = ESoftwareVersionsStep::Continue;
            break;
        default:
            break;
    }
    // The work of the cases above is already done at this point; this test decides only whether
    // the mode is evaluated too. The life watch, process sample and firmware retry timers have no
    // bearing on the mode and are left out.
    if (m_startedLevel.load() == kLevelCount && id != TIMER_LIFE_WATCH && id != TIMER_PROCESS_SAMPLE &&
        id != TIMER_FIRMWARE_RETRY)
        ProcessEvent(event);
    else
        m_trace->Info("CMode::OnTimer - timer event received prior to start end or life message timer, ignored !", id,
                      __FILE__, __LINE__);
    m_trace->Printf("CMode::OnTimer end", 0, __FILE__, __LINE__);
    return 0;
}

// Common tail of the status, auto, return and alarm handlers. Before the last level is started the
// event is traced and not evaluated, because the mode is then governed by the start walk.
void CMode::EndHandler(const CKIVEvent& event, const char* priorToStartText, const char* endText) {
    if (m_startedLevel.load() == kLevelCount)
        ProcessEvent(event);
    else
        m_trace->Info(priorToStartText, 0, __FILE__, __LINE__);
    m_trace->Printf(endText, 0, __FILE__, __LINE__);
}

void CMode::OnApplicationEvent(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case modeevent::kSessionBegin: {
            std::int32_t session = 0;
            event.GetLong(0, session);
            // Must precede CalcModsta, which reads the stored session and gives it priority over
            // the mode.
            SetAgentSession(session);
            m_trace->Debug("CMode::OnAutoEvent SESBEG received", session, __FILE__, __LINE__);
            if (m_testMode.load())
                m_trace->Info("CMode::OnAutoEvent SESBEG received but test mode so won't produce modsta", 0, __FILE__,
                              __LINE__);
            else
                CalcModsta();
            break;
        }
        case modeevent::kSessionEnd:
            SetAgentSession(agentsession::kNone);
            break;
        default:
            m_trace->Debug("CMode::OnAutoEvent event received from CApplication", event.GetUserType(), __FILE__,
                           __LINE__);
            break;
    }
}

// Passes the event to the switch and publishes the outcome. A missing application counts as no
// reboot request. The level is checked again here, so a direct call during the start returns 0 and
// changes nothing.
int CMode::ProcessEvent(const CKIVEvent& event) {
    if (m_startedLevel.load() != kLevelCount) return 0;
    const ModeNeighbours& neighbours = m_switch->Neighbours();
    const bool askedReboot = neighbours.application && neighbours.application->IsRebootRequested();
    const int result = m_switch->ProcessEvent(event, askedReboot);
    PublishDesired();
    return result;
}

// Fills the switch's neighbour set from the registered ones, falling back to the component
// directory. It is repeated because components may appear after an earlier call; an entry stays
// null when neither source has it.
void CMode::RefreshNeighbours() {
    ModeNeighbours& n = m_switch->Neighbours();
    const ModeNeighbours& r = m_registeredNeighbours;
    n.application = Pick(r.application, GetComponent(APPLICATION_COMP));
    n.version = Pick(r.version, GetComponent(VERSION_COMP));
    n.centralProxy = Pick(r.centralProxy, GetComponent(CENTRAL_PROXY_COMP));
    n.servitude = Pick(r.servitude, GetComponent(SERVITUDE_COMP));
    n.ledBoard = Pick(r.ledBoard, GetComponent(LED_COMP));
    n.cash = Pick(r.cash, GetComponent(RORORODUZ_COMP));
    n.frontReader = Pick(r.frontReader, GetComponent(FRONT_READER_COMP));
    n.bankCardReader = Pick(r.bankCardReader, GetComponent(BANKCARD_COMP));
    n.cstDispenser = Pick(r.cstDispenser, GetComponent(CST_DISPENSER_COMP));
    n.msgCom = Pick(r.msgCom, GetComponent(COM_MSG_COMP));
    n.parameters = r.parameters;
    if (!n.parameters) {
        // The parameters component is read through a view of our own.
        auto* parameters = dynamic_cast<IParameters*>(GetComponent(PARAM_COMP));
        // The view is rebuilt only when the component pointer has changed, so the pointer given to
        // the switch stays valid from one refresh to the next. Without a component the view is
        // dropped and the neighbour becomes null.
        if (parameters != m_viewedParameters) {
            m_viewedParameters = parameters;
            m_parametersView = parameters ? std::make_unique<ModeParametersView>(*parameters) : nullptr;
        }
        n.parameters = m_parametersView.get();
    }
    m_financialCounter = dynamic_cast<IFinancialCounter*>(GetComponent(FINANCIAL_COUNTER_COMP));
    ModeSwitchHooks& hooks = m_switch->Hooks();
    hooks.alarms = m_alarmManager;
    // The lambdas hold the manager pointer itself, not this object. With no manager the lock hooks
    // keep their earlier value.
    if (IAlarmManager* manager = m_alarmManager) {
        hooks.lockAlarms = [manager] { manager->lock(); };
        hooks.unlockAlarms = [manager] { manager->unlock(); };
    }
}

EMode CMode::FindDesiredMode() {
    // Looked up again: the start has created the components by now.
    RefreshNeighbours();
    return m_switch->FindDesiredMode();
}

void CMode::SetDesiredMode(EMode mode) {
    m_switch->SetDesiredMode(mode);
    PublishDesired();
}

void CMode::SetCurrentMode(EMode mode) {
    // The switch's SetCurrentMode takes no argument and works from the desired mode, so that
    // member has to be set first. For SetCurrentMode(SHUTDOWN), SHUTDOWN is stored as desired,
    // then made current, then published.
    m_desiredMode = mode;
    m_switch->SetCurrentMode();
    PublishDesired();
}

// Counters change only when the session goes from closed to open or back; replacing one open
// session with another leaves them alone. The value is stored first because UpdateModeCounters
// asks again whether a session is open.
void CMode::SetAgentSession(std::int32_t value) {
    const bool wasOpen = IsAgentSessionOpen();
    m_agentSession.store(value);
    if (wasOpen != IsAgentSessionOpen()) UpdateModeCounters(COUNTERS_SESSION_CHANGED);
}

// Called by the switch through its hook and by SetAgentSession. Without a maintenance counter
// component nothing is counted.
void CMode::UpdateModeCounters(int occasion) {
    IMaintenanceCounter* counters = m_maintenanceCounter;
    if (!counters) return;
    const std::int64_t now = ModeNowSeconds();
    // Whole minutes since the time in seconds stored at this index; the remainder is dropped. With
    // 1000 stored and now at 1190, 190 / 60 gives 3.
    auto minutesSince = [&](int index) {
        std::int64_t since = 0;
        counters->GetValue64(index, since);
        return (now - since) / 60;
    };
    const bool open = IsAgentSessionOpen();
    const bool outOfOrder = m_currentMode.load() == OUT_OF_ORDER;
    switch (occasion) {
        case COUNTERS_ENTERED_OTHER:
            // Leaving for another mode ends an intervention that is still open, so its minutes are
            // added here and not at the session's end.
            if (open) counters->Add64(kOutOfOrderInterventionMinutes, minutesSince(kOutOfOrderInterventionStart), true);
            break;
        case COUNTERS_ENTERED_OUT_OF_SERVICE:
            counters->Add(kOutOfServiceEntries, 1, true);
            break;
        case COUNTERS_ENTERED_OUT_OF_ORDER:
            counters->Add(kOutOfOrderEntries, 1, true);
            // With a session already open the intervention starts now. If the agent comes later,
            // COUNTERS_SESSION_CHANGED sets the start.
            if (outOfOrder && open) counters->SetValue64(kOutOfOrderInterventionStart, now, true);
            break;
        case COUNTERS_ENTERED_SHUTDOWN:
            // Closes the period that COUNTERS_LEFT_INIT opened by storing kOperatingStart.
            counters->Add64(kOperatingMinutes, minutesSince(kOperatingStart), true);
            break;
        case COUNTERS_LEFT_INIT: {
            counters->SetValue64(kOperatingStart, now, false);
            std::int64_t first = 0;
            counters->GetValue64(kFirstStart, first);
            // Zero means never set, so the first start is written once and later starts leave it
            // as it is.
            if (first == 0) counters->SetValue64(kFirstStart, now, true);
            break;
        }
        case COUNTERS_UPDATE_REBOOT:
            counters->Add(kUpdateReboots, 1, true);
            break;
        case COUNTERS_SESSION_CHANGED:
            if (open) counters->Add(kAgentSessions, 1, true);
            // Intervention time counts only while out of order: opening stores the start, closing
            // adds the elapsed minutes. Opened at 1000 s and closed at 1600 s, it adds 10.
            if (outOfOrder) {
                if (open)
                    counters->SetValue64(kOutOfOrderInterventionStart, now, true);
                else
                    counters->Add64(kOutOfOrderInterventionMinutes, minutesSince(kOutOfOrderInterventionStart), true);
            }
            break;
        default:
            break;
    }
}

// The order of the tests is the priority: an agent session hides the mode, IN_SERVICE hides a
// closed station, and a closed station hides OUT_OF_ORDER. The central proxy's pending flag counts
// only when none of these apply.
void CMode::CalcModsta() {
    const std::int32_t session = m_agentSession.load();
    const EMode current = m_currentMode.load();
    IModeCentralProxy* proxy = m_switch->Neighbours().centralProxy;
    std::int32_t modsta = MODSTA_OTHER;
    if (session == agentsession::kMaintenance || session == agentsession::kMaintenanceOther)
        modsta = MODSTA_AGENT_MAINTENANCE;
    else if (session == agentsession::kCashHandling)
        modsta = MODSTA_CASH_HANDLING;
    else if (current == IN_SERVICE)
        modsta = MODSTA_IN_SERVICE;
    else if (m_context.stationState != kStationOpen)
        modsta = MODSTA_STATION_CLOSED;
    else if (current == OUT_OF_ORDER)
        modsta = MODSTA_OUT_OF_ORDER;
    else if (proxy && proxy->GetPendingFlag())
        modsta = MODSTA_CENTRAL_PENDING;
    // A value is produced only when it differs from the last one. It is put in the context before
    // SaveContext, so the saved context holds the value just produced.
    if (modsta != m_context.lastModsta) {
        m_context.lastModsta = modsta;
        m_trace->Printf("CMode::CalcModsta - MODSTA produced", modsta, __FILE__, __LINE__);
        if (proxy) proxy->SetStatusChangeEvent(STATUS_TAG_MODSTA, MakeStatusRecord(STATUS_TAG_MODSTA, modsta));
        SaveContext();
    }
    m_trace->Printf("CMode::CalcModsta - end", 0, __FILE__, __LINE__);
}

// Announces the mode to the dispatcher's subscribers, with MODEMNGR_COMP as source, unlike the
// SELF_COMP events that go to our own queue.
void CMode::BroadcastMode(EMode mode) {
    if (!m_dispatcher) return;
    CKIVEvent event(MODEMNGR_COMP, AUTO_EVENT);
    event.SetStatus(static_cast<std::int16_t>(mode));
    m_dispatcher->OnEvent(event);
}

// HandleEvent calls this after each event, so a software error noted at any time turns into a
// reboot at the next event. INIT is left alone because StartLevel checks the error itself, and
// SHUTDOWN because there is nothing more to ask.
void CMode::ApplySoftwareError() {
    if (m_startedLevel.load() != kLevelCount || m_softwareError.load() == 0) return;
    if (m_currentMode.load() == INIT || m_currentMode.load() == SHUTDOWN) return;
    // The cause and the shutdown type are set before SetDesiredMode, which hands over to the
    // switch and then publishes the cause.
    m_switch->Causes().softwareError = true;
    m_shutdownType.store(REBOOT);
    SetDesiredMode(SHUTDOWN);
}
