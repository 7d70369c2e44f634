// The servitude's events through their ports: a door's opening and closing
// set the cash service's alarm auto-reset (and the bridge's housekeeping on an
// opening), a closing ends a degraded identification; the end of the
// intervention waits for the door completely closed; the intrusion,
// temperature and sensor tests show what the event carries or their error.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/ServitudeEvents.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"

namespace {

using Strings = std::vector<std::string>;

constexpr std::int16_t kServitudeDoorEvent = 1;
constexpr std::uint16_t kServitudeDoorsTag = 1;

// One object plays all three ports, so calls made through the door sides and the host land in a
// single list in the order they happen. The tests compare that whole list, which checks order and
// absence as well as presence. Trace lines are kept apart so they don't disturb it.
class ServitudeSides : public IServitudeDoorSides, public IServitudeHost, public IAutomatonTrace {
public:
    bool HasCash() override { return cash; }
    void ResetAutoReset(bool on) override { calls.push_back(on ? "resetAR on" : "resetAR off"); }
    bool HasBridge() override { return bridge; }
    void HopperHousekeeping() override { calls.push_back("housekeeping"); }

    int State() override { return state; }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }
    void ShowError(int function) override { calls.push_back("error " + std::to_string(function)); }
    // The first and last of the twelve bytes are joined without a separator: doors[0] = 1 and
    // doors[11] = 7 give "intrusion 17". Seeing both ends shows that the full array arrived.
    bool ShowIntrusion(const std::array<std::uint8_t, 12>& doors) override {
        calls.push_back("intrusion " + std::to_string(doors[0]) + std::to_string(doors[11]));
        return intrusionShown;
    }
    void ShowTemperature(std::int32_t value) override { calls.push_back("temperature " + std::to_string(value)); }
    void ShowDioSensors(const std::array<std::uint8_t, 8>& sensors) override {
        calls.push_back("sensors " + std::to_string(sensors[7]));
    }
    // 77 differs from the 0 of the other outcomes, so a test can tell that this return value is
    // what comes out as the outcome's result.
    int TerminateAgentTransaction() override {
        calls.push_back("terminate");
        return 77;
    }
    int ShowPeripheralTest() override { return 0; }

    void Line(int, const std::string& text) override { lines.push_back(text); }

    bool cash = true;
    bool bridge = true;
    bool intrusionShown = true;
    int state = STATE_MAINTENANCE_IDLE;
    Strings calls;
    Strings lines;
};

