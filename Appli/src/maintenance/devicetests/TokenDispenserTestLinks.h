#pragma once
// The token-dispenser test's ports on the rest of the maintenance automaton:
// the test commands and menu, the token dispenser and the counters resolved at
// activation, its state, timers and device-test flag.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"

class CMaintenanceAutomaton::TokenDispenserTestLinks final : public ITokenTestScreens,
                                                             public ITokenTestDispenser,
                                                             public ITokenTestCounters,
                                                             public ITokenTestHost {
public:
    explicit TokenDispenserTestLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendTestCommand(std::int32_t command, std::int32_t status,
                         std::initializer_list<std::int32_t> values) override;
    void ShowTestMenu() override;

    int TestDispenser(const DispenserTestRequest& request) override;
    int RwIsCardPresent() override;
    bool IsCardPrepared() override;
    int TrashCard() override;

    bool Read(int index, std::int32_t& value) override;
    void Add(int index, std::int32_t delta) override;

    void Settle(int state) override;
    void RelaunchAgentTimer() override;
    void DisarmAgentTimer() override;
    bool DeviceTestRunning() override;
    void SetDeviceTestRunning(bool running) override;
    void SetEjectMode(std::int32_t destination) override;
    void MarkOperationFailed() override;
    int EmptyThreshold() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
