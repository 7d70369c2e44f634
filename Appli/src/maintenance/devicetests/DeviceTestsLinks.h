#pragma once
// The device tests' ports on the rest of the maintenance automaton: the test
// commands, grid and menu, the servitude's indicators, the cash elements, the
// alarms and counters resolved at activation, its state and timers, and the
// servitude's top panel.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"

class CMaintenanceAutomaton::DeviceTestsLinks final : public IDeviceTestsScreens,
                                                      public ILightTestIndicators,
                                                      public IPeripheralTestSources,
                                                      public IDeviceTestsHost,
                                                      public ITopPanelSignals {
public:
    explicit DeviceTestsLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void SendTestCommand(std::int32_t command, int function, std::int32_t status,
                         std::initializer_list<std::int32_t> values) override;
    void SendGrid(const MMIMaintGridMsg& grid) override;
    void ShowTestMenu() override;

    int StartSignal(std::int32_t id, std::int32_t state) override;

    bool ReadElementState(ElementWords& words) override;
    bool AlarmActive(std::int16_t component, std::int16_t alarm) override;
    std::uint32_t Counter(int index) override;
    bool HasTokenDispenser() override;

    void Settle(int state) override;
    void RelaunchAgentTimer(int function) override;
    const std::uint8_t* UnavailabilityFlags() override;

    bool StartIndicator(int indicator) override;
    bool StopIndicator(int indicator) override;
    bool SetPicto(bool on) override;
    bool UseMode(int mode) override;
    int CurrentMode() override;

private:
    CMaintenanceAutomaton& m_automaton;
};
