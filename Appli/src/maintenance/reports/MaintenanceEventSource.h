#pragma once
// What the equipment event reports read in the program: the application's
// agent profile, the mode manager's station, service provider and session,
// the agent card of the current fare-ticket slot and the maintenance
// counters.
#include <memory>

#include "Appli/src/maintenance/reports/EquipmentEventReports.h"

class IMaintenanceApplication;
class ICentralProxyKIV;
class IMaintenanceCounter;

class CMaintenanceEventSource : public IEquipmentEventSource {
public:
    // Either may be null: then the agent, or the counters, read 0.
    CMaintenanceEventSource(const IMaintenanceApplication* application, const IMaintenanceCounter* counters)
        : m_application(application), m_counters(counters) {}
    std::int32_t AgentId() override;
    std::int32_t AgentType() override;
    bool IsAgentSessionOpen() override;
    std::int32_t StationId() override;
    std::int32_t ServiceProviderId() override;
    std::array<std::uint32_t, 2> AgentCard() override;
    std::int32_t Counter(int counter) override;

private:
    const IMaintenanceApplication* m_application;
    const IMaintenanceCounter* m_counters;
};
