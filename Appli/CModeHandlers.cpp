// The mode manager's handlers of status, automatic, return, alarm and timer
// events, and the choice of the operating mode. The central-system, alarm,
// business-day and operating-mode work is added here as those parts come.
#include "Appli/CMode.h"

#include "kivtools/CTrace.h"

void CMode::OnStatus(CKIVEvent& event) {
    m_trace->Printf("CMode::OnStatus", event.GetSource(), __FILE__, __LINE__);
}

void CMode::OnAutoEvent(CKIVEvent& event) {
    m_trace->Printf("CMode::OnAutoEvent", event.GetSource(), __FILE__, __LINE__);
}

void CMode::OnReturnEvent(CKIVEvent& event) {
    m_trace->Printf("CMode::OnReturnEvent", event.GetSource(), __FILE__, __LINE__);
}

void CMode::OnAlarm(CKIVEvent& event) {
    m_trace->Printf("CMode::OnAlarm", event.GetSource(), __FILE__, __LINE__);
}

void CMode::OnTimer(CKIVEvent& event) {
    switch (event.GetUserType()) {
        case TIMER_LIFE_WATCH:
            if (m_startedLevel.load() == kLevelCount) WatchThreadedComponents();
            break;
        default:
            m_trace->Printf("CMode::OnTimer", event.GetUserType(), __FILE__, __LINE__);
            break;
    }
}

EMode CMode::FindDesiredMode() {
    // No cause for another mode is known yet: no alarm rule, no session, no standalone limit.
    return IN_SERVICE;
}

void CMode::SetDesiredMode(EMode mode) {
    m_desiredMode = mode;
    // Without a version manager nor an application to confirm the switch, it is immediate.
    SetCurrentMode(mode);
}

void CMode::SetCurrentMode(EMode mode) { m_currentMode.store(mode); }

void CMode::ApplySoftwareError() {
    if (m_startedLevel.load() != kLevelCount || m_softwareError.load() == 0) return;
    if (m_currentMode.load() == INIT || m_currentMode.load() == SHUTDOWN) return;
    m_shutdownType.store(REBOOT);
    SetDesiredMode(SHUTDOWN);
}
