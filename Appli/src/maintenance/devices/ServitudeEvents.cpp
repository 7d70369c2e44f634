/*
 * Treats one servitude event in two stages. A door event for door 0 or 1 first goes through
 * OnDoor, which sets the alarm auto-reset and may ask for a new state; if it does, handling ends
 * there. Otherwise the branch of the current state runs as well, and its result is returned with a
 * step that stays. A single door event can therefore both change the auto-reset and refresh the
 * intrusion screen. The state is read once, at the start, and the doors and trace ports may be
 * null.
 */
#include "Appli/src/maintenance/devices/ServitudeEvents.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

namespace {

constexpr std::int16_t kTemperature = 0;
constexpr std::int16_t kDoorEvent = 1;
constexpr std::int16_t kSwitchedOn = 10;
constexpr std::int16_t kSwitchedOff = 11;
constexpr std::int16_t kDioSensors = 15;
// Tags and user types are separate number ranges that overlap: 1 is the door event when compared
// with GetUserType, but the doors status when looked up as a tag.
constexpr std::uint16_t kTemperatureTag = 0;
constexpr std::uint16_t kDoorsStatusTag = 1;
constexpr std::uint16_t kDoorIdTag = 3;
constexpr std::uint16_t kDoorStateTag = 4;
constexpr std::uint16_t kSensorsTag = 5;
enum EDoorState : std::int32_t { kOpened = 0, kClosed = 1, kLocked = 2, kUnlocked = 3 };
const char* const kTabs = "\t\t\t\t\t\t";

// These function numbers go to the host, which takes them to relaunch the agent timer or to show
// the error screen.
constexpr int kIntrusionFunction = 36;
constexpr int kTopPanelFunction = 41;
constexpr int kDioSensorFunction = 59;

}  // namespace

ServitudeOutcome ServitudeEvents::OnEvent(const CKIVEvent& event) {
    Line(CTrace::kInfo, "TreatAllServitudeAll - Begin");
    const std::int16_t userType = event.GetUserType();
    // A missing host reads as idle, and the idle branch does nothing; this keeps the branches
    // below, which use the host without a check, from being reached.
    const int state = m_ports.host != nullptr ? m_ports.host->State() : STATE_MAINTENANCE_IDLE;
    std::int32_t doorId = -1;
    std::int32_t doorState = -1;
    // Both values must be readable and the door must be 0 or 1. If not, only the door part is left
    // out and the event still reaches the switch on the state.
    if (userType == kDoorEvent && maintevent::ReadInt32(event, kDoorIdTag, doorId) &&
        maintevent::ReadInt32(event, kDoorStateTag, doorState) && (doorId == 0 || doorId == 1)) {
        const MaintenanceStep step = OnDoor(doorId, doorState, state);
        // Only a closing during the degraded identification moves. Returning here keeps the branch
        // of the state being left from also acting on the event.
        if (step.Moves()) {
            Line(CTrace::kInfo, "TreatAllServitudeAll - END");
            return {step, 0};
        }
    }
    int result = 0;
    switch (state) {
        case STATE_MAINTENANCE_IDLE:
            break;
        case STATE_MAINTENANCE_INTRUSION_TEST:
            ShowIntrusion(event);
            break;
        case STATE_MAINTENANCE_TEMPERATURE_TEST:
            ShowTemperature(event, userType);
            break;
        case STATE_MAINTENANCE_TOP_PANEL_TEST:
            if (userType == kSwitchedOn || userType == kSwitchedOff) {
                Line(CTrace::kInfo, userType == kSwitchedOn ? "In TreatAllServitudeAll: equipment switch on OK : "
                                                            : "In TreatAllServitudeAll: equipment switch off OK : ");
                m_ports.host->RelaunchAgentTimer(kTopPanelFunction);
            } else {
                Line(CTrace::kInfo, "In TreatAllServitudeAll: unknown event ");
            }
            break;
        case STATE_MAINTENANCE_END_OF_INTERVENTION:
            result = OnEndOfIntervention(event, userType, state);
            break;
        case STATE_MAINTENANCE_PERIPHERAL_TEST:
            // The grid is drawn again on any servitude event that gets here, whatever its user
            // type.
            result = m_ports.host->ShowPeripheralTest();
            break;
        case STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR:
            if (userType == kDioSensors) {
                std::array<std::uint8_t, 8> sensors{};
                if (maintevent::ReadExact(event, kSensorsTag, sensors))
                    m_ports.host->ShowDioSensors(sensors);
                else
                    Line(CTrace::kError, "In TreatAllServitudeAll: sensor status of another size, not used");
                // Relaunched even when the sensor status could not be used, so the agent's time
                // starts again with each sensor event.
                m_ports.host->RelaunchAgentTimer(kDioSensorFunction);
            }
            break;
        default:
            Line(CTrace::kInfo, "In TreatAllServitudeAll: current state (cf arg) cannot handle servitude event");
            break;
    }
    Line(CTrace::kInfo, "TreatAllServitudeAll - END");
    return {MaintenanceStep::Stay(), result};
}

