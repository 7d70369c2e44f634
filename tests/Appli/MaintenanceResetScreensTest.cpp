// The maintenance automaton's test, information and settings screens of the
// newer menus (their entries and the agent's answers) and the top-panel,
// touch-screen, light and cash-module element tests, on recording neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "mmi/DeviceStatusScreens.h"
#include "mmi/IAgentDeviceScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/Inta/ICmdPowerSupply.h"
#include "Services/servitude/IServitudeTests.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

using maintenancetest::Bench;

std::string Flag(bool on) { return on ? "1" : "0"; }

// The bridge with the newer menus' test and settings screens.
class Screens : public testsupport::FakeMaintenanceMmi, public IAgentTestScreens, public IAgentDeviceScreens {
public:
    // std::to_string promotes the narrow integers to int, so a result of 1 is recorded as the
    // digit "1" and not as a control character. A row of -1 is recorded as it stands; the tests
    // read it as "no row marked".
    int DisplayDioTest(std::int16_t row, std::uint8_t result) override {
        return Shown("DisplayDioTest " + std::to_string(row) + " " + std::to_string(result));
    }
    int DisplayResetRecycler(std::int16_t row, std::uint8_t success) override {
        return Shown("DisplayResetRecycler " + std::to_string(row) + " " + std::to_string(success));
    }
    int DisplayResetTokenTrashResult(std::uint8_t done) override {
        return Shown("DisplayResetTokenTrashResult " + std::to_string(done));
    }
    // Only the call's name goes into the record. The readings and flags are copied into ups and
    // upsStatus for the test to compare field by field, so r must point at a reading and flags at
    // no fewer than 12 bytes.
    int DisplayUpsTest(const UpsReading* r, const std::uint8_t* flags) override {
        ups = *r;
        std::memcpy(upsStatus.data(), flags, upsStatus.size());
        return Shown("DisplayUpsTest");
    }
    int DisplayUpsInfo(const char* version, bool alarm) override {
        return Shown(std::string("DisplayUpsInfo ") + version + " " + Flag(alarm));
    }
    // The text argument is left out of the record, so an expectation on this call can match the
    // result alone.
    int DisplaySetIpResult(const char*, int result) override {
        return Shown("DisplaySetIpResult " + std::to_string(result));
    }
    int DisplaySetSystemTime(const char*, int step) override {
        return Shown("DisplaySetSystemTime " + std::to_string(step));
    }
    int DisplayLedTest() override { return Shown("DisplayLedTest"); }
    // Turns the 14 flags into 14 digits in array order, any nonzero byte counting as 1. With the
    // first flag alone set, the record ends in "10000000000000".
    int DisplayNotInPositionWarning(const std::uint8_t* flags) override {
        std::string shown;
        for (int i = 0; i < 14; ++i) shown += flags[i] != 0 ? '1' : '0';
        return Shown("DisplayNotInPositionWarning " + shown);
    }
    int DisplayDenominationReport() override { return Shown("DisplayDenominationReport"); }
    int DisplayCardLoaderTest(int caption, int position) override {
        return Shown("DisplayCardLoaderTest " + std::to_string(caption) + " " + std::to_string(position));
    }
    int SendServiceStatus(int type, int station) override {
        return Shown("SendServiceStatus " + std::to_string(type) + " " + std::to_string(station));
    }
    UpsReading ups;
    std::array<std::uint8_t, 12> upsStatus{};

private:
    // The one way out for the overrides of this class: it records the call and answers 0, so the
    // automaton sees each of these screens succeed.
    int Shown(std::string call) {
        Record(std::move(call));
        return 0;
    }
};

// Adds the board's test interface to the fake cash service. The bench's own cash object is used
// where a test needs a service that lacks this interface.
class Cash : public testsupport::FakeMaintenanceCash, public ICashDeviceTests {
public:
    int TestDioFunction(std::uint32_t output, bool on) override {
        Record("TestDioFunction " + std::to_string(output) + " " + Flag(on));
        return answer;
    }
    // The argument points at a whole array of eight bytes, hence the parentheses in (*states)[3].
    // Sensor 3 alone is written; the other seven keep what the caller put there.
    void GetDioSensorStates(std::uint8_t (*states)[8]) override {
        Record("GetDioSensorStates");
        (*states)[3] = 1;
    }
    void SetDioSensorTestMode(bool on) override { Record("SetDioSensorTestMode " + Flag(on)); }
    int ResetRecycler(bool first, bool second) override {
        Record("ResetRecycler " + Flag(first) + " " + Flag(second));
        return answer;
    }
    // Returned by both TestDioFunction and ResetRecycler. With 0 the screen marks the row 1, with
    // 3 it marks it 0. The value stays until it is changed, so ExpectKeys sets it before each key.
    int answer = 0;
};

