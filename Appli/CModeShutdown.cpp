// The mode manager's shutdown: requests from other threads, the wait for the
// equipment, the stop of the levels and the final action.
#include "Appli/CMode.h"

#include <algorithm>
#include <ctime>

#include "Appli/CModeSwitch.h"
#include "Appli/CSpawnerRegistry.h"
#include "Appli/ModeAlarms.h"
#include "Appli/ModeClock.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Registry.h"
#include "platform/SystemControl.h"

namespace {

constexpr const char* kWinlogonKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

}  // namespace

bool CMode::HandlerRoutine(int controlType) {
    if (m_finalAction.load()) return true;
    m_trace->Warning("CMode::HandlerRoutine - SYSTEM REBOOT IN PROGRESS", controlType, __FILE__, __LINE__);
    if (controlType < 0 || controlType > 2) return false;
    platform::RecursiveGuard guard(m_lock);
    m_shutdownType.store(REBOOT);
    // Once every level has started, no start walk is left to pick the request up,
    // even while the first mode is still being chosen.
    if (m_currentMode.load() != INIT || m_startedLevel.load() == kLevelCount) {
        SetCurrentMode(SHUTDOWN);
        Post(QUIT_EVENT);
    } else {
        // Resumes the start walk, which stops once the servitude is started.
        Post(START_EVENT);
    }
    return true;
}

void CMode::PostReboot() {
    // Called from the application's handlers: never waits for the mode manager's lock.
    if (CMode* mode = Existing()) mode->RequestShutdown(REBOOT);
}

void CMode::PostShutdown(EShutdownType type) { RequestShutdown(type); }

void CMode::RequestShutdown(EShutdownType type) {
    // The type first, so that whoever sees SHUTDOWN sees the final action too.
    // The mode changes on the main thread, in turn with the events before it.
    m_shutdownType.store(type);
    CKIVEvent request(SELF_COMP, QUIT_EVENT);
    request.SetUserType(kShutdownRequest);
    OnEvent(request);
}

void CMode::SignalSoftwareError(EComponentId id) {
    if (CMode* mode = Existing()) mode->OnSoftwareError(id);
}

void CMode::OnSoftwareError(EComponentId id) {
    int reboot = 1;
    if (id != TT_COMP) CIniFile("Mode").GetIntKey("Mode Component", "RebootOnSoftwareError", reboot, 1);
    if (reboot == 0) {
        m_trace->Warning(
            "CMode::SignalSoftwareError - Software error inhibited by the rebootOnSoftwareError key in file mode.ini - "
            "NO REBOOT",
            id, __FILE__, __LINE__);
    } else if (m_spawner->SoftwareChanged() != 0 || id == TT_COMP) {
        m_trace->Warning("CMode::SignalSoftwareError - Software error detected - PROCESSING REBOOT !!!", id, __FILE__,
                         __LINE__);
        m_softwareError.store(1);
        m_spawner->RestoreOldSpawner();
        Post(m_startedLevel.load() == kLevelCount ? QUIT_EVENT : START_EVENT);
    } else {
        m_trace->Warning("CMode::SignalSoftwareError - Software error ignored - NO REBOOT", id, __FILE__, __LINE__);
    }
    TraceComponentName(id);
}

bool CMode::IsShutdownRequested() {
    if (!m_alarmManager) return false;
    return AlarmValue(ALARM_COMP, modealarm::kSyntheticShutdownRequest) != 0 || m_shutdownType.load() != SHUTDOWN_NONE;
}

bool CMode::IsEquipmentReady() {
    return !m_alarmManager || AlarmValue(APPLICATION_COMP, modealarm::kOperationBeforeShutdown) == 0;
}

