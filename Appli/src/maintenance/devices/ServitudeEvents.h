#pragma once
// The servitude's events during an intervention: a door opened or closed sets
// the cash service's alarm auto-reset (and an opening runs the bridge's hopper
// housekeeping; a closing ends a degraded identification), and the state the
// agent is in takes its own part: the intrusion test's doors screen, the
// temperature test's value, the top panel test's switching, the end of the
// intervention once the door is completely closed, the peripheral test's grid
// and the sensor test's screen. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <string>

#include "Appli/src/maintenance/MaintenanceStep.h"

class CKIVEvent;
class IAutomatonTrace;

// The door's sides: the cash service's alarm auto-reset and the bridge's hopper housekeeping.
class IServitudeDoorSides {
public:
    virtual ~IServitudeDoorSides() = default;
    // False without the cash service, resp. the maintenance bridge.
    [[nodiscard]] virtual bool HasCash() = 0;
    virtual void ResetAutoReset(bool on) = 0;
    [[nodiscard]] virtual bool HasBridge() = 0;
    virtual void HopperHousekeeping() = 0;
};

// The screens of the tests the servitude answers, and the rest of the automaton.
class IServitudeHost {
public:
    virtual ~IServitudeHost() = default;
    virtual int State() = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    // The error screen of a test function.
    virtual void ShowError(int function) = 0;
    // The doors' screen of the intrusion test, sent; false when it cannot be made (nothing is sent).
    [[nodiscard]] virtual bool ShowIntrusion(const std::array<std::uint8_t, 12>& doors) = 0;
    virtual void ShowTemperature(std::int32_t value) = 0;
    virtual void ShowDioSensors(const std::array<std::uint8_t, 8>& sensors) = 0;
    // The end of the agent's transaction, and the peripheral test's grid drawn again: their results.
    virtual int TerminateAgentTransaction() = 0;
    virtual int ShowPeripheralTest() = 0;
};

struct ServitudeEventsPorts {
    IServitudeDoorSides* doors = nullptr;
    IServitudeHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

// What an event asks: a state to go on to, or the result of what the state did.
struct [[nodiscard]] ServitudeOutcome {
    MaintenanceStep step;
    int result = 0;
};

class ServitudeEvents {
public:
    explicit ServitudeEvents(const ServitudeEventsPorts& ports) : m_ports(ports) {}

    ServitudeOutcome OnEvent(const CKIVEvent& event);

private:
    // A door opened or closed; the step a closing makes in the degraded identification.
    MaintenanceStep OnDoor(std::int32_t doorId, std::int32_t doorState, int state);
    void ResetAutoReset(bool on, const char* text);
    void ShowIntrusion(const CKIVEvent& event);
    void ShowTemperature(const CKIVEvent& event, std::int16_t userType);
    int OnEndOfIntervention(const CKIVEvent& event, std::int16_t userType, int state);
    void Line(int level, const std::string& text) const;

    const ServitudeEventsPorts m_ports;
};