// A refusal set in answer reaches the sound-signal and stop-signal calls alone. The mode and picto
// calls answer 0 whatever it holds, so a test can make the lights fail while the picto still
// succeeds.
class Servitude : public testsupport::FakeServitudeService, public IServitudeTests {
public:
    // The two unnamed arguments are dropped, so "IndicStartSoundSignal 13 1" reads as indicator 13
    // with signal 1.
    int IndicStartSoundSignal(int indicator, std::int32_t, std::int32_t signal, std::int32_t) override {
        Record("IndicStartSoundSignal " + std::to_string(indicator) + " " + std::to_string(signal));
        return answer;
    }
    int IndicStopSignal(int indicator) override {
        Record("IndicStopSignal " + std::to_string(indicator));
        return answer;
    }
    int IndicUseMode(int mode) override {
        Record("IndicUseMode " + std::to_string(mode));
        return 0;
    }
    int IndicStartSignalPicto(int indicator, std::int32_t, std::int32_t icon, std::int32_t, std::int32_t) override {
        Record("IndicStartSignalPicto " + std::to_string(indicator) + " " + std::to_string(icon));
        return 0;
    }
    // Sets the first status byte and leaves the others alone. The power-supply test looks for this
    // 1 in upsStatus[0] to see that the status travels from here to the screen.
    int PowSupGetStatus(SPowerRecord& record) override {
        record.status[0] = 1;
        return 0;
    }
    // Fills two readings and leaves the rest as the caller prepared them. That is how the
    // power-supply test can tell a measured text from a preset one.
    int PowSupGetTestStatus(SPowerTestRecord& record) override {
        std::strcpy(record.inputVoltage, "230.2");
        std::strcpy(record.temperature, "31.5");
        return 0;
    }
    // Copies eight bytes, the seven characters of "UPS 1.0" and the terminator, onto the start of
    // the record. This relies on the record beginning with the version text.
    int PowSupGetInfo(SPowerSupplyInfo* info) override {
        std::memcpy(info, "UPS 1.0", 8);
        return 0;
    }
    int answer = 0;
};

// Recorder and token dispenser in one object, so the order of the alarm call and the trash reset
// can be compared. The value in answer is returned by ResetTrashBin alone.
class Dispenser : public testsupport::CallRecorder, public testsupport::FakeTokenDispenser {
public:
    int ResetTrashBin() override {
        Record("ResetTrashBin");
        return answer;
    }
    int RaiseTrashBoxExtractionAlarm(std::int32_t state) override {
        Record("RaiseTrashBoxExtractionAlarm " + std::to_string(state));
        return 0;
    }
    int answer = 0;
};

// The overrides write to the same record as the inherited polling and eject calls, which lets a
// test check the order across both interfaces.
class AddValueReader : public testsupport::FakeApplicationAddValue, public IAddValueReaderTests {
public:
    void PrinterTest() override { Record("PrinterTest"); }
    void SetAddValueOption8(std::uint8_t on) override { Record("SetAddValueOption8 " + std::to_string(on)); }
    void SetAddValueOption9(std::uint8_t on) override { Record("SetAddValueOption9 " + std::to_string(on)); }
};

// A bare event from the screen component: it carries a user type and no data, which is enough for
// escapes and plain buttons.
CKIVEvent Screen(std::int16_t userType) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

// A typed entry is an event of user type 534 with the characters in data field 56. The length
// leaves out the terminator, and the empty key sends a field of length 0, which AddData is
// expected to accept as well.
CKIVEvent Key(const std::string& typed) {
    CKIVEvent event = Screen(534);
    EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
    return event;
}

// Puts the raw bytes of the answer record in data field 0, for screens that answer with a record
// and not with typed text.
CKIVEvent WithRecord(std::int16_t userType, const MMIAnswerRecord& record) {
    CKIVEvent event = Screen(userType);
    EXPECT_EQ(event.AddData(0, &record, sizeof record), 0);
    return event;
}

constexpr std::int16_t kEscape = 535;

