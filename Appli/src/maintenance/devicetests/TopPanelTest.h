#pragma once
// The top panel test (state 41): its entry asks the test screen, the agent
// lights or switches off the panel's eight indicators and its picto, and the
// test left (by the agent or by its time-out) stops them and shows the
// machine's mode again. Runs on the application's thread.
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;
class IDeviceTestsHost;
class IDeviceTestsScreens;

// The servitude's top panel.
class ITopPanelSignals {
public:
    virtual ~ITopPanelSignals() = default;
    // Indicator `indicator` lit with its sound, or stopped; true when done.
    [[nodiscard]] virtual bool StartIndicator(int indicator) = 0;
    [[nodiscard]] virtual bool StopIndicator(int indicator) = 0;
    // The panel's picto lit or switched off; true when done or without a picto.
    [[nodiscard]] virtual bool SetPicto(bool on) = 0;
    // The indicators show mode `mode`; true when done.
    [[nodiscard]] virtual bool UseMode(int mode) = 0;
    // The machine's current mode; 0 when unknown.
    virtual int CurrentMode() = 0;
};

struct TopPanelTestPorts {
    IDeviceTestsScreens* screens = nullptr;
    // Null without the servitude: nothing is switched.
    ITopPanelSignals* signals = nullptr;
    IDeviceTestsHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class TopPanelTest {
public:
    static constexpr int kFunction = 41;
    static constexpr int kIndicators = 8;

    explicit TopPanelTest(const TopPanelTestPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<TopPanelTest>> ScreenRoutes();

    // The entry: the test screen asked and the agent's timer armed.
    void Begin();
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);
    // The test's time-out: the indicators stopped and the mode shown again.
    void StopSignals();

private:
    void Switch(bool on);
    void ShowMode(int level, const char* failure);
    void Trace(int level, const std::string& text) const;

    const TopPanelTestPorts m_ports;
};
