/*
 * Looks up each value afresh in the application, the mode access or the counters, and gives 0 or
 * false when the one it needs is missing, so a report can be built with any of them absent.
 */
#include "Appli/src/maintenance/reports/MaintenanceEventSource.h"

#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"

std::int32_t CMaintenanceEventSource::AgentId() {
    return m_application != nullptr ? m_application->GetAgentProfile().agentId : 0;
}

std::int32_t CMaintenanceEventSource::AgentType() {
    return m_application != nullptr ? m_application->GetAgentProfile().agentType : 0;
}

bool CMaintenanceEventSource::IsAgentSessionOpen() {
    const IModeAccess* const mode = GetModeAccess();
    return mode != nullptr && mode->IsAgentSessionOpen();
}

std::int32_t CMaintenanceEventSource::StationId() {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr ? mode->GetStationId() : 0;
}

std::int32_t CMaintenanceEventSource::ServiceProviderId() {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr ? mode->GetServiceProviderID() : 0;
}

std::array<std::uint32_t, 2> CMaintenanceEventSource::AgentCard() {
    if (m_application == nullptr) return {0, 0};
    return m_application->CurrentCardSerial();
}

std::int32_t CMaintenanceEventSource::Counter(int counter) {
    std::int32_t value = 0;
    // GetValue answers 0 on success; on failure its output is ignored and 0 is returned, which
    // callers cannot tell from a counter at 0.
    if (m_counters == nullptr || m_counters->GetValue(counter, value) != 0) return 0;
    return value;
}