class MaintenanceResetScreensTest : public ::testing::Test {
protected:
    void SetUp() override { Activate(); }
    // The recording neighbours are registered before the bench is activated, so the automaton
    // starts with them in place. A test that swaps a component can set its own entry and call
    // bench.Activate() directly; calling this helper again would put the recorders back.
    void Activate() {
        bench.mode.components[KIVMMI_COMP] = &screens;
        bench.mode.components[RORORODUZ_COMP] = &cash;
        bench.mode.components[SERVITUDE_COMP] = &servitude;
        bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
        bench.mode.components[ADDVALUE_CSC_COMP] = &reader;
        ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    }
    CMaintenanceAutomaton& automaton() { return *bench.automaton; }
    int Enter(int state) { return automaton().EnterState(state); }
    // The handler's answer; a next state is not entered.
    int Answer(const CKIVEvent& event) { return automaton().TreatAllMMIAll(event); }
    // The calls of a recorder from `from` on.
    template <class Recorder>
    static std::vector<std::string> Since(const Recorder& recorder, std::size_t from) {
        // Works on one copy of the calls so that both iterators belong to the same vector. The
        // start is clamped to the size: asking from 3 when two calls were recorded gives an empty
        // list, not an iterator past the end.
        const std::vector<std::string> all = recorder.Calls();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    // Reads the delay of the maintenance owner's timer 23 in milliseconds; 10000 is ten seconds.
    // The same number is the user type of the expiry event in the clock test.
    std::uint32_t AgentTimerDelay() {
        return bench.application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, 23).GetDelay();
    }

    // A key, the cash service's answer, its calls and the screen shown; the state stays.
    struct KeyCase {
        const char* key;
        int answer;
        std::vector<std::string> cash;
        const char* screen;
    };
    template <std::size_t N>
    void ExpectKeys(const KeyCase (&cases)[N]) {
        // Taken once before the first key, so a state change caused by one key shows up in that
        // case and is not accepted as the new normal by the next.
        const int state = automaton().GetState();
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.key);
            cash.answer = c.answer;
            // Counted afresh for each key, so the comparison covers the calls this key caused. An
            // empty expected list therefore means that the cash service was not called.
            const std::size_t before = cash.Calls().size();
            EXPECT_EQ(Answer(Key(c.key)), AUTOMATON_OK);
            EXPECT_EQ(Since(cash, before), c.cash);
            // Compares the last screen drawn, not the number of screens. The caller must have
            // entered a state that draws one, as back() needs a recorded call.
            EXPECT_EQ(screens.Calls().back(), c.screen);
            EXPECT_EQ(automaton().GetState(), state);
        }
    }

    Bench bench;
    Screens screens;
    Cash cash;
    Servitude servitude;
    Dispenser dispenser;
    AddValueReader reader;
};

// ---- input/output, recycler and token-trash screens --------------------------

TEST_F(MaintenanceResetScreensTest, TheOutputTestDrivesTheKeysOutputAndMarksItsRowOnlyForAKeyOfTheScreen) {
    Enter(STATE_MAINTENANCE_NEWMMI_TEST_DIO);
    EXPECT_EQ(screens.Calls().back(), "DisplayDioTest -1 0");
    // Odd keys switch on and even keys switch off, and two neighbouring keys share row (key - 1) /
    // 2: key 7 gives row 3 and "on", key 10 gives row 4 and "off". The output number does not
    // follow the row: rows 0, 2, 3 and 4 drive outputs 2, 1, 5 and 3.
    const KeyCase cases[] = {
        {"1", 0, {"TestDioFunction 2 1"}, "DisplayDioTest 0 1"},
        {"2", 0, {"TestDioFunction 2 0"}, "DisplayDioTest 0 1"},
        {"7", 0, {"TestDioFunction 5 1"}, "DisplayDioTest 3 1"},
        {"10", 0, {"TestDioFunction 3 0"}, "DisplayDioTest 4 1"},
        {"5", 3, {"TestDioFunction 1 1"}, "DisplayDioTest 2 0"},  // refused: the row fails
        {"0", 0, {}, "DisplayDioTest -1 0"},                      // outside the screen: no output, no row
        {"", 0, {}, "DisplayDioTest -1 0"},
        {"11", 0, {}, "DisplayDioTest -1 0"},
    };
    ExpectKeys(cases);
    // Leaving is answered with AUTOMATON_NEXT_STATE and the target is read from GetNextState(),
    // because the handler is called directly and nothing enters the state here.
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_IO_MAINTEN_MENU);
    EXPECT_FALSE(bench.TracedAnywhere("ECS Received"));
}

