// The newer screens' common rules through their ports: the escape to the
// parent or to the return state, held while a command runs; the state's line
// before the keyed text's trace; the check of the modules not in position;
// the screens any event leaves, the power supply's silent status screens and
// the modules flagged by their alarms.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/DeviceSession.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/menus/NewScreenRules.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

// Puts the common screen rules in front of one fake that plays the command flag, the host and the
// trace. Trace lines and the reader's initialisation go to the same list, so its content and order
// show which rule ran and when. A test sets the flag, the cash service or the alarms, calls one
// rule with an event and its screen, then compares the step and the list. The list has to be
// cleared between cases that expect exact content.
class NewScreenWorld : public IDeviceCommandFlag, public INewScreenHost, public IAutomatonTrace {
public:
    bool CommandRunning() const override { return commandRunning; }
    void SetCommandRunning(bool running) override { commandRunning = running; }
    int ReturnState() override { return returnState; }
    bool InitialiseBanknoteReader() override {
        // The note is written only with a cash service, and the returned value tells the rules
        // whether the initialisation took place.
        if (hasCash) lines.push_back("initialise");
        return hasCash;
    }
    bool AlarmSet(std::int16_t component, std::int16_t alarm) override { return alarms.count({component, alarm}) != 0; }
    void Line(int, const std::string& text) override { lines.push_back(text); }

    bool commandRunning = false;
    bool hasCash = true;
    int returnState = STATE_BID_MAINTEN_MENU;
    std::set<std::pair<std::int16_t, std::int16_t>> alarms;
    std::vector<std::string> lines;
};

const std::int16_t kKey = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
const std::int16_t kEscape = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);

CKIVEvent RulesEvent(std::int16_t code, const std::string& typed = {}) {
    CKIVEvent event;
    event.SetUserType(code);
    // The text is attached only when there is one, so an escape or an empty key carries no text
    // item at all.
    if (!typed.empty()) {
        // AddData answers 0 on success. Checking it here keeps a badly built event from passing
        // for a fault of the rules.
        EXPECT_EQ(event.AddData(MMICode(KIVMMI_TAG_KEY_TEXT), typed.data(), typed.size()), 0);
    }
    return event;
}

// The typed text is left empty on purpose of the split: the rules can find it only in the event's
// data.
MMIScreenEvent RulesScreen(std::int16_t code, int state) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.state = state;
    return screen;
}

class NewScreenRulesTest : public ::testing::Test {
protected:
    NewScreenWorld world;
    NewScreenRules rules{NewScreenPorts{&world, &world, &world}};
};

TEST_F(NewScreenRulesTest, EscapeGoesToTheParentOrTheReturnStateAndWaitsForARunningCommand) {
    const std::string traced = "ECS Received - " + std::to_string(kEscape);
    // The first two rows differ only by the running command, which holds the escape without a
    // trace until it ends. The firmware download goes to the return state but writes no trace. The
    // modules check leaves although a command runs, so not every screen waits. The idle state has
    // no way back and stays silently.
    const struct {
        int state;
        bool running;
        MaintenanceStep step;
        std::vector<std::string> lines;
    } cases[] = {
        {STATE_MAINTEN_WAIT_RORORODUZ, true, MaintenanceStep::Stay(), {}},
        {STATE_MAINTEN_WAIT_RORORODUZ, false, MaintenanceStep::To(STATE_BID_MAINTEN_MENU), {traced}},
        {STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD, false, MaintenanceStep::To(STATE_BID_MAINTEN_MENU), {}},
        {STATE_MAINTENANCE_CHECK_NOT_IN_POSITION, true, MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE), {traced}},
        {STATE_MAINTENANCE_IDLE, false, MaintenanceStep::Stay(), {}},
    };
    for (const auto& c : cases) {
        world.commandRunning = c.running;
        world.lines.clear();
        // The code is passed along with the state because it ends the trace text.
        EXPECT_EQ(rules.Escape(c.state, kEscape), c.step) << c.state;
        EXPECT_EQ(world.lines, c.lines) << c.state;
    }
}

TEST_F(NewScreenRulesTest, TheModulesCheckWritesItsLineBeforeTheKeyAndLeavesOnOneOrTwo) {
    // Only "1" and "2" lead anywhere; "3" shows that another key is still traced before it is
    // ignored.
    const struct {
        const char* typed;
        MaintenanceStep step;
    } cases[] = {
        {"1", MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION)},
        {"2", MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE)},
        {"3", MaintenanceStep::Stay()},
    };
    for (const auto& c : cases) {
        world.lines.clear();
        EXPECT_EQ(rules.OnCheckNotInPositionScreen(RulesEvent(kKey, c.typed),
                                                   RulesScreen(kKey, STATE_MAINTENANCE_CHECK_NOT_IN_POSITION)),
                  c.step)
            << c.typed;
        // The whole list is compared, so the state's line must come first and the key's trace
        // second, with nothing after them. For key "1" the second line is "1 - " followed by the
        // keyboard code.
        EXPECT_EQ(world.lines,
                  (std::vector<std::string>{"TreatAllMMIAll - STATE_MAINTENANCE_CHECK_NOT_IN_POSITION MMI event - 216",
                                            std::string(c.typed) + " - " + std::to_string(kKey)}))
            << c.typed;
    }
}

TEST_F(NewScreenRulesTest, EachModuleOutOfPlaceIsFlaggedByItsAlarm) {
    EXPECT_EQ(rules.ModulesNotInPosition(), (std::array<std::uint8_t, 14>{}));
    // Three alarms raise two flags, those at index 1 and 12, so alarms and flags do not match one
    // to one. The other twelve must stay 0.
    world.alarms = {{RORORODUZ_COMP, 113}, {CST_DISPENSER_COMP, 51}, {RORORODUZ_COMP, 53}};
    const std::array<std::uint8_t, 14> flags = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(rules.ModulesNotInPosition(), flags);
}

TEST_F(NewScreenRulesTest, TheBanknoteVersionScreenInitialisesTheReaderAsAnyEventLeavesIt) {
    for (const bool cash : {true, false}) {
        world.hasCash = cash;
        world.lines.clear();
        // The event is a keyboard one, not an escape, and still leaves the screen, with or without
        // the cash service.
        EXPECT_EQ(rules.OnLeaveOnAnyEvent(RulesScreen(kKey, STATE_MAINTENANCE_BNA_GET_VERSION)),
                  MaintenanceStep::To(STATE_BNR_STATUS_MANAGER_MENU));
        // The trace has the wording of an escape but carries the code of the event received, here
        // the keyboard's.
        const std::string traced = "ECS Received - " + std::to_string(kKey);
        // The closing line depends on the initialisation having been done: with cash there are
        // three lines in this order, without it the trace stands alone.
        const std::vector<std::string> expected =
            cash ? std::vector<std::string>{traced, "initialise", "Initializing function has been done"}
                 : std::vector<std::string>{traced};
        EXPECT_EQ(world.lines, expected) << cash;
    }
}

TEST_F(NewScreenRulesTest, ThePowerSupplyScreensNeitherWriteTheirLineNorTraceTheKey) {
    for (const int state : {STATE_MAINTENANCE_NEWMMI_UPS_STATUS, STATE_MAINTENANCE_NEWMMI_UPS_INFO}) {
        EXPECT_EQ(rules.OnDeviceStatusScreen(RulesEvent(kKey, "1"), RulesScreen(kKey, state)), MaintenanceStep::Stay());
        // The list is not cleared between the two states, so the second pass also confirms that
        // nothing was left by the first.
        EXPECT_TRUE(world.lines.empty()) << state;
    }
}

}  // namespace
