// The devices' self tests through their ports: the doors' alarm test refused
// without the servitude or the doors and its screen made of the doors' bytes,
// its answers switching the doors' security; the card dispensers' tests each
// on its own dispenser; the reader and terminal tests that did not start; and
// the touch screen's escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devicetests/DeviceSelfTests.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/framework/IDeviceTest.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

// One test command as the recorder below keeps it. The defaulted comparison covers all three
// fields, so a test can match a whole list of sent commands with one expectation, and a wrong
// status fails it as surely as a wrong command.
struct SelfTestCommand {
    std::int32_t command = 0;
    int function = 0;
    std::int32_t status = 0;
    friend bool operator==(const SelfTestCommand&, const SelfTestCommand&) = default;
};

// Appends what is sent and never empties itself, so a test that runs several cases clears the list
// or looks at its last entry.
class SelfTestCommands : public IDeviceTestsScreens {
public:
    // The value list has no name and is dropped: a change in the values sent goes unnoticed by
    // these tests.
    void SendTestCommand(std::int32_t command, int function, std::int32_t status,
                         std::initializer_list<std::int32_t>) override {
        sent.push_back({command, function, status});
    }
    void SendGrid(const MMIMaintGridMsg&) override {}
    void ShowTestMenu() override { ++menus; }
    std::vector<SelfTestCommand> sent;
    int menus = 0;
};

// The printer, touch screen, post and in-service calls share one list of texts, which lets a test
// check their order as well as their content.
class SelfTestScreens : public ISelfTestScreens {
public:
    void SendIntrusionScreen(const IntrusionScreen& screen) override { intrusion = screen; }
    void ShowError(int function) override { errors.push_back(function); }
    void ShowPrinterResult(int result) override { calls.push_back("printer " + std::to_string(result)); }
    void ShowTouchScreenTest() override { calls.push_back("touch screen"); }
    // A null button adds nothing to the text. Result 3 with button B12 is kept as "touch 3 B12".
    void ShowTouchScreenResult(int result, const char* button) override {
        calls.push_back("touch " + std::to_string(result) + (button != nullptr ? std::string(" ") + button : ""));
    }
    void PostScreenEvent(std::int16_t code) override { calls.push_back("post " + std::to_string(code)); }
    void SendInService() override { calls.push_back("in service"); }
    // An empty name is returned without the prefix, which is how a test makes the naming fail.
    // Otherwise the prefix "TO_MMI_" and the default name give "TO_MMI_7_1".
    std::string TemporaryName(const char* prefix) override { return name.empty() ? name : prefix + name; }
    // Stays empty until a screen is sent, so a test can tell no screen from a screen full of
    // zeros.
    std::optional<IntrusionScreen> intrusion;
    std::vector<int> errors;
    std::vector<std::string> calls;
    std::string name = "7_1";
};

class SelfTestDoors : public IDoorSecurity {
public:
    bool HasServitude() override { return servitude; }
    bool ServitudeOutOfService() override { return outOfService; }
    // Alternating 0 and 1 makes a shift by one door visible. The bytes are filled even when an
    // error is returned, so the caller has to go by the return value and not by the buffer.
    int ReadDoors(std::uint8_t* read, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) read[i] = static_cast<std::uint8_t>(i % 2);
        return readError;
    }
    // Done() gives 0, so the sum is the configured result, and the call is recorded even when that
    // result is a refusal.
    int DenyOpening() override { return Done("deny") + denyResult; }
    int AcceptOpening() override { return Done("accept") + acceptResult; }
    int Done(const std::string& call) {
        calls.push_back(call);
        return 0;
    }
    bool servitude = true;
    bool outOfService = false;
    int readError = 0;
    int denyResult = 0;
    int acceptResult = 0;
    std::vector<std::string> calls;
};

// Records the maintenance mode switches in order; the rest of the interface answers 0 or false and
// leaves no mark.
class SelfTestDoorMode : public ICashAcceptanceTest {
public:
    int TestCoinAcceptor() override { return 0; }
    int OpenCoinAcceptor() override { return 0; }
    int TestBNAcceptor() override { return 0; }
    int DenyPayment(std::uint32_t, std::uint32_t) override { return 0; }
    int MaintenanceCloseEscrow(bool) override { return 0; }
    int MaintenanceCloseAcceptor() override { return 0; }
    int MoneyatOutlet(bool) override { return 0; }
    int GetPeripheralModuleStatus(std::uint32_t) override { return 0; }
    bool IsNotStarted() const override { return false; }
    int BoxSecuSetMaintenanceMode(bool on) override {
        modes.push_back(on);
        return 0;
    }
    std::vector<bool> modes;
};