TEST_F(MaintenanceResetScreensTest, WithoutTheBoardsTestsAKeyOfTheScreenShowsItsRowFailed) {
    bench.mode.components[RORORODUZ_COMP] = &bench.cash;  // a cash service without the board's tests
    ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    Enter(STATE_MAINTENANCE_NEWMMI_TEST_DIO);
    // The same key gave "DisplayDioTest 0 1" with the board's tests present. The row is still
    // worked out from the key, but with no interface to ask, the result stays 0.
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().back(), "DisplayDioTest 0 0");
    Enter(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER);
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().back(), "DisplayResetRecycler 1 0");
}

TEST_F(MaintenanceResetScreensTest, TheSensorTestSwitchesTheTestModeOnAtItsEntryAndOffAtItsEscape) {
    Enter(STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR);
    // Reading from call 0 fixes the order as well: the sensor states are fetched first and the
    // test mode is switched on afterwards.
    EXPECT_EQ(Since(cash, 0), (std::vector<std::string>{"GetDioSensorStates", "SetDioSensorTestMode 1"}));
    EXPECT_EQ(screens.Count("DisplayDioSensorTest"), 1);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    // The key is accepted but sends nothing, so the count stays at the two calls of the entry.
    EXPECT_EQ(cash.Calls().size(), 2u);
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    // The entry and the escape must stay paired; without this call the sensors would be left in
    // the test mode after the screen is gone.
    EXPECT_EQ(cash.Calls().back(), "SetDioSensorTestMode 0");
    EXPECT_EQ(automaton().GetNextState(), STATE_IO_MAINTEN_MENU);
}

TEST_F(MaintenanceResetScreensTest, TheRecyclerResetTakesTheKeysRecyclersAndAnotherKeyResetsNone) {
    Enter(STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER);
    EXPECT_EQ(screens.Calls().back(), "DisplayResetRecycler -1 0");
    // Key 1 takes the first recycler, key 2 the second and key 3 both, and the row is the key
    // minus one. Key 3 appears twice to show that a refusal (answer 3) changes the result and not
    // the row or the call.
    const KeyCase cases[] = {
        {"1", 0, {"ResetRecycler 1 0"}, "DisplayResetRecycler 0 1"},
        {"2", 0, {"ResetRecycler 0 1"}, "DisplayResetRecycler 1 1"},
        {"3", 0, {"ResetRecycler 1 1"}, "DisplayResetRecycler 2 1"},
        {"3", 3, {"ResetRecycler 1 1"}, "DisplayResetRecycler 2 0"},
        {"4", 0, {}, "DisplayResetRecycler -1 0"},
        {"0", 0, {}, "DisplayResetRecycler -1 0"},
    };
    ExpectKeys(cases);
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
    // The management menu is drawn exactly once over the whole test, although the next state is
    // named but not entered.
    EXPECT_EQ(screens.Count("DisplayKivManagementMenu"), 1);
}

TEST_F(MaintenanceResetScreensTest, TheTokenTrashResetsOnKeyOneOnlyAndShowsWhetherTheDispenserDidIt) {
    // A nonzero start value is needed to tell a key that resets counter 118 from one that leaves
    // it alone: 37 must survive key 2 and become 0 on key 1.
    bench.counters.Put(118, 37);
    Enter(STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH);
    EXPECT_EQ(screens.Calls().back(), "DisplayResetTokenTrashResult 0");
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_OK);
    EXPECT_EQ(bench.counters.Value(118), 37);
    EXPECT_EQ(dispenser.Count("ResetTrashBin"), 0);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(bench.counters.Value(118), 0);
    EXPECT_EQ(dispenser.Count("ResetTrashBin"), 1);
    EXPECT_EQ(screens.Calls().back(), "DisplayResetTokenTrashResult 1");
    // A refusing dispenser turns the shown result back to 0. The counter is not looked at again
    // here, as the first reset already left it at 0.
    dispenser.answer = 3;
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().back(), "DisplayResetTokenTrashResult 0");
}

