#pragma once
// The screens of the machine's identities: the classic first initialisation
// (state 5), the equipment identification (55) and the newer first
// initialisation, its menu (101), the screens of its three values (102 to
// 104) and its confirmation (105). Each change acts only while the agent holds
// its function's right. Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "Appli/src/maintenance/systemcontrol/FirstInitialisation.h"

class IAgentTimer;
class IAutomatonTrace;
class ISystemControlHost;

// The newer screens and the bridge's menu map.
class IIdentityScreens {
public:
    virtual ~IIdentityScreens() = default;
    virtual void ClearMenu() = 0;
    virtual void AddMenuFunction(std::int32_t position, std::int32_t function) = 0;
    // The function of a keyed position; FirstInitialisation::kNone when there is none.
    virtual std::int32_t MenuFunction(int position) = 0;
    // The menu's positions, in order.
    virtual void ShowMenu(const std::vector<std::int32_t>& positions) = 0;
    // A value's screen: the current value and the keyed one (kNone: none keyed yet).
    virtual void ShowValue(FirstInitialisation::Field field, std::int32_t current, std::int32_t keyed) = 0;
    // The error screen of a function.
    virtual void ShowError(int function) = 0;
    // The classic form: the equipment number's text, the current port and the bounds of a new one.
    virtual void SendClassicForm(const std::string& equipment, std::int32_t port,
                                 FirstInitialisation::PortBounds bounds) = 0;
};

struct IdentityScreenPorts {
    FirstInitPorts identities;
    FirstInitialisation::PortBounds bounds;
    IIdentityScreens* screens = nullptr;
    ISystemControlHost* host = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class IdentityScreens {
public:
    explicit IdentityScreens(const IdentityScreenPorts& ports)
        : m_ports(ports), m_firstInit(ports.identities, ports.bounds) {}

    // The states whose screen events the identities' screens answer.
    static std::span<const ScreenRoute<IdentityScreens>> ScreenRoutes();

    // The classic screen's entry (5), and its answers and those of the equipment identification (55).
    void BeginClassic();
    MaintenanceStep OnClassicScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnIdentificationScreen(const MMIScreenEvent& screen);

    // The newer screens' entries: the menu, a value's screen, the confirmation.
    void BeginMenu();
    void BeginValue(FirstInitialisation::Field field);
    MaintenanceStep Confirm();
    // An answer on the menu (state 101) or on a value's screen (102 to 104), by `screen.state`.
    MaintenanceStep OnNewScreen(const MMIScreenEvent& screen);

    // The newer menu's positions.
    const std::vector<std::int32_t>& Menu() const { return m_menu; }

private:
    bool Granted(int function, const char* what);
    void ShowManagementMenu();
    void RelaunchTimer(int function);
    void Line(int level, const std::string& text) const;

    const IdentityScreenPorts m_ports;
    FirstInitialisation m_firstInit;
    std::vector<std::int32_t> m_menu;
};