CKIVEvent ServitudeEvent(std::int16_t userType) {
    CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

// A single door's change travels as two 32-bit values, the door under tag 3 and its state under
// tag 4. It shares its user type with the doors status below; only the data differ.
CKIVEvent ServitudeDoorEvent(std::int32_t door, std::int32_t doorState) {
    CKIVEvent event = ServitudeEvent(kServitudeDoorEvent);
    (void)event.AddData(3, &door, sizeof door);
    (void)event.AddData(4, &doorState, sizeof doorState);
    return event;
}

// Builds the twelve-byte status of all doors. The caller chooses the first byte, and the last is
// fixed at 7 so that a test can recognise it in the recorded call.
CKIVEvent ServitudeDoorsStatus(std::int16_t userType, std::uint8_t firstDoor) {
    CKIVEvent event = ServitudeEvent(userType);
    std::array<std::uint8_t, 12> doors{};
    doors[0] = firstDoor;
    doors[11] = 7;
    (void)event.AddData(kServitudeDoorsTag, doors.data(), doors.size());
    return event;
}

// The sides must stay declared before the events, which take their address three times on
// construction. A copy of this struct would still point at the first one's sides, so each test
// builds its own.
struct ServitudeWorld {
    ServitudeSides sides;
    ServitudeEvents events{ServitudeEventsPorts{&sides, &sides, &sides}};
};

TEST(ServitudeEventsTest, ADoorSetsTheAutoResetAndAClosingEndsADegradedIdentification) {
    struct Case {
        std::int32_t door;
        std::int32_t doorState;
        bool cash;
        int state;
        Strings calls;
        MaintenanceStep step;
    };
    // In the rows, doorState 0 is an opening and 1 a closing, and only doors 0 and 1 count. The
    // state matters for one row: door 0 closing during a degraded identification gives the same
    // "resetAR off" as elsewhere, but also moves to the end of the degraded intervention.
    const Case cases[] = {
        {0, 0, true, STATE_MAINTENANCE_IDLE, {"resetAR on", "housekeeping"}, MaintenanceStep::Stay()},
        {1, 1, true, STATE_MAINTENANCE_IDLE, {"resetAR off"}, MaintenanceStep::Stay()},
        {0,
         1,
         true,
         STATE_MAINTENANCE_IDENTIFICATION_DEGRADED,
         {"resetAR off"},
         MaintenanceStep::To(STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION)},
        // Without the cash service only the bridge's housekeeping runs.
        {0, 0, false, STATE_MAINTENANCE_IDLE, {"housekeeping"}, MaintenanceStep::Stay()},
        // Another door, a lock or an unlock set nothing.
        {2, 0, true, STATE_MAINTENANCE_IDLE, {}, MaintenanceStep::Stay()},
        {0, 2, true, STATE_MAINTENANCE_IDLE, {}, MaintenanceStep::Stay()},
        {0, 3, true, STATE_MAINTENANCE_IDLE, {}, MaintenanceStep::Stay()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.door << " " << c.doorState << " " << c.cash << " " << c.state);
        ServitudeWorld w;
        w.sides.cash = c.cash;
        w.sides.state = c.state;
        const ServitudeOutcome outcome = w.events.OnEvent(ServitudeDoorEvent(c.door, c.doorState));
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(w.sides.calls, c.calls);
        // The closing trace line is expected for the rows that set nothing too, so an ignored
        // event still runs to the end of the handler.
        EXPECT_EQ(w.sides.lines.back(), "TreatAllServitudeAll - END");
    }
}

TEST(ServitudeEventsTest, TheInterventionEndsOnceTheDoorIsCompletelyClosed) {
    ServitudeWorld w;
    w.sides.state = STATE_MAINTENANCE_END_OF_INTERVENTION;
    // First byte 1 means not completely closed: the result stays 0, and the auto-reset is set on
    // instead of the transaction being terminated.
    EXPECT_EQ(w.events.OnEvent(ServitudeDoorsStatus(kServitudeDoorEvent, 1)).result, 0);
    // A status that cannot be read counts as a door still open.
    EXPECT_EQ(w.events.OnEvent(ServitudeEvent(kServitudeDoorEvent)).result, 0);
    EXPECT_EQ(w.sides.calls, (Strings{"resetAR on", "resetAR on"}));

    w.sides.calls.clear();
    // Only the first byte is 0 here, the last is still 7, so the end of the intervention does not
    // depend on the twelfth byte. The auto-reset goes off before the agent's transaction is
    // terminated.
    const ServitudeOutcome outcome = w.events.OnEvent(ServitudeDoorsStatus(kServitudeDoorEvent, 0));
    // The step stays put; the end is reported through the result alone, which is what
    // TerminateAgentTransaction returned.
    EXPECT_FALSE(outcome.step.Moves());
    EXPECT_EQ(outcome.result, 77);
    EXPECT_EQ(w.sides.calls, (Strings{"resetAR off", "terminate"}));

    // Another event of the servitude is not the door's.
    w.sides.calls.clear();
    EXPECT_EQ(w.events.OnEvent(ServitudeDoorsStatus(0, 0)).result, 0);
    EXPECT_TRUE(w.sides.calls.empty());
}

TEST(ServitudeEventsTest, TheTestsShowWhatTheEventCarriesOrTheirError) {
    ServitudeWorld w;
    w.sides.state = STATE_MAINTENANCE_INTRUSION_TEST;
    (void)w.events.OnEvent(ServitudeDoorsStatus(0, 1));
    (void)w.events.OnEvent(ServitudeEvent(0));
    w.sides.intrusionShown = false;
    (void)w.events.OnEvent(ServitudeDoorsStatus(0, 1));
    // Three events make these five calls. Doors that are shown relaunch the timer, an event
    // without doors gives the error at once, and doors the screen refuses give the error after the
    // attempt, with no timer.
    EXPECT_EQ(w.sides.calls, (Strings{"intrusion 17", "timer 36", "error 36", "intrusion 17", "error 36"}));

    w.sides.calls.clear();
    w.sides.state = STATE_MAINTENANCE_TEMPERATURE_TEST;
    // The reading is four 32-bit values, 16 bytes in all, and only the first is shown.
    std::array<std::int32_t, 4> temperature = {23, 0, 0, 0};
    CKIVEvent reading = ServitudeEvent(0);
    (void)reading.AddData(0, temperature.data(), sizeof temperature);
    (void)w.events.OnEvent(reading);
    // Another user type, or a reading of another size, shows nothing.
    CKIVEvent other = ServitudeEvent(1);
    (void)other.AddData(0, temperature.data(), sizeof temperature);
    (void)w.events.OnEvent(other);
    // Four bytes instead of sixteen: the size is checked, so the 23 it holds is not shown.
    CKIVEvent shortReading = ServitudeEvent(0);
    (void)shortReading.AddData(0, temperature.data(), sizeof(std::int32_t));
    (void)w.events.OnEvent(shortReading);
    EXPECT_EQ(w.sides.calls, Strings{"temperature 23"});

    w.sides.calls.clear();
    w.sides.state = STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR;
    std::array<std::uint8_t, 8> sensors{};
    sensors[7] = 1;
    CKIVEvent status = ServitudeEvent(15);
    (void)status.AddData(5, sensors.data(), sensors.size());
    (void)w.events.OnEvent(status);
    CKIVEvent shortStatus = ServitudeEvent(15);
    (void)shortStatus.AddData(5, sensors.data(), 4);
    (void)w.events.OnEvent(shortStatus);
    // The eight-byte status is shown and then the timer relaunched. The four-byte one is not
    // shown, yet it relaunches the timer as well, unlike an unreadable intrusion status, which
    // shows an error.
    EXPECT_EQ(w.sides.calls, (Strings{"sensors 1", "timer 59", "timer 59"}));
}

}  // namespace