// Counts the tests it is asked for, failed ones included, and answers with the configured result
// whatever the arguments. The count shows which of the three dispensers was reached.
class SelfTestDispenser : public testsupport::FakeTokenDispenser {
public:
    int TestFunction(std::int32_t, const void*, std::int32_t) override {
        ++tests;
        return result;
    }
    int tests = 0;
    int result = 0;
};

// Carries two interfaces because the fixture hands the same reader object to both the reader port
// and the card presence port.
class SelfTestDevice : public IDeviceTest, public ICardPresence {
public:
    int TestPeripheral() override { return result; }
    // The answer is the running count, so it is 1, then 2, and never 0.
    int IsCardPresent() override { return ++presenceAsked; }
    int result = 0;
    int presenceAsked = 0;
};

// Serves as both the host and the running flag. The flag's changes are kept as a list, not as a
// last value, so a flag raised and then lowered differs from one that was never raised.
class SelfTestHost : public IDeviceTestsHost, public IDeviceTestFlag {
public:
    void Settle(int state) override { settled = state; }
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    const std::uint8_t* UnavailabilityFlags() override { return nullptr; }
    void SetDeviceTestRunning(bool on) override { running.push_back(on); }
    std::optional<int> settled;
    std::vector<int> relaunched;
    std::vector<bool> running;
};