MaintenanceStep ServitudeEvents::OnDoor(std::int32_t doorId, std::int32_t doorState, int state) {
    switch (doorState) {
        case kOpened:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllServitudeAll - DOOR_OPENED: DoorId %d DoorState %d", doorId, doorState));
            // The auto-reset is switched on before the housekeeping; each depends on its own side,
            // so a missing bridge does not stop the first, nor a missing cash service the second.
            ResetAutoReset(true, "TreatAllServitudeAll - DOOR_OPEN: set resetAR to true");
            if (m_ports.doors != nullptr && m_ports.doors->HasBridge()) {
                Line(CTrace::kInfo, "In TreatAllServitudeAll - Automatic Hopper Update");
                m_ports.doors->HopperHousekeeping();
            }
            break;
        case kClosed:
            // Done before the test on the state, because the degraded case returns early and would
            // otherwise leave the auto-reset on.
            ResetAutoReset(false, "TreatAllServitudeAll - DOOR_CLOSED: set resetAR to false");
            if (state == STATE_MAINTENANCE_IDENTIFICATION_DEGRADED)
                return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION);
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllServitudeAll - DOOR_CLOSED: DoorId %d DoorState %d", doorId, doorState));
            break;
        // Locking and unlocking are only traced; the auto-reset follows opening and closing alone.
        case kLocked:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllServitudeAll - DOOR_LOCKED: DoorId %d DoorState %d", doorId, doorState));
            break;
        case kUnlocked:
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllServitudeAll - DOOR_UNLOCKED: DoorId %d DoorState %d", doorId, doorState));
            break;
        default:
            Line(CTrace::kInfo, AutomatonText("TreatAllServitudeAll - DoorId %d DoorState %d", doorId, doorState));
            break;
    }
    return MaintenanceStep::Stay();
}

// The text is traced only when the cash service is there, so its line in the trace means that the
// call was really made.
void ServitudeEvents::ResetAutoReset(bool on, const char* text) {
    if (m_ports.doors == nullptr || !m_ports.doors->HasCash()) return;
    Line(CTrace::kInfo, text);
    m_ports.doors->ResetAutoReset(on);
}

// Both failures, an unreadable doors status and a screen that cannot be made, end on the error
// screen without relaunching the timer here; only a displayed result relaunches it.
void ServitudeEvents::ShowIntrusion(const CKIVEvent& event) {
    std::array<std::uint8_t, 12> doors{};
    const std::string prefix =
        std::string("In TreatAllServitudeAll: ") + kTabs + "current state STATE_MAINTENANCE_INTRUSION_TEST. ";
    if (!maintevent::ReadExact(event, kDoorsStatusTag, doors)) {
        Line(CTrace::kError, prefix + "Unable to get SERVITUDE_EVT_TAG_DOORS_STATUS UserTag");
        m_ports.host->ShowError(kIntrusionFunction);
        return;
    }
    if (!m_ports.host->ShowIntrusion(doors)) {
        Line(CTrace::kError, prefix + "Unable to create intrusion screen");
        m_ports.host->ShowError(kIntrusionFunction);
        return;
    }
    Line(CTrace::kInfo, "In TreatAllServitudeAll: Display doors status result ");
    m_ports.host->RelaunchAgentTimer(kIntrusionFunction);
}

void ServitudeEvents::ShowTemperature(const CKIVEvent& event, std::int16_t userType) {
    const std::string prefix =
        std::string("In TreatAllServitudeAll: ") + kTabs + "current state STATE_MAINTENANCE_TEMPERATURE_TEST. ";
    // Other events, door events among them, can arrive during this test; they are traced and leave
    // the screen as it is.
    if (userType != kTemperature) {
        Line(CTrace::kError, prefix + "Unhandled evt user type (cf arg)");
        return;
    }
    // The tag is read as four 32-bit values, 16 bytes in all, though only the first is shown.
    std::array<std::int32_t, 4> temperature{};
    if (!maintevent::ReadExact(event, kTemperatureTag, temperature.data(), sizeof temperature)) {
        Line(CTrace::kError, prefix + "Unable to get SERVITUDE_EVT_TAG_TEMPERATURE_STATUS UserTag");
        return;
    }
    m_ports.host->ShowTemperature(temperature[0]);
}

// Ends the agent's transaction once a door event reports the door completely closed. Until then it
// returns 0 and the state stays, so the next door event makes the check again.
int ServitudeEvents::OnEndOfIntervention(const CKIVEvent& event, std::int16_t userType, int state) {
    if (userType != kDoorEvent) {
        Line(CTrace::kError, AutomatonText("TreatAllServitudeAll - END_OF_INTERVENTION, UNKNOWN state %d", state));
        return 0;
    }
    std::array<std::uint8_t, 12> doors{};
    // A doors status that cannot be read counts as a door still open.
    if (!maintevent::ReadExact(event, kDoorsStatusTag, doors)) doors[0] = 1;
    // Only the first of the twelve bytes decides: 0 means completely closed, anything else still
    // open.
    if (doors[0] != 0) {
        Line(CTrace::kInfo,
             AutomatonText("TreatAllServitudeAll - END_OF_INTERVENTION, but the door is not completely closed: "
                           "state %d",
                           state));
        // OnDoor may have just switched the auto-reset off for this same event. Example: door 1
        // reports closed while doors[0] is still 1; OnDoor sets false, and this sets it back to
        // true.
        ResetAutoReset(true, "TreatAllServitudeAll - END_OF_INTERVENTION, DOOR_COMPLETELY_CLOSED: set resetAR to true");
        Line(CTrace::kInfo, "In TreatAllServitudeAll - Not yet the good state");
        return 0;
    }
    Line(CTrace::kInfo,
         AutomatonText("TreatAllServitudeAll - END_OF_INTERVENTION, DOOR_COMPLETELY_CLOSED: state %d", state));
    // Switched off before the transaction is ended, whose result then becomes the result of the
    // whole event.
    ResetAutoReset(false, "TreatAllServitudeAll - END_OF_INTERVENTION, DOOR_COMPLETELY_CLOSED: set resetAR to false");
    return m_ports.host->TerminateAgentTransaction();
}

void ServitudeEvents::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
