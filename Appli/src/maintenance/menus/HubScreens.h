#pragma once
// The small answers of the hub's screens: the cash management menu (the
// recyclers' replenishment, the coin drum's dump, escape back to the
// machine's management), the end of intervention and the timed-out
// peripheral test. Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;

// The bridge's menu map and its event queue.
class IHubScreens {
public:
    virtual ~IHubScreens() = default;
    // The function of a keyed position; -1 when there is none or no screens.
    virtual std::int32_t MenuFunction(int position) = 0;
    // Posts a screen event back to the automaton; nothing without screens.
    virtual void Post(std::int16_t code) = 0;
};

// The classic menus the hub's screens open.
class IHubMenus {
public:
    virtual ~IHubMenus() = default;
    virtual void ShowKivManagement() = 0;
    virtual void ShowTestPeripheral() = 0;
};

struct HubScreenPorts {
    IHubScreens* screens = nullptr;
    IHubMenus* menus = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class HubScreens {
public:
    explicit HubScreens(const HubScreenPorts& ports) : m_ports(ports) {}

    // The states whose screen events the unit answers, and the handler of each.
    static std::span<const ScreenRoute<HubScreens>> ScreenRoutes();

    MaintenanceStep OnCashManagement(const MMIScreenEvent& screen);
    MaintenanceStep OnEndOfIntervention(const MMIScreenEvent& screen);
    MaintenanceStep OnTimedOutPeripheralTest(const MMIScreenEvent& screen);

private:
    void Line(int level, const std::string& text) const;

    const HubScreenPorts m_ports;
};
