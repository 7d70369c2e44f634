#pragma once
// The servitude events' ports on the rest of the maintenance automaton: the
// cash service's alarm auto-reset, the bridge's hopper housekeeping, the test
// screens, the state, the agent's timer and the end of the transaction, read
// from what the activation found.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/ServitudeEvents.h"

class CMaintenanceAutomaton::ServitudeLinks final : public IServitudeDoorSides, public IServitudeHost {
public:
    explicit ServitudeLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    bool HasCash() override;
    void ResetAutoReset(bool on) override;
    bool HasBridge() override;
    void HopperHousekeeping() override;

    int State() override;
    void RelaunchAgentTimer(int function) override;
    void ShowError(int function) override;
    bool ShowIntrusion(const std::array<std::uint8_t, 12>& doors) override;
    void ShowTemperature(std::int32_t value) override;
    void ShowDioSensors(const std::array<std::uint8_t, 8>& sensors) override;
    int TerminateAgentTransaction() override;
    int ShowPeripheralTest() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
