/*
 * Adapts the automaton to the three ports the acceptance test calls, so one object serves as its
 * screens, its alarms and its host. The calls go to the automaton or to the device test screens,
 * and no state is kept here: the state read and moved is the automaton's own.
 */
#pragma once
// The acceptance tests' ports on the rest of the maintenance automaton: the test
// screens, the cash service's alarms, its state and timers.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/AcceptanceTest.h"

class IDeviceTestScreens;

class CMaintenanceAutomaton::AcceptanceTestLinks final : public IAcceptanceTestScreens,
                                                         public IAcceptanceTestAlarms,
                                                         public IAcceptanceTestHost {
public:
    AcceptanceTestLinks(CMaintenanceAutomaton& automaton, IDeviceTestScreens* testScreens)
        : m_automaton(automaton), m_testScreens(testScreens) {}

    void SendWait(int function) override;
    void SendCoinAcceptorOpen() override;
    void SendInserted(int function, int amount, bool noteTest) override;
    void ShowCoinTest(int step, int coins10, int coins5) override;
    void ShowNoteTest(int step, int amount) override;
    void ShowAcceptorOpened(int function, int kind) override;
    void ShowError(int function) override;
    void ShowTestMenu() override;

    void Signal(std::int16_t alarm, std::int16_t value) override;

    int State() override;
    void Enter(int state) override;
    void Settle(int state) override;
    void RelaunchAgentTimer(int function) override;
    void AfterPause(std::chrono::milliseconds pause, std::function<void()> then) override;
    bool OperationFailed() override;

private:
    // A reference, so the automaton must outlive this object, which it creates itself in
    // MakeAcceptanceTest.
    CMaintenanceAutomaton& m_automaton;
    // May be null: the coin and note displays are then skipped, while the sends through the
    // automaton still go out.
    IDeviceTestScreens* const m_testScreens;
};
