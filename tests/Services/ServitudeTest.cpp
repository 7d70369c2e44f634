// The servitude service on the simulated servitude library: peripheral 0 is
// the power supply, 1 the air conditioning, 2 to 26 the indicators in the
// order the library lists them.
#include "Services/servitude/CServitude.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "Services/framework/ServitudeEvents.h"
#include "Services/Inta/ICmdPowerSupply.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;
using devicetest::TagBytes;

// Each test calls Start first, as it is what creates the service. The simulator is then driven
// with Sim, and its recorded calls are read with Calls, where the first number of a call is the
// peripheral.
class ServitudeTest : public devicetest::DeviceServiceFixture {
protected:
    ServitudeTest() : DeviceServiceFixture(SERVITUDE_COMP, "Servitude") {}

    // `modes` is the "param kiv mode" section; `simScript` runs in the simulator at its creation.
    void Start(const std::string& modes, const std::string& simScript = {}, int expected = 0) {
        WriteSettings("Servitude", "COMP_SERVITUDE", "",
                      "[param kiv mode]\n" + modes + "\n[Servitude]\nSimScript=" + simScript + "\n");
        m_servitude = MakeOwned<CServitude>();
        // A start that is meant to fail waits until the lock timeout runs out, so it gets 100 ms.
        // A start that should succeed gets 10 s, so that a slow machine does not fail the test.
        m_servitude->SetLockWaitTimeout(expected == 0 ? 10s : 100ms);
        m_servitude->SetBusyRetryPause(1ms);
        // Long waits by default. Tests in which a completion stays away shorten the one they need
        // after Start.
        m_servitude->SetTimings({.indicatorCompletion = 10s, .powerOffCompletion = 10s});
        ASSERT_EQ(m_servitude->Start(), expected);
    }

    OwnedPtr<CServitude> m_servitude;
};

TEST_F(ServitudeTest, StartLocksThePowerSupplyAndTheFirstTwoIndicatorsListedLandOnOneAndZero) {
    Start("1=5,1,0,1,");
    CKIVEvent started;
    ASSERT_TRUE(m_events.WaitFor(START_EVENT, 0, &started));
    EXPECT_EQ(started.GetStatus(), 0);
    EXPECT_NE(Position("0 Lock 0 60000 0 0"), -1);

    // Indicator n is peripheral n + 2, except that the first two are swapped: 0 goes to peripheral
    // 3 and 1 to peripheral 2, while 2 goes to 4 and 24 to 26.
    for (const int indicator : {0, 1, 2, 24}) EXPECT_EQ(m_servitude->IndicStartSoundSignal(indicator, 7, 8, 9), 0);
    EXPECT_EQ(Calls("StartSoundSignal"),
              (std::vector<std::string>{"3 StartSoundSignal 7 8 9", "2 StartSoundSignal 7 8 9",
                                        "4 StartSoundSignal 7 8 9", "26 StartSoundSignal 7 8 9"}));
    // Valid indicators are 0 to 24. The values next to both ends answer 7.
    for (const int outside : {-1, 25}) {
        EXPECT_EQ(m_servitude->IndicStartSoundSignal(outside, 7, 8, 9), 7);
        EXPECT_EQ(m_servitude->IndicStopSignal(outside), 7);
    }
    // Still the four calls from above: a number out of range is turned down before the driver is
    // called.
    EXPECT_EQ(Calls("StartSoundSignal").size(), 4u);
}

TEST_F(ServitudeTest, ADriverThatStaysBusyIsCalled31TimesAndFailuresAnswer3) {
    // Forty busy answers are more than the service is ready to sit through, so the heater call
    // ends by giving up and not by success. The ventilator call gets an error code instead, and
    // both end in answer 3.
    Start("1=5,1,0,1,", "busy 1 RunHeater 40;answer 1 RunVentil 0x80002001");
    EXPECT_EQ(m_servitude->AirCondRunHeater(3), 3);
    // One first call and thirty retries.
    EXPECT_EQ(Calls("RunHeater").size(), 31u);
    EXPECT_EQ(m_servitude->AirCondRunVentil(4), 3);
    EXPECT_EQ(m_servitude->PowSupSwitchOn(1), 0);
    EXPECT_EQ(Calls("SwitchOn"), (std::vector<std::string>{"0 SwitchOn 1"}));
    SPowerRecord record;
    // Preset to a value the supply does not report, so the 0 expected below proves that the call
    // overwrote the record.
    record.values[0] = 77;
    EXPECT_EQ(m_servitude->PowSupGetStatus(record), 0);
    EXPECT_EQ(record.status[0], 1);
    EXPECT_EQ(record.values[0], 0);
    // The test readings come as the supply's seven texts.
    SPowerTestRecord test;
    EXPECT_EQ(m_servitude->PowSupGetTestStatus(test), 0);
    EXPECT_STREQ(test.inputVoltage, "230.2");
    EXPECT_STREQ(test.outputCurrent, "1.2");
    EXPECT_STREQ(test.temperature, "31.5");
}