TEST_F(MaintenanceResetScreensTest, TheTrashBoxScreensLeaveForTheTokenMenuAndTheExtractionClearsTheTrash) {
    Enter(STATE_MAINTENANCE_TD_TRASHBOX_INSERT);
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
    // The screen is entered again for the second key, so both answers start from the same state:
    // key 2 goes back to the token menu, key 1 goes on to the insertion process.
    Enter(STATE_MAINTENANCE_TD_TRASHBOX_INSERT);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);

    // Both counters start nonzero. Counter 1037 must keep 4711 after key 3, and both must be 0
    // after key 1.
    bench.counters.Put(118, 12);
    bench.counters.Put(1037, 4711);
    Enter(STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT);
    EXPECT_EQ(Answer(Key("3")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.counters.Value(1037), 4711);
    Enter(STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
    // Read from the first call on, so this also proves that the insertion keys and key 3 never
    // reached the dispenser. The extraction alarm is raised before the trash is reset.
    EXPECT_EQ(Since(dispenser, 0), (std::vector<std::string>{"RaiseTrashBoxExtractionAlarm 1", "ResetTrashBin"}));
    EXPECT_EQ(bench.counters.Value(118), 0);
    EXPECT_EQ(bench.counters.Value(1037), 0);
    // One completion for the whole test so far. The later check of size 1 builds on this to show
    // that the insertion's result adds none.
    EXPECT_EQ(bench.proxy.Completions(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{43, 1}}));

    // No trash box any more: the insertion's result shows the failure and answers nothing.
    Enter(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT);
    EXPECT_EQ(bench.proxy.Completions().size(), 1u);
    EXPECT_EQ(bench.counters.Value(1037), 0);
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
}

// ---- add-value reader tests ---------------------------------------------------

TEST_F(MaintenanceResetScreensTest, TheCardLoaderTestPollsTheReaderUntilItsEscapeLetsTheCashServicePollAgain) {
    Enter(STATE_MAINTENANCE_CARDLOADER_TEST);
    EXPECT_EQ(Since(reader, 0), (std::vector<std::string>{"StartPollingAddValue", "SetAddValueOption8 1"}));
    EXPECT_EQ(screens.Calls().back(), "DisplayCardLoaderTest 103 0");
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(reader.Calls().back(), "EjectAddValueCard");
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    // The entry made calls 0 and 1 and the eject was call 2, so index 3 starts at the calls of the
    // escape. Polling is stopped before option 8 is cleared.
    EXPECT_EQ(Since(reader, 3), (std::vector<std::string>{"StopPollingAddValue", "SetAddValueOption8 0"}));
    EXPECT_EQ(cash.Calls().back(), "SetDisablePolling 0");
    EXPECT_EQ(automaton().GetNextState(), STATE_ADDVALUE_MAINTEN_MENU);

    // Without the reader the cash service polls again all the same.
    bench.mode.components.erase(ADDVALUE_CSC_COMP);
    // The reader was erased without a new activation, and the screen still opens with the same
    // caption and position.
    Enter(STATE_MAINTENANCE_CARDLOADER_TEST);
    EXPECT_EQ(screens.Calls().back(), "DisplayCardLoaderTest 103 0");
    // The first half already recorded "SetDisablePolling 0", so the calls are counted from here to
    // prove that the second escape sends its own.
    const std::size_t before = cash.Calls().size();
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(Since(cash, before), (std::vector<std::string>{"SetDisablePolling 0"}));
}

TEST_F(MaintenanceResetScreensTest, TheAddValueOutputTestSetsOptionNineByItsKeysAndClearsItAtItsEscape) {
    Enter(STATE_MAINTENANCE_ADDVALUE_DIO_TEST);
    EXPECT_EQ(screens.Calls().back(), "DisplayCardLoaderTest 104 2");
    for (const char* key : {"1", "2", "3"}) EXPECT_EQ(Answer(Key(key)), AUTOMATON_OK);
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    // Four events, three keys and one escape, give three calls. The list fixes their values and
    // order: on once, then off twice.
    EXPECT_EQ(Since(reader, 0),
              (std::vector<std::string>{"SetAddValueOption9 1", "SetAddValueOption9 0", "SetAddValueOption9 0"}));
    EXPECT_EQ(automaton().GetNextState(), STATE_ADDVALUE_MAINTEN_MENU);
}

TEST_F(MaintenanceResetScreensTest, ThePrinterTestShowsItsThreeStepsWithOrWithoutTheReader) {
    Enter(STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST);
    EXPECT_EQ(reader.Count("PrinterTest"), 1);
    // With the reader present the entry starts its test and does not show step 2 by itself.
    // Without the reader, below, the entry alone runs through steps 1, 2 and 3.
    EXPECT_EQ(screens.Count("DisplayPrinterTestResult 2"), 0);
    bench.mode.components.erase(ADDVALUE_CSC_COMP);
    ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    // Counted after the second activation, so the comparison holds just the screens drawn by the
    // entry that follows.
    const std::size_t before = screens.Calls().size();
    Enter(STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST);
    EXPECT_EQ(Since(screens, before),
              (std::vector<std::string>{"DisplayPrinterTestResult 1", "DisplayPrinterTestResult 2",
                                        "DisplayPrinterTestResult 3"}));
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_ADDVALUE_MAINTEN_MENU);
}

