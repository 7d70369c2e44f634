#pragma once
// What the agent's device work keeps between events during an intervention:
// whether a device command runs (the flag the result screens clear), whether
// the agent opened the token actions, and the token dumps and test's shared
// fields. Runs on the application's thread.
#include <cstdint>

#include "Appli/src/maintenance/devices/MaintenanceDeviceState.h"

// Set while a device command runs; the command's result screen clears it.
class IDeviceCommandFlag {
public:
    virtual ~IDeviceCommandFlag() = default;
    [[nodiscard]] virtual bool CommandRunning() const = 0;
    virtual void SetCommandRunning(bool running) = 0;
};

// The agent opened the token actions in this intervention.
class ITokenActionsFlag {
public:
    virtual ~ITokenActionsFlag() = default;
    [[nodiscard]] virtual bool InTokenActions() const = 0;
    virtual void SetInTokenActions(bool opened) = 0;
};

class DeviceSession final : public IDeviceCommandFlag, public ITokenActionsFlag {
public:
    bool CommandRunning() const override { return m_state.commandInProgress != 0; }
    void SetCommandRunning(bool running) override { m_state.commandInProgress = running ? 1 : 0; }
    // The byte a result screen is handed to clear as the command ends.
    std::uint8_t* CommandFlag() { return &m_state.commandInProgress; }

    bool InTokenActions() const override { return m_state.inTdActionMenu; }
    void SetInTokenActions(bool opened) override { m_state.inTdActionMenu = opened; }

    // The token dumps' lines and the token test's outlet, read and written by their screens.
    MaintenanceDeviceState& Shared() { return m_state; }

private:
    MaintenanceDeviceState m_state;
};
