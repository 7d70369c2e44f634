#pragma once
// The dispensers' smaller screens: the card and ticket containers put in
// (states 28 and 29) and put into service, the token module put back (76), and
// the token dispenser's bin (84) and the card receiver's trash (97) counters
// reset. The automaton's state is the host's. Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/containers/ContainerMovements.h"
#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;

// What these screens show besides the container screens' calls.
class IDispenserScreensView : public IContainerScreens {
public:
    virtual void ShowModuleReinsertion() = 0;
};

// The dispensers, the bridge and the card receiver as these screens drive them.
class IDispenserScreenDevices {
public:
    virtual ~IDispenserScreenDevices() = default;
    // Fills a card container; false when the card dispenser refused, true without it.
    [[nodiscard]] virtual bool FillCardContainer(std::int32_t serial, std::int32_t value, std::int32_t quantity,
                                                 std::int32_t hopper) = 0;
    virtual bool TicketDispenserPresent() = 0;
    // Fills the ticket container; false when the dispenser refused or is missing.
    [[nodiscard]] virtual bool FillTicketContainer(std::int32_t quantity) = 0;
    // The token module put back: the bridge's message 110.
    virtual void NotifyReinsertion() = 0;
    // False when the token dispenser refused, true without it.
    [[nodiscard]] virtual bool ReplaceTokenDispenser() = 0;
    virtual void ResetRetainedCounters() = 0;
    virtual void ResetCardTrash() = 0;
};

// None null but the trace.
struct DispenserScreensPorts {
    IDispenserScreensView* screens = nullptr;
    IDispenserScreenDevices* devices = nullptr;
    IContainerCounters* counters = nullptr;
    IContainerHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class DispenserScreens {
public:
    static constexpr int kReinsertionFunction = 83;
    static constexpr int kResetBinFunction = 91;
    static constexpr int kResetTrashFunction = 96;

    explicit DispenserScreens(const DispenserScreensPorts& ports) : m_ports(ports) {}

    // The states of its screens and their handlers.
    static std::span<const ScreenRoute<DispenserScreens>> ScreenRoutes();

    // The entries of states 76, 84 and 97.
    void BeginModuleReinsertion();
    void BeginResetBin();
    void BeginResetTrash();

    // The agent's answers, one for each state.
    MaintenanceStep OnCardInsertionScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnTicketInsertionScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnModuleReinsertionScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnResetBinScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnResetTrashScreen(const MMIScreenEvent& screen);

    // A card or ticket dispenser's event in states 28 and 29: its put into service of the container.
    ContainerOutcome OnDispenserEvent(std::int16_t userType, bool success);

private:
    MaintenanceStep ToMenu();
    void Trace(int level, const std::string& text) const;

    const DispenserScreensPorts m_ports;
};