TEST_F(MaintenanceResetScreensTest, TheAddValueVersionIsTheLibrarysStampedFileVersionOrEmpty) {
    // Builds a new automaton for each library path, enters the version screen and returns the last
    // screen call. The lambda returns a string, so it checks with EXPECT_EQ: ASSERT_EQ needs a
    // function returning void.
    const auto version = [&](const std::string& library) {
        MaintenanceOptions options{std::chrono::milliseconds(0)};
        options.addValueLibrary = library;
        bench.options = options;
        // The old automaton is dropped before the activation so that the next one is made with the
        // options just set.
        bench.automaton.reset();
        EXPECT_EQ(bench.Activate(), AUTOMATON_OK);
        Enter(STATE_MAINTENANCE_ADDVALUE_API_VERSION);
        return screens.Calls().back();
    };
    EXPECT_EQ(version(KIV_STAMPED_ADDVALUE_LIBRARY), "DisplayFirmwareVersion 107 1 3.1.20.7");
    // A path under the test root that yields no file version. The expected text ends in the blank
    // that separates the "1" from the empty version.
    EXPECT_EQ(version(bench.root.Path().string() + "/bin/qmv.dll"), "DisplayFirmwareVersion 107 1 ");
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_ADDVALUE_MAINTEN_MENU);
    EXPECT_FALSE(bench.TracedAnywhere("ECS Received"));
}

// ---- information and settings entries -------------------------------------------

TEST_F(MaintenanceResetScreensTest, ThePowerSupplysScreenShowsItsReadingsAndThePresetTextsForTheRest) {
    Enter(STATE_MAINTENANCE_NEWMMI_UPS_STATUS);
    ASSERT_EQ(screens.Count("DisplayUpsTest"), 1);
    // The fake supply wrote 230.2 and 31.5; the other five expected texts are the automaton's
    // presets, which must reach the screen untouched. The pointers refer to the copy kept in
    // screens.ups.
    const std::pair<const char*, const char*> shown[] = {
        {screens.ups.inputVoltage.data(), "230.2"},  {screens.ups.inputFaultVoltage.data(), "101.0"},
        {screens.ups.outputVoltage.data(), "101.0"}, {screens.ups.outputCurrent.data(), "333"},
        {screens.ups.inputFrequency.data(), "52.0"}, {screens.ups.batteryVoltage.data(), "54.0"},
        {screens.ups.temperature.data(), "31.5"},
    };
    for (const auto& [text, expected] : shown) EXPECT_STREQ(text, expected);
    EXPECT_EQ(screens.upsStatus[0], 1);

    Enter(STATE_MAINTENANCE_NEWMMI_UPS_INFO);
    EXPECT_EQ(screens.Calls().back(), "DisplayUpsInfo UPS 1.0 0");
    // The screen's last digit follows alarm 17 of the servitude component. It is picked up by the
    // entry, so the screen is entered a second time after the alarm is set.
    bench.alarms.active.insert({SERVITUDE_COMP, 17});
    Enter(STATE_MAINTENANCE_NEWMMI_UPS_INFO);
    EXPECT_EQ(screens.Calls().back(), "DisplayUpsInfo UPS 1.0 1");
}

