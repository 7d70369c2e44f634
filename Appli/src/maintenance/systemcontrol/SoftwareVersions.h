#pragma once
// The software versions' screen (state 33): its entry asks the version store
// and sends the list's command naming a fresh file; a name that does not fit
// the command opens the operation data menu instead. On the screen the
// management key goes back to its menu, a change of language shows the list
// again and a button relaunches the agent's timer. Runs on the application's
// thread.
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAgentTimer;
class IAutomatonTrace;
class IMaintenanceVersions;

class ISoftwareVersionScreens {
public:
    virtual ~ISoftwareVersionScreens() = default;
    // A fresh name of the file the list travels in.
    virtual std::string TemporaryName() = 0;
    // The list's command can carry the name.
    [[nodiscard]] virtual bool NameFits(const std::string& file) = 0;
    virtual void SendVersionList(const std::string& file) = 0;
    virtual void ShowOperationDataMenu() = 0;
    virtual void ShowManagementMenu() = 0;
};

// Versions null without a version store; trace may be null.
struct SoftwareVersionPorts {
    ISoftwareVersionScreens* screens = nullptr;
    IMaintenanceVersions* versions = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class SoftwareVersions {
public:
    static constexpr int kVersionsFunction = 77;

    explicit SoftwareVersions(const SoftwareVersionPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<SoftwareVersions>> ScreenRoutes();

    // The entry: stays on the list, or goes to the menu when its command could not name the file.
    MaintenanceStep Begin();
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);

private:
    void Line(int level, const std::string& text) const;

    const SoftwareVersionPorts m_ports;
};
