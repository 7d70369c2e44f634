#pragma once
// The bank-note status's ports on the rest of the maintenance automaton: its
// screens, the cash service's alarms, the machine's language, the state and timers.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/BnaStatus.h"

class CMaintenanceAutomaton::BnaStatusLinks final : public IBnaStatusScreens, public IBnaStatusHost {
public:
    explicit BnaStatusLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ShowWait() override;
    void ShowStatus(int mode, const std::string& errorLine, const BnaStatusValues* values) override;
    void ShowTestMenu() override;

    void Enter(int state) override;
    void Settle(int state) override;
    void SetDeviceTestRunning(bool running) override;
    void RelaunchAgentTimer(int function) override;
    bool AlarmActive(std::int16_t component, std::int16_t alarm) override;
    std::int32_t Language() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