// One mode list and what using a mode must do with it. `modes` holds lines of the form
// mode=numbers, and `mode` is the one asked for, which need not be the list that gets used.
struct UseModeCase {
    const char* name;
    const char* modes;
    int mode;
    std::vector<std::string> lights;  // the StartSoundSignal calls, in order
    int result;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const UseModeCase& row, std::ostream* out) { *out << row.name; }

class IndicUseModeTest : public ServitudeTest, public ::testing::WithParamInterface<UseModeCase> {};

// How a list is read shows in the EveryStep row: 1,2,3 go to peripheral 3, 8,9,10 to peripheral
// 11, then 11 and 12 to peripherals 15 and 16, each sent between -1 and 0. The group 4,5,6,7 makes
// no StartSoundSignal call, and a 1 closes each group.
TEST_P(IndicUseModeTest, LightsTheStepsOfTheModesList) {
    Start(GetParam().modes);
    EXPECT_EQ(m_servitude->IndicUseMode(GetParam().mode), GetParam().result);
    EXPECT_EQ(Calls("StartSoundSignal"), GetParam().lights);
}

// A number counts only when a comma follows it, so "5,1,0,1" yields three numbers and lights
// nothing, yet still answers 0. Mode 4 takes list 3 even though a list 4 is present, and mode 6
// takes list 5. A mode without a list answers 7. In a group such as 5,0,0 the middle number is the
// signal, and 0 there makes no start call.
INSTANTIATE_TEST_SUITE_P(
    Lists, IndicUseModeTest,
    ::testing::Values(
        UseModeCase{"FinalSeparator", "1=5,1,0,1,", 1, {"3 StartSoundSignal 5 1 0"}, 0},
        UseModeCase{"NoFinalSeparatorLeavesThreeNumbers", "1=5,1,0,1", 1, {}, 0},
        UseModeCase{"ForcedOutOfOrderUsesOutOfOrder", "3=5,2,0,1,\n4=9,9,9,1,", 4, {"3 StartSoundSignal 5 2 0"}, 0},
        UseModeCase{"ForcedShutdownUsesShutdown", "5=7,1,1,1,", 6, {"3 StartSoundSignal 7 1 1"}, 0},
        UseModeCase{"NoListForTheMode", "1=5,1,0,1,", 2, {}, 7},
        UseModeCase{"EveryStep",
                    "2=1,2,3,1,4,5,6,7,1,8,9,10,1,11,1,12,1,",
                    2,
                    {"3 StartSoundSignal 1 2 3", "11 StartSoundSignal 8 9 10", "15 StartSoundSignal -1 11 0",
                     "16 StartSoundSignal -1 12 0"},
                    0},
        UseModeCase{"SignalZeroOnlyStops", "1=5,0,0,1,0,0,0,0,1,0,0,0,1,0,1,0,1,", 1, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServitudeTest, IndicUseModeAnswers5WhenAStartSignalCompletionDoesNotCome) {
    Start("1=5,1,0,1,4,5,6,7,1,8,9,10,1,",
          "complete 3 StartSoundSignal never;complete 11 StartSoundSignal inside event 2");
    // Shortened only after the start, so that the completion that never comes costs 50 ms instead
    // of 10 s.
    m_servitude->SetTimings({.indicatorCompletion = 50ms, .powerOffCompletion = 10s});
    // One failed step does not end the sequence: peripheral 11 is still lit after peripheral 3 has
    // timed out, and the failure shows only in the final answer.
    EXPECT_EQ(m_servitude->IndicUseMode(1), 5);
    // The neon's completion never came; the niche lamp's reported a failure.
    EXPECT_EQ(Calls("StartSoundSignal"),
              (std::vector<std::string>{"3 StartSoundSignal 5 1 0", "11 StartSoundSignal 8 9 10"}));
}

TEST_F(ServitudeTest, TwoModeChangesNeverRunAtOnce) {
    // A held completion keeps the first mode change inside its wait until the test sends
    // "release", which gives the second one time to run into it.
    Start("1=5,1,0,1,", "complete 3 StartSoundSignal held");
    std::thread first([&] { EXPECT_EQ(m_servitude->IndicUseMode(1), 0); });
    // The first call must be in the log before the second thread starts. Otherwise it would be
    // open which of the two is waiting.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Calls("StartSoundSignal").size() == 1; }));
    std::thread second([&] { EXPECT_EQ(m_servitude->IndicUseMode(1), 0); });
    // The second starts its light only once the first has its completion.
    EXPECT_EQ(Calls("StartSoundSignal").size(), 1u);
    // Lets the first change finish, and only then may the second call to peripheral 3 appear.
    Sim("release");
    ASSERT_TRUE(testsupport::WaitFor([&] { return Calls("StartSoundSignal").size() == 2; }));
    // The call is recorded before its completion is held: released once it is.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Sim("release") == "OK 1"; }));
    first.join();
    second.join();
}

TEST_F(ServitudeTest, LockReportOfAnotherComponentIsIgnoredAndTheNameInCapitalsMatches) {
    // The lock completion arrives under another component's name, so the service does not take it
    // as its own. The lock wait runs out and Start answers 7.
    Start("1=5,1,0,1,", "complete 0 Lock inside comp LedBoard", 7);
    // Without the lock, indicator calls are turned down with 7, and no start event has been
    // posted.
    EXPECT_EQ(m_servitude->IndicStartSoundSignal(0, 1, 1, 1), 7);
    m_events.Drain();
    EXPECT_TRUE(m_events.Events(START_EVENT).empty());

    // The same report under the right name, which matches although the service is called
    // "Servitude". Coming late, it still completes the start: the start event is posted and the
    // indicators work without a second Start.
    Sim("event return 0 10001 1 comp SERVITUDE");
    CKIVEvent started;
    ASSERT_TRUE(m_events.WaitFor(START_EVENT, 0, &started));
    EXPECT_EQ(started.GetStatus(), 0);
    EXPECT_EQ(m_servitude->IndicStartSoundSignal(0, 1, 1, 1), 0);
}

TEST_F(ServitudeTest, AlarmKeysRaiseTheServitudesAlarmsAndUnknownKeysAnswer2) {
    Start("1=5,1,0,1,");
    // The numbers are the service's alarm numbers. The numbered keys run from 0 to 11 and map to 5
    // + n, so _0 is alarm 5 and _11 is alarm 16.
    const std::vector<std::pair<std::string, int>> rows = {
        {"ALARM_DISCONNECTED", 0},
        {"ALARM_OUT_OF_SERVICE", 1},
        {"ALARM_OUT_OF_RANGE_TEMPERATURE", 2},
        {"ALARM_POWER_OFF", 3},
        {"ALARM_BATTERY_UNAVAILABLE", 4},
        {"ALARM_UNAUTHORIZED_OPENNING_0", 5},
        {"ALARM_UNAUTHORIZED_OPENNING_11", 16},
        {"ALARM_DOWNLOAD_ERROR_SERVICES", 19},
    };
    for (const auto& [key, alarm] : rows) {
        // Raised from the library's side, then read and cleared through the service's own
        // interface, so both routes must reach the same alarm.
        Sim("alarm set " + key);
        EXPECT_EQ(m_mode.alarms.Get(SERVITUDE_COMP, alarm), 1) << key;
        std::int32_t state = 0;
        EXPECT_EQ(m_servitude->IntaGetAlarmState("P", "Servitude", key, &state), 0);
        EXPECT_EQ(state, 1) << key;
        EXPECT_EQ(m_servitude->IntaClearAlarm("P", "Servitude", key), 0);
        EXPECT_EQ(m_mode.alarms.Get(SERVITUDE_COMP, alarm), 0) << key;
    }
    const std::size_t signalled = m_mode.alarms.Signalled().size();
    // The key after the last numbered one has no alarm, and keys must match in upper and lower
    // case.
    for (const char* unknown : {"ALARM_UNAUTHORIZED_OPENNING_12", "alarm_power_off", ""}) {
        EXPECT_EQ(m_servitude->IntaSetAlarm("P", "Servitude", unknown), 2) << unknown;
        // Preset to 5 to show that a failed query leaves the caller's variable as it was.
        std::int32_t state = 5;
        EXPECT_EQ(m_servitude->IntaGetAlarmState("P", "Servitude", unknown, &state), 2);
        EXPECT_EQ(state, 5);
    }
    // An unknown key must not signal any alarm, not even under some default number.
    EXPECT_EQ(m_mode.alarms.Signalled().size(), signalled);
}

TEST_F(ServitudeTest, CountersAndVariablesLiveInTheMaintenanceCounters) {
    Start("1=5,1,0,1,");
    Sim("counter inc ON_BATTERY_NB");
    Sim("counter inc ON_BATTERY_NB");
    EXPECT_EQ(Counter(100), 2);
    Sim("counter inc ALARM_OUT_OF_RANGE_TEMPERATURE");
    EXPECT_EQ(Counter(101), 1);
    Sim("variable set RUNNING_TIME -1");
    EXPECT_EQ(Counter(106), -1);
    Sim("variable settext AVL_RUNNING_TIME 42");
    EXPECT_EQ(Counter(107), 42);
    // The value is 4294967296 + 7, too large for 32 bits. The numeric query returns only the low
    // half, 7, while the text query returns the whole number.
    m_mode.counters.SetValue64(105, 0x100000007LL, false);
    EXPECT_EQ(Sim("variable get CurrentlyUsedScreen"), "OK 0x00000000 7");
    EXPECT_EQ(Sim("variable gettext CurrentlyUsedScreen"), "OK 0x00000000 4294967303");

    // A key the service does not count answers 2, as do unknown variables, and those leave the
    // output value untouched.
    EXPECT_EQ(m_servitude->IntaIncCounter("P", "Servitude", "OFF_BATTERY_NB"), 2);
    std::int32_t value = 9;
    EXPECT_EQ(m_servitude->IntaGetVariable("P", "Servitude", "NOPE", &value), 2);
    EXPECT_EQ(value, 9);
    // Decrement and reset are not the servitude's.
    EXPECT_EQ(m_servitude->IntaDecCounter("P", "Servitude", "ON_BATTERY_NB"), 2);
    EXPECT_EQ(m_servitude->IntaResetCounter("P", "Servitude", "ON_BATTERY_NB"), 2);
    EXPECT_EQ(Counter(100), 2);
}

// A simulator command and the one event that the service must post for it.
struct EventCase {
    const char* command;
    EEventType type;
    std::int16_t userType;
    std::int16_t status;
    std::vector<std::uint8_t> tagBytes;  // of the event's one tag, when it has one
};

TEST_F(ServitudeTest, LibraryEventsBecomeServitudeEvents) {
    Start("1=5,1,0,1,");
    // Completion code 1 becomes status 1 and code 2 becomes status 0. A temperature block of 36
    // bytes gives its first 16 to the tag, but one of 20 bytes is too short and gives 16 zeros,
    // not a partial record. In the power record the third and fourth bytes come out as 0 whatever
    // the library sent, and an event without data gives 12 zeros.
    const std::vector<EventCase> rows = {
        {"event auto 1 901 1701 data 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324",
         AUTO_EVENT,
         SERVITUDE_EVT_TEMPERATURE_STATUS,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"event auto 1 901 1701 data 0102030405060708090a0b0c0d0e0f1011121314", AUTO_EVENT,
         SERVITUDE_EVT_TEMPERATURE_STATUS, 0, std::vector<std::uint8_t>(16, 0)},
        {"event auto 0 1201 2101 data 0102030405060708090a0b0c",
         AUTO_EVENT,
         SERVITUDE_EVT_POWER_STATE_CHANGED,
         0,
         {1, 2, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"event auto 0 1201 2101", AUTO_EVENT, SERVITUDE_EVT_POWER_STATE_CHANGED, 0, std::vector<std::uint8_t>(12, 0)},
        {"event return 1 903 1", RETURN_EVENT, SERVITUDE_EVT_RUN_HEATER, 1, {}},
        {"event return 1 904 2", RETURN_EVENT, SERVITUDE_EVT_RUN_VENTIL, 0, {}},
        {"event return 0 1203 1", RETURN_EVENT, SERVITUDE_EVT_POWER_OFF, 1, {}},
        {"event return 0 1201 1", RETURN_EVENT, SERVITUDE_EVT_POWER_STATUS, 1, {}},
        {"event return 0 10002 1", RETURN_EVENT, SERVITUDE_EVT_UNLOCK, 1, {}},
    };
    for (const EventCase& row : rows) {
        // Events pass through the dispatcher's queue, so it is drained before clearing. A late
        // event of the previous row would otherwise be counted in this one.
        m_events.Drain();
        m_events.Clear();
        Sim(row.command);
        m_events.Drain();
        const auto events = m_events.Events(row.type);
        ASSERT_EQ(events.size(), 1u) << row.command;
        EXPECT_EQ(events[0].GetUserType(), row.userType) << row.command;
        EXPECT_EQ(events[0].GetStatus(), row.status) << row.command;
        if (!row.tagBytes.empty()) {
            // The temperature and power events carry their record under the tag of their user type's number.
            EXPECT_EQ(TagBytes(events[0], static_cast<std::uint16_t>(row.userType)), row.tagBytes) << row.command;
        }
    }
    // Other event types of 901 and 1201 are dropped; unknown codes answer 2. Nothing is posted.
    m_events.Drain();
    m_events.Clear();
    // Differs from the first temperature row only in its event type, 1702 instead of 1701.
    Sim("event auto 1 901 1702");
    // Called directly on the service, because the answer to an unknown code is what is checked
    // here.
    EXPECT_EQ(m_servitude->IntaOnAutoEvent("P", "Servitude", "K", 905, 0, 0x40, 1, nullptr, 0), 2);
    EXPECT_EQ(m_servitude->IntaOnReturnEvent("P", "Servitude", "K", 1999, 0, 0x40, 1, nullptr, 0), 2);
    m_events.Drain();
    EXPECT_TRUE(m_events.Events(AUTO_EVENT).empty());
    EXPECT_TRUE(m_events.Events(RETURN_EVENT).empty());
}

// One alarm situation at the time of the stop, with the calls and the answer it must lead to.
struct StopCase {
    const char* name;
    int raisedAlarm;  // -1: none
    const char* simScript;
    std::vector<std::string> calls;  // the power supply's stop calls, in order
    int result;
};

void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

class ServitudeStopTest : public ServitudeTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ServitudeStopTest, SwitchesTheBatteryOffOnAPowerOrTemperatureAlarmBeforeReleasingTheLibrary) {
    Start("1=5,1,0,1,", GetParam().simScript);
    // Only the power-off wait is short, for the row in which that completion never arrives.
    m_servitude->SetTimings({.indicatorCompletion = 10s, .powerOffCompletion = 100ms});
    // Set straight in the alarm store after the start, so that Stop finds it raised without any
    // event from the library.
    if (GetParam().raisedAlarm >= 0) m_mode.alarms.Set(SERVITUDE_COMP, GetParam().raisedAlarm, 1);
    m_events.Drain();
    m_events.Clear();
    EXPECT_EQ(m_servitude->Stop(), GetParam().result);
    std::vector<std::string> stops;
    // Calls to other peripherals are left out. The comparison with rfind at position 0 tests
    // whether the call begins with the given text.
    for (const std::string& call : Calls())
        if (call.rfind("0 SwitchOff", 0) == 0 || call.rfind("0 Unlock", 0) == 0 || call.rfind("0 Stop", 0) == 0)
            stops.push_back(call);
    EXPECT_EQ(stops, GetParam().calls);
    // The unlock completion reports the stop; a failed stop is reported too.
    m_events.Drain();
    std::vector<int> statuses;
    for (const CKIVEvent& event : m_events.Events(STOP_EVENT)) statuses.push_back(event.GetStatus());
    // The unlock completion posts status 1 in every row. A stop that answers an error adds a
    // second event with status 0 after it.
    const std::vector<int> expected = GetParam().result == 0 ? std::vector<int>{1} : std::vector<int>{1, 0};
    EXPECT_EQ(statuses, expected);
    // After Stop the service behaves as before a successful start and answers 7, even when the
    // stop itself reported an error.
    EXPECT_EQ(m_servitude->IndicStartSoundSignal(0, 1, 1, 1), 7);
}

// Alarms 3 and 2 are those of ALARM_POWER_OFF and ALARM_OUT_OF_RANGE_TEMPERATURE. If the
// switch-off never completes, the supply is still unlocked and stopped, and the answer becomes 5.
INSTANTIATE_TEST_SUITE_P(Alarms, ServitudeStopTest,
                         ::testing::Values(StopCase{"NoAlarm", -1, "", {"0 Unlock 0 0", "0 Stop"}, 0},
                                           StopCase{"PowerOff", 3, "", {"0 SwitchOff 2", "0 Unlock 0 0", "0 Stop"}, 0},
                                           StopCase{
                                               "Temperature", 2, "", {"0 SwitchOff 2", "0 Unlock 0 0", "0 Stop"}, 0},
                                           StopCase{"SwitchOffNeverCompletes",
                                                    3,
                                                    "complete 0 SwitchOff never",
                                                    {"0 SwitchOff 2", "0 Unlock 0 0", "0 Stop"},
                                                    5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