class SelfTestLines : public IAutomatonTrace {
public:
    void Line(int, const std::string& text) override { lines.push_back(text); }
    // Matches a part of a line, so the expected text need not cover the whole line. Lines pile up
    // during a test; one that loops over cases must clear them or an earlier case could satisfy a
    // later check.
    bool Has(const std::string& part) const {
        for (const std::string& text : lines)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

MMIScreenEvent SelfTestScreen(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

// GoogleTest builds a new fixture for each test, so the recorders start empty and the devices
// start out answering success.
class DeviceSelfTestsTest : public ::testing::Test {
protected:
    // Returned by value, so a test can blank some ports in its copy and build a second unit over
    // the same fakes without touching the first one.
    DeviceSelfTestsPorts Ports() {
        DeviceSelfTestsPorts ports;
        ports.commands = &commands;
        ports.screens = &screens;
        ports.doors = &doors;
        ports.doorMode = &doorMode;
        ports.ctDispenser = &ct;
        ports.cscDispenser = &csc;
        ports.tfcDispenser = &tfc;
        ports.terminal = &terminal;
        ports.reader = &reader;
        ports.cardPresence = &reader;
        ports.flag = &host;
        ports.host = &host;
        ports.trace = &trace;
        return ports;
    }
    SelfTestCommands commands;
    SelfTestScreens screens;
    SelfTestDoors doors;
    SelfTestDoorMode doorMode;
    SelfTestDispenser ct, csc, tfc;
    SelfTestDevice terminal, reader;
    SelfTestHost host;
    SelfTestLines trace;
    // Must stay the last member: members are built in the order they are declared, and Ports()
    // takes the addresses of the fakes above. In the reverse order of destruction the unit also
    // goes before what it points to.
    DeviceSelfTests unit{Ports()};
};

TEST_F(DeviceSelfTestsTest, TheIntrusionScreenCarriesTheDoorsUnderAFreshNameAndArmsTheTimer) {
    EXPECT_TRUE(unit.BeginIntrusion());
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_INTRUSION_TEST);
    ASSERT_TRUE(screens.intrusion.has_value());
    EXPECT_EQ(screens.intrusion->name, "TO_MMI_7_1");
    // The fake gives door i the value i % 2, so door 1 reads 1 and door 2 reads 0.
    EXPECT_EQ(screens.intrusion->doors[1], 1);
    EXPECT_EQ(screens.intrusion->doors[2], 0);
    // The twelve bytes are traced in order, with a space after each one, the last included.
    EXPECT_TRUE(trace.Has("In CreateIntrusionScreen() - doors state : 0 1 0 1 0 1 0 1 0 1 0 1 "));
    EXPECT_EQ(host.relaunched, std::vector<int>{DeviceSelfTests::kIntrusionFunction});
    EXPECT_TRUE(screens.errors.empty());
}

// Each case breaks one condition of the start and leaves the others good, so the traced text tells
// which check stopped it.
TEST_F(DeviceSelfTestsTest, AnIntrusionTestThatCannotStartShowsTheErrorScreenWithoutArmingTheTimer) {
    struct Case {
        const char* what;
        bool servitude;
        bool outOfService;
        int readError;
        std::string name;
        const char* error;
    };
    for (const Case& c : {
             Case{"no servitude", false, false, 0, "1", "m_pServitude NULL Pointer"},
             Case{"out of service", true, true, 0, "1", "Servitude Out Of Service"},
             Case{"doors unread", true, false, 3, "1", "Error on BoxSecuGetDoorsState command"},
             Case{"no name", true, false, 0, "", "CreateIntrusionScreen failed"},
             Case{"name too long", true, false, 0, std::string(300, 'x'), "CreateIntrusionScreen failed"},
         }) {
        doors.servitude = c.servitude;
        doors.outOfService = c.outOfService;
        doors.readError = c.readError;
        // Assigned in place because the unit holds this object's address. It also empties the
        // recorded screen and errors of the previous case.
        screens = SelfTestScreens{};
        screens.name = c.name;
        host.relaunched.clear();
        // The last two cases expect the same text, so without this the second would pass on the
        // first one's line.
        trace.lines.clear();
        EXPECT_FALSE(unit.BeginIntrusion()) << c.what;
        EXPECT_FALSE(screens.intrusion.has_value()) << c.what;
        EXPECT_EQ(screens.errors, std::vector<int>{DeviceSelfTests::kIntrusionFunction}) << c.what;
        EXPECT_TRUE(host.relaunched.empty()) << c.what;
        EXPECT_TRUE(trace.Has(c.error)) << c.what;
    }
    // A missing name is refused like an empty one: no screen comes back.
    EXPECT_FALSE(unit.CreateIntrusionScreen(nullptr).has_value());
}

TEST_F(DeviceSelfTestsTest, TheAlarmTestLocksTheDoorsInMaintenanceModeAndTheLeaveUnlocksThem) {
    EXPECT_EQ(unit.OnIntrusionScreen(SelfTestScreen(E_TEST_ALARM)).step, MaintenanceStep::Stay());
    EXPECT_EQ(unit.OnIntrusionScreen(SelfTestScreen(E_STOP_ALARM)).step, MaintenanceStep::Stay());
    // Leaving switches the mode off and accepts the opening even though the stop has just done
    // both, hence the second false and the second accept below. Doors can't stay locked because
    // the stop was skipped.
    EXPECT_EQ(unit.OnIntrusionScreen(SelfTestScreen(E_TEST_PERIPH)).step,
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(doorMode.modes, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(doors.calls, (std::vector<std::string>{"deny", "accept", "accept"}));
    EXPECT_EQ(commands.menus, 1);
    // A door event is only acknowledged; the information's return goes back without touching the doors.
    EXPECT_EQ(unit.OnIntrusionScreen(SelfTestScreen(E_INTRUSION)).step, MaintenanceStep::Stay());
    EXPECT_EQ(unit.OnIntrusionScreen(SelfTestScreen(E_INFO_ACTION_RETURN)).step,
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // Still the three calls from before: deny, accept, accept.
    EXPECT_EQ(doors.calls.size(), 3u);
    // A refused deny is traced and is the answer's result.
    doors.denyResult = 3;
    // The refusal doesn't move the state machine: the step is to stay, and the code 3 travels in
    // the result.
    const ScreenAnswer refused = unit.OnIntrusionScreen(SelfTestScreen(E_TEST_ALARM));
    EXPECT_EQ(refused.step, MaintenanceStep::Stay());
    EXPECT_EQ(refused.result, 3);
    EXPECT_TRUE(trace.Has("TreatAllMMIAll - Test Alarm : error in BoxSecuDenyOpening  - 3"));
    // So is a refused accept on the stop.
    doors.acceptResult = 4;
    const ScreenAnswer stopped = unit.OnIntrusionScreen(SelfTestScreen(E_STOP_ALARM));
    EXPECT_EQ(stopped.step, MaintenanceStep::Stay());
    EXPECT_EQ(stopped.result, 4);
    EXPECT_TRUE(trace.Has("TreatAllMMIAll - Test Alarm : error in BoxSecuAcceptOpening  - 4"));
}

// Every case runs one started and one refused test on the same dispenser, through the state that
// selects it.
TEST_F(DeviceSelfTestsTest, EachCardDispenserTestRunsOnItsOwnDispenser) {
    struct Case {
        int state;
        SelfTestDispenser* device;
        int function;
        std::int32_t begin;
        std::int32_t failure;
    };
    for (const Case& c :
         {Case{STATE_MAINTENANCE_CT_DISPENSOR_TEST, &ct, 43, E_TEST_CT_DISP_BEGIN, E_TEST_CT_DISP_END},
          Case{STATE_MAINTENANCE_CSC_DISPENSOR_TEST, &csc, 44, E_TEST_CSC_DISP_BEGIN, E_TEST_CSC_DISP_END},
          Case{STATE_MAINTENANCE_TFC_DISPENSOR_TEST, &tfc, 42, E_TEST_TFC_DISP_BEGIN, E_TEST_TFC_DISP_END}}) {
        commands.sent.clear();
        c.device->result = 0;
        EXPECT_TRUE(unit.BeginCardDispenser(c.state)) << c.state;
        // Exactly one call on the expected device, before the refused try adds its own.
        EXPECT_EQ(c.device->tests, 1) << c.state;
        EXPECT_EQ(commands.sent, (std::vector<SelfTestCommand>{{c.begin, c.function, 0}})) << c.state;
        // A non-zero answer is a refusal: the start returns false and the end command is sent with
        // status 0.
        c.device->result = 4;
        EXPECT_FALSE(unit.BeginCardDispenser(c.state)) << c.state;
        EXPECT_EQ(commands.sent.back(), (SelfTestCommand{c.failure, c.function, 0})) << c.state;
    }
    // Three states with two tries each make six calls, so no try reached a neighbouring dispenser
    // as well.
    EXPECT_EQ(ct.tests + csc.tests + tfc.tests, 6);
    // Only the TFC's test keeps whether it started.
    EXPECT_EQ(host.running, (std::vector<bool>{true, false}));
}

TEST_F(DeviceSelfTestsTest, AMissingCardDispenserFailsOnlyTheTfcsTest) {
    // Works on a copy; the fixture's own unit keeps its dispensers.
    DeviceSelfTestsPorts ports = Ports();
    ports.ctDispenser = ports.cscDispenser = ports.tfcDispenser = nullptr;
    DeviceSelfTests alone{ports};
    // Without their dispensers the CT and CSC tests still report a start; the TFC's reports
    // failure, traces it and lowers the running flag.
    EXPECT_TRUE(alone.BeginCardDispenser(STATE_MAINTENANCE_CT_DISPENSOR_TEST));
    EXPECT_TRUE(alone.BeginCardDispenser(STATE_MAINTENANCE_CSC_DISPENSOR_TEST));
    EXPECT_FALSE(alone.BeginCardDispenser(STATE_MAINTENANCE_TFC_DISPENSOR_TEST));
    EXPECT_TRUE(trace.Has("In BeginTFCDispensorTest - Unable to get IDispenser interface"));
    EXPECT_EQ(host.running, std::vector<bool>{false});
}

TEST_F(DeviceSelfTestsTest, AReaderTestThatDidNotStartIsNotLeftRunning) {
    reader.result = 3;
    EXPECT_FALSE(unit.BeginReader());
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_RW_TEST);
    // The flag is raised first and lowered again on the refusal, so no later event finds a test
    // marked as running.
    EXPECT_EQ(host.running, (std::vector<bool>{true, false}));
    EXPECT_EQ(commands.sent.back(), (SelfTestCommand{E_FUNCTION_DISPLAY, 38, 2}));
    // The card's presence is asked once even though the test was refused.
    EXPECT_EQ(reader.presenceAsked, 1);
    // A new try asks the card's presence again and enters the test afresh.
    EXPECT_EQ(unit.OnReaderScreen(SelfTestScreen(E_RETEST)), MaintenanceStep::To(STATE_MAINTENANCE_RW_TEST));
    EXPECT_EQ(reader.presenceAsked, 2);

    terminal.result = 1;
    EXPECT_FALSE(unit.BeginTerminal());
    // The terminal sends the same command for both outcomes; the status tells them apart, 0 for a
    // failed test and 1 for a good one.
    EXPECT_EQ(commands.sent.back(), (SelfTestCommand{E_TEST_TPE_END, 39, 0}));
    terminal.result = 0;
    EXPECT_TRUE(unit.BeginTerminal());
    EXPECT_EQ(commands.sent.back(), (SelfTestCommand{E_TEST_TPE_END, 39, 1}));
}

TEST_F(DeviceSelfTestsTest, TheTouchScreensButtonIsEchoedAndItsEscapeAsksTheLeave) {
    MMIScreenEvent button = SelfTestScreen(E_BUTTON_SELECTED);
    // Four characters: the three letters and the terminating zero that ends the button's text.
    std::copy_n("B12", 4, button.record.buttonId.begin());
    EXPECT_EQ(unit.OnTouchScreen(button), MaintenanceStep::Stay());
    // The escape doesn't leave by itself. It posts E_TEST_PERIPH and stays; the state changes when
    // that event is handled, as the last call below shows.
    EXPECT_EQ(unit.OnTouchScreen(SelfTestScreen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), MaintenanceStep::Stay());
    EXPECT_EQ(screens.calls,
              (std::vector<std::string>{"touch 3 B12", "post " + std::to_string(E_TEST_PERIPH), "in service"}));
    EXPECT_EQ(unit.OnTouchScreen(SelfTestScreen(E_TEST_PERIPH)), MaintenanceStep::To(STATE_TOUCHSCREEN_MAINTEN_MENU));
    // The three events together lower the flag once and never raise it.
    EXPECT_EQ(host.running, std::vector<bool>{false});
}

}  // namespace
