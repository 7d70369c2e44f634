#pragma once
// The container units' ports on the rest of the maintenance automaton: the
// screens, the counters and alarms, the dispensers, the bridge's container
// bookings, the token receipts, the state and the agent's timer.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/containers/ContainerStock.h"

class CMaintenanceAutomaton::ContainerLinks final : public IContainerScreens,
                                                    public IContainerCounters,
                                                    public IContainerAlarms,
                                                    public ITokenContainerReports,
                                                    public ITokenReceipts,
                                                    public IContainerHost,
                                                    public IStockDispensers {
public:
    explicit ContainerLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override;
    void ShowManagementMenu() override;

    std::int32_t Value(int index) override;
    void Set(int index, std::int32_t value) override;
    void Add(int index, std::int32_t delta) override;

    bool Raised(std::int16_t component, std::int16_t alarm) override;

    std::optional<int> ReportExtraction(const CKIVEvent& extraction) override;
    std::optional<int> ReportInsertion(std::uint16_t containerId, std::uint16_t quantity) override;

    bool Enabled() override;
    void PrintExtraction(const TokenExtractValues& values) override;
    void PrintInsertion(const TokenInsertValues& values) override;

    int State() override;
    void Enter(int state) override;
    void RelaunchAgentTimer(int function) override;

    void SetTokenHopperContent(bool secondHopper, std::int32_t serial, std::int32_t quantity) override;
    void FillCardHopper(std::int32_t serial, std::int32_t value, std::int32_t quantity, std::int32_t hopper) override;

private:
    void Print(std::unique_ptr<IAction> action);

    CMaintenanceAutomaton& m_automaton;
};