TEST_F(MaintenanceResetScreensTest, TheClockScreensStepFollowsTheCentralSystemsClockAlarm) {
    Enter(STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME);
    EXPECT_EQ(screens.Calls().back(), "DisplaySetSystemTime 0");
    // Step 0 reads no date.
    EXPECT_EQ(Answer(Key("2024-1-2")), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().back(), "DisplaySetSystemTime 0");
    // With this alarm active the step becomes 1. The screen has to be entered again for the change
    // to show.
    bench.alarms.active.insert({CENTRAL_PROXY_COMP, 0});
    Enter(STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME);
    EXPECT_EQ(screens.Calls().back(), "DisplaySetSystemTime 1");

    // The offline load's entry forgets a time-out shown before: the next one is shown again.
    Enter(STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    // The agent timer's expiry, built by hand: the event comes from the automaton itself and
    // carries timer number 23.
    CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
    expiry.SetUserType(23);
    EXPECT_EQ(automaton().TreatAllSelfTimer(expiry), AUTOMATON_OK);
    Enter(STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    EXPECT_EQ(automaton().TreatAllSelfTimer(expiry), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    // Third expiry, but the second since the last entry. The first after an entry is answered in
    // place, the next one leaves for the menu; the entry between the first two expiries is what
    // kept the second from leaving.
    EXPECT_EQ(automaton().TreatAllSelfTimer(expiry), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_ECU_MAINTEN_MENU);
    Enter(STATE_MAINTENANCE_NEWMMI_SET_IP);
    EXPECT_EQ(screens.Calls().back(), "DisplaySetIpResult 0");
    Enter(STATE_MAINTENANCE_ECU);
    EXPECT_EQ(screens.Calls().back(), "DisplayEcuStatus 1");
    Enter(STATE_MAINTENANCE_NEWMMI_TEST_LED);
    EXPECT_EQ(screens.Calls().back(), "DisplayLedTest");
}

TEST_F(MaintenanceResetScreensTest, TheLeaveEndsAtOnceWithEveryModuleInPlaceElseWarnsOfTheModulesOut) {
    // The entry succeeds, yet the automaton is already in another state when it returns: with
    // nothing out of place there is no warning to wait on.
    EXPECT_EQ(Enter(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION), AUTOMATON_OK);
    EXPECT_NE(automaton().GetState(), STATE_MAINTENANCE_CHECK_NOT_IN_POSITION);
    EXPECT_EQ(screens.Count("DisplayNotInPositionWarning 00000000000000"), 0);
    EXPECT_TRUE(bench.TracedAnywhere("every module in place"));

    // Alarm 53 of the token dispenser in state 2 counts as set.
    class StateTwo : public maintenancetest::Alarms {
    public:
        // Clears the whole record before setting the value, so no field of an earlier query is
        // carried over. Every alarm other than the dispenser's 53 reads 0.
        int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
            record = SAlarmRecord{};
            record.value = component == CST_DISPENSER_COMP && alarm == 53 ? 2 : 0;
            return 0;
        }
    } stateTwo;
    bench.mode.components[ALARM_COMP] = &stateTwo;
    // A new automaton is made after the alarm component is replaced, so it starts with the
    // substitute and carries no state over from the first half.
    bench.automaton.reset();
    ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    EXPECT_EQ(Enter(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CHECK_NOT_IN_POSITION);
    // The dispenser's alarm lands in the first of the 14 flags and leaves the other 13 at 0.
    EXPECT_EQ(screens.Calls().back(), "DisplayNotInPositionWarning 10000000000000");
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);
}

TEST_F(MaintenanceResetScreensTest, TheDenominationReportArmsTheAgentTimerForTenSecondsWhateverRanBefore) {
    // Entered first to leave the agent timer at 60000, so the 10000 read afterwards must come from
    // the report's own entry and not from a value that was already there.
    Enter(STATE_MAINTENANCE_NEWMMI_TEST_DIO);
    EXPECT_EQ(AgentTimerDelay(), 60000u);
    Enter(STATE_MAINTENANCE_F56_DENOMINATION_REPORT);
    EXPECT_EQ(screens.Calls().back(), "DisplayDenominationReport");
    EXPECT_EQ(AgentTimerDelay(), 10000u);
}

// ---- top panel, touch screen, lights and the cash module's elements ---------------

TEST_F(MaintenanceResetScreensTest, TheTopPanelSwitchesItsEightIndicatorsAndPictoAndLeavesWithTheModesLights) {
    Enter(STATE_MAINTENANCE_TOP_PANEL_TEST);
    EXPECT_EQ(Answer(Screen(298)), AUTOMATON_OK);
    std::vector<std::string> on;
    // Expected order: indicators 0 to 7 each with signal 1, then the picto on indicator 8 with
    // icon 6. The comparison is on the full list, so a missing, extra or reordered call fails.
    for (int i = 0; i < 8; ++i) on.push_back("IndicStartSoundSignal " + std::to_string(i) + " 1");
    on.push_back("IndicStartSignalPicto 8 6");
    EXPECT_EQ(Since(servitude, 0), on);
    EXPECT_FALSE(bench.TracedAnywhere("problem to control lightening"));
    // From here the indicators refuse. The switching off must still run to its end, the picto
    // being the last call with icon 0, and the refusal is traced as an error.
    servitude.answer = 3;
    const std::size_t before = servitude.Calls().size();
    EXPECT_EQ(Answer(Screen(299)), AUTOMATON_OK);
    EXPECT_EQ(Since(servitude, before).back(), "IndicStartSignalPicto 8 0");
    EXPECT_TRUE(bench.Traced(CTrace::kError, "problem to control switching off"));
    servitude.answer = 0;
    // The mode is set before the leave because the lights are handed back according to it: mode 1
    // gives "IndicUseMode 2".
    bench.mode.mode = 1;
    EXPECT_EQ(Answer(Screen(274)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(servitude.Calls().back(), "IndicUseMode 2");
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(MaintenanceResetScreensTest, TheTouchScreenTestShowsTheButtonAndItsEscapeEndsTheTest) {
    Enter(STATE_MAINTENANCE_TOUCH_SCREEN_TEST);
    MMIAnswerRecord record{};
    // Copies the eight characters without a terminator. The record was zeroed above, so whatever
    // follows them in it is zero.
    std::memcpy(record.buttonId.data(), "Button_7", 8);
    EXPECT_EQ(Answer(WithRecord(243, record)), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().back(), "DisplayTouchScreenTestResult 3 Button_7");
    // The escape does not leave by itself: it is answered with AUTOMATON_OK and posts an event of
    // user type 274. No queue runs in this test, so the posted event is handed back below, and
    // that one leaves.
    EXPECT_EQ(Answer(Screen(kEscape)), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().back(), "SendServiceStatus 1 0");
    // An assertion that stops the test, since front() needs an element.
    ASSERT_EQ(screens.posted.size(), 1u);
    EXPECT_EQ(screens.posted.front().GetUserType(), 274);
    EXPECT_EQ(Answer(screens.posted.front()), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_TOUCHSCREEN_MAINTEN_MENU);
}

TEST_F(MaintenanceResetScreensTest, TheLightTestSwitchesOneLightOfOneToFiveAndRestoresThemAtTheEnd) {
    Enter(STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST);
    ASSERT_EQ(automaton().GetState(), STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST);
    // Builds the light screen's answer: user type 424 with the light's number in the record.
    const auto light = [](std::int32_t number) {
        MMIAnswerRecord record{};
        record.number = number;
        return WithRecord(424, record);
    };
    const std::size_t before = servitude.Calls().size();
    EXPECT_EQ(Answer(light(6)), AUTOMATON_OK);  // no such light: the states are sent unchanged
    EXPECT_EQ(Since(servitude, before), std::vector<std::string>{});
    // Light n is indicator n + 12, so light 1 is indicator 13. Its new signal is 1 because it was
    // off before; light 2, indicator 14, was on and gets 0.
    EXPECT_EQ(Answer(light(1)), AUTOMATON_OK);
    EXPECT_EQ(servitude.Calls().back(), "IndicStartSoundSignal 13 1");
    EXPECT_EQ(Answer(light(2)), AUTOMATON_OK);  // on before: off now
    EXPECT_EQ(servitude.Calls().back(), "IndicStartSoundSignal 14 0");
    EXPECT_EQ(Answer(Screen(274)), AUTOMATON_NEXT_STATE);
    // The leave ends with five calls. The first two put indicator 13 back to 0 and 14 back to 1,
    // the opposite of what the test had switched them to.
    const std::vector<std::string> restored = Since(servitude, servitude.Calls().size() - 5);
    EXPECT_EQ(restored.front(), "IndicStartSoundSignal 13 0");
    EXPECT_EQ(restored[1], "IndicStartSoundSignal 14 1");
}

TEST_F(MaintenanceResetScreensTest, TheElementScreenIsRedrawnWhenAKeptBitIsLost) {
    // All words are cleared first so that the bits set below are the only ones the screen can
    // find.
    cash.words.fill(0);
    cash.words[13] = 0x400;
    cash.words[15] = 0x400;
    cash.words[14] = 0x400;
    cash.words[5] = 1;  // the bank-note module's row keeps word 6
    Enter(STATE_MAINTENANCE_PERIPHERAL_TEST);
    // The entry may draw the screen more than once, so its count is kept as the base for the later
    // comparisons.
    const int drawn = screens.Count("SendMaintGridMsg 48");
    ASSERT_GE(drawn, 1);
    EXPECT_EQ(Answer(Screen(190)), AUTOMATON_OK);
    EXPECT_EQ(screens.Count("SendMaintGridMsg 48"), drawn);
    cash.words[15] = 0;  // one of the pair only: no redraw
    EXPECT_EQ(Answer(Screen(190)), AUTOMATON_OK);
    EXPECT_EQ(screens.Count("SendMaintGridMsg 48"), drawn);
    // Now words 13 and 15 have both lost bit 0x400, and the next poll redraws the screen once
    // more.
    cash.words[13] = 0;
    EXPECT_EQ(Answer(Screen(190)), AUTOMATON_OK);
    EXPECT_EQ(screens.Count("SendMaintGridMsg 48"), drawn + 1);
}

}  // namespace
