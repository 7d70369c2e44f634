#pragma once
// What the equipment event reports read in the program: the application's
// agent profile, the mode manager's station, service provider and session,
// the agent card of the current fare-ticket slot and the maintenance
// counters; and the maintenance bridge that sends those reports until the
// machine's own bridge takes them over.
#include <memory>

#include "Appli/src/EquipmentEventReports.h"
#include "Appli/src/IMaintenanceBridge.h"

class CApplication;
class ICentralProxyKIV;
class IMaintenanceCounter;

class CMaintenanceEventSource : public IEquipmentEventSource {
public:
    // Either may be null: then the agent, or the counters, read 0.
    CMaintenanceEventSource(const CApplication* application, const IMaintenanceCounter* counters)
        : m_application(application), m_counters(counters) {}
    std::int32_t AgentId() override;
    std::int32_t AgentType() override;
    bool IsAgentSessionOpen() override;
    std::int32_t StationId() override;
    std::int32_t ServiceProviderId() override;
    std::array<std::uint32_t, 2> AgentCard() override;
    std::int32_t Counter(int counter) override;

private:
    const CApplication* m_application;
    const IMaintenanceCounter* m_counters;
};

// The default bridge with the logon and the token-container and coin-store reports sent.
class CReportingMaintenanceBridge : public CNullMaintenanceBridge {
public:
    CReportingMaintenanceBridge(const MaintenanceBridgeLinks& links, const CApplication* application,
                                ICentralProxyKIV* proxy, const IMaintenanceCounter* counters);
    int TreatLogon() override { return m_reports.TreatLogon(); }
    int ReportTokenContainerInsertion(std::uint16_t containerId, std::uint16_t counter, int& reference) override {
        return m_reports.ReportTokenContainerInsertion(containerId, counter, reference);
    }
    int SendTokenContainerMessage109(std::uint16_t containerId, std::uint16_t counter) override {
        return m_reports.SendTokenContainerMessage109(containerId, counter);
    }
    int ReportTokenContainerExtraction(const CKIVEvent& containerEvent, int& reference) override {
        return m_reports.ReportTokenContainerExtraction(containerEvent, reference);
    }
    int SendTokenContainerData(const CKIVEvent& containerEvent) override {
        return m_reports.SendTokenContainerData(containerEvent);
    }
    int ReportTokenEvent(int hopper, int dumped, int& reference) override {
        return m_reports.ReportTokenEvent(hopper, dumped, reference);
    }
    int SendTokenContainerMessage107(int hopper, int dumped) override {
        return m_reports.SendTokenContainerMessage107(hopper, dumped);
    }
    int ReportEvent111(int recycler, std::int32_t dumped) override {
        return m_reports.ReportEvent111(recycler, dumped);
    }
    CEquipmentEventReports& Reports() { return m_reports; }

private:
    CMaintenanceEventSource m_source;
    CProcessEventHistory m_history;
    CEquipmentEventReports m_reports;
};
