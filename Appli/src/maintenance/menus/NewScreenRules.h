#pragma once
// The common rules of the newer screens: the state's own trace line, the
// keyed text read into the state's buffer and traced as the state does, and
// the escape to the state's parent (held while a command runs on the screens
// that wait for it). The screens that follow only these rules are answered
// here: the device status screens, the screens any event leaves, the command
// screens whose escape waits and the check of the modules not in position.
// Runs on the application's thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
class IDeviceCommandFlag;

// What the rules ask of the rest of the automaton.
class INewScreenHost {
public:
    virtual ~INewScreenHost() = default;
    // Where the screens that go back to their opener return.
    virtual int ReturnState() = 0;
    // The bank-note reader initialised; false without the cash service.
    virtual bool InitialiseBanknoteReader() = 0;
    // True when the alarm manager has the alarm set; false without it.
    virtual bool AlarmSet(std::int16_t component, std::int16_t alarm) = 0;
};

struct NewScreenPorts {
    const IDeviceCommandFlag* commands = nullptr;
    INewScreenHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class NewScreenRules {
public:
    explicit NewScreenRules(const NewScreenPorts& ports) : m_ports(ports) {}

    // The states answered by the rules alone.
    static std::span<const ScreenRoute<NewScreenRules>> ScreenRoutes();

    // Writes the state's line when the state has one.
    void StateLine(int state) const;
    std::string KeyedText(const CKIVEvent& event, int state) const;
    // Escape from the state, `code` the escape's user type for the trace.
    MaintenanceStep Escape(int state, std::int16_t code) const;

    MaintenanceStep OnDeviceStatusScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnLeaveOnAnyEvent(const MMIScreenEvent& screen);
    MaintenanceStep OnCommandScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    // The modules' check before the leave: the fourteen flags of the modules not in their place.
    std::array<std::uint8_t, 14> ModulesNotInPosition() const;
    // 1 ends the intervention, 2 goes back to the peripheral states.
    MaintenanceStep OnCheckNotInPositionScreen(const CKIVEvent& event, const MMIScreenEvent& screen);

private:
    void Line(int level, const std::string& text) const;

    const NewScreenPorts m_ports;
};