void CMode::PrepareForShutdown() {
    IModeServitude* servitude = m_registeredNeighbours.servitude;
    if (!servitude) servitude = dynamic_cast<IModeServitude*>(GetComponent(SERVITUDE_COMP));
    if (servitude) (void)servitude->IndicUseMode(m_currentMode.load());  // the shutdown goes on either way
    m_trace->Warning("MainLoop - Procrdure before shutdown in progress...", 0, __FILE__, __LINE__);
    const auto delayMs = static_cast<std::uint32_t>(m_options.prepareForShutdownDelay.count());
    m_timers[TIMER_PREPARE_SHUTDOWN]->Arm(delayMs == 0 ? 1 : delayMs, false);
    m_readyToShutdown = IsEquipmentReady();
    if (m_readyToShutdown) m_trace->Info("Equipment is ready to shutdown", 0, __FILE__, __LINE__);
    CKIVEvent event;
    while (!m_readyToShutdown) {
        if (!m_queue.Pop(event)) continue;
        platform::RecursiveGuard guard(m_lock);
        if (event.GetType() == TIMER_EVENT) {
            if (event.GetUserType() == TIMER_PREPARE_SHUTDOWN) {
                m_trace->Error("Operation required before shutdown timed out - FORCING SHUTDOWN NOW !!!", 0, __FILE__,
                               __LINE__);
                m_readyToShutdown = true;
            }
        } else {
            m_readyToShutdown = IsEquipmentReady();
        }
    }
    m_timers[TIMER_PREPARE_SHUTDOWN]->Disarm();
}

void CMode::ShutdownSequence() {
    PrepareForShutdown();
    if (m_alarmManager) m_alarmManager->SignalAlarm(MODEMNGR_COMP, modealarm::kShutdownInProgress, 1);
    // Closing the log files for the shutdown comes with the central proxy.
    TraceBanner(CTrace::kWarning, "*     SYSTEM REBOOT IN PROGRESS           *");
    // The context is written and saved under our lock, as the console's requests save it too.
    if (!m_standalone) {
        platform::RecursiveGuard guard(m_lock);
        m_context.standaloneStartTime = static_cast<std::int32_t>(ModeNowSeconds());
        SaveContext();
    }
    m_timers[TIMER_LIFE_WATCH]->Disarm();
    m_spawner->SetSpawnerCommand(m_softwareError.load() != 0, static_cast<std::uint32_t>(AlarmValue(
                                                                  VERSION_COMP, modealarm::kNewSoftwareInstalled)));
    {
        platform::RecursiveGuard guard(m_lock);
        if (m_context.keptMode == SHUTDOWN) {
            m_context.keptMode = IN_SERVICE;
            SaveContext();
        }
    }
    if (IModeApplication* application = m_switch->Neighbours().application;
        application && application->IsDebugStopRequested()) {
        m_shutdownType.store(STOP);
        m_trace->Info("For debugging Set m_shutdownType to STOP", 0, __FILE__, __LINE__);
    }
    // From the last level started down to the dispatcher's; a start cut short
    // has components running in the level under way too.
    for (int level = std::min(m_startedLevel.load(), kLevelCount - 1); level >= 0; --level) {
        StopLevel(level);
        m_startedLevel.store(level);
    }
    m_inMainLoop = false;
    // No process privilege is needed to ask the platform for the final action.
    FinalAction();
}

void CMode::StopLevel(int level) {
    for (auto& [id, descriptor] : m_levels[level]) {
        if (!descriptor.instance) continue;
        m_trace->Printf("CMode::StopLevel - Stopping component", id, __FILE__, __LINE__);
        descriptor.instance->Stop();
    }
    m_trace->Printf("CMode::StopLevel end", level, __FILE__, __LINE__);
}

void CMode::FinalAction() {
    m_finalAction.store(true);
    switch (m_shutdownType.load()) {
        case OS_ACCESS:
            m_trace->Info(
                "CMode::MainLoop: Application terminated by agent OS_ACCESS request. Set Regsitry setting and logout "
                "current windows session.",
                0, __FILE__, __LINE__);
            if (platform::registry::KeyExists(kWinlogonKey) &&
                platform::registry::SetString(kWinlogonKey, "Shell", "explorer.exe")) {
                platform::registry::SetString(kWinlogonKey, "AltDefaultUserName", "supervisor");
            }
            platform::RequestLogOff();
            break;
        case REBOOT:
            platform::RequestReboot(m_options.finalActionDelaySeconds);
            break;
        case STOP:
            platform::RequestPowerOff(m_options.finalActionDelaySeconds);
            break;
        case SHUTDOWN_NONE:
            break;
    }
    m_trace->Info("CMode::MainLoop end", 0, __FILE__, __LINE__);
}
