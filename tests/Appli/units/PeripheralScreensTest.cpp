// The health screens through their ports: the peripheral states' lines and
// menu, the power cut, the alarm screens of the chosen peripheral, a command
// without a temporary name, the device status entries and the answers of the
// peripheral states, the peripheral alarms and the peripheral detail.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/screens/PeripheralScreens.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

using HealthLines = std::vector<std::string>;

// One object plays the eight ports of the screens under test. Calls whose order the tests check go
// through Note into `done`, the shown content goes into the line vectors and the menu map, and the
// answers come from public fields that a test sets before it acts. The clears, the added lines and
// Enter leave no note, so `done` alone does not tell when lines were filled or the state changed.
class HealthWorld : public IPeripheralScreens,
                    public IPeripheralCommands,
                    public IPeripheralAlarms,
                    public IAlarmTexts,
                    public IPeripheralRights,
                    public IAlarmReceipt,
                    public IPeripheralScreensHost,
                    public IAutomatonTrace {
public:
    void ClearPeripheralStateLines() override { stateLines.clear(); }
    void AddPeripheralStateLine(const std::string& line) override { stateLines.push_back(line); }
    void ShowPeripheralStates() override { Note("show states"); }
    void ClearMenuFunctions() override { menu.clear(); }
    void AddMenuFunction(std::int32_t position, std::int32_t function) override { menu[position] = function; }
    void ClearAlarmLines() override { alarmLines.clear(); }
    void AddAlarmLine(const std::string& line) override { alarmLines.push_back(line); }
    void ShowAlarmHistory() override { Note("show alarms"); }
    // A position without an entry gives -1. With a menu holding positions 1 and 2, a typed 9 ends
    // here, and the detail test expects the screen to stay with its choice unchanged.
    std::int32_t MenuFunction(int position) override {
        const auto found = menu.find(position);
        return found != menu.end() ? found->second : -1;
    }
    void Post(std::int16_t code) override { Note("post " + std::to_string(code)); }

    // The command is written into the message before the answer is given, because Send later reads
    // it back for its own note. With `named` false this plays the missing temporary name, yet the
    // attempt is still noted, so a test can tell a refused command from one that was not tried.
    bool Prepare(MMIMaintMsg& message, std::int32_t command, std::int32_t function) override {
        message.command = command;
        Note("prepare " + std::to_string(command) + " " + std::to_string(function));
        return named;
    }
    void Send(MMIMaintMsg& message) override { Note("send " + std::to_string(message.command)); }

    PeripheralStates States() override { return states; }
    // An unknown peripheral has an empty history, so a test fills in just the peripherals it
    // needs.
    std::vector<SAlarmRecord> History(std::int16_t peripheral) override {
        const auto found = histories.find(peripheral);
        return found != histories.end() ? found->second : std::vector<SAlarmRecord>{};
    }
    std::string DateFormat() override { return "D"; }
    // The dates are kept so that a test can count how many records were asked for; a second call
    // overwrites them. The answer does not depend on the dates: the caller has to match texts to
    // records by position.
    std::vector<std::string> DriverErrors(const std::vector<std::string>& dates) override {
        asked = dates;
        return driverTexts;
    }

    // The set names the hidden peripherals, so with nothing set up each peripheral is shown. The
    // three agent sets below work the other way round: empty means no right at all.
    bool Shows(int peripheral) override { return hidden.count(peripheral) == 0; }
    bool OperationAgentsHold(int function) override { return operation.count(function) != 0; }
    bool MaintenanceAgentsHold(int function) override { return maintenance.count(function) != 0; }
    bool AgentHolds(int function) override { return agent.count(function) != 0; }
    int AgentType() override { return 3; }

    bool Allowed() override { return printing; }
    void Add(const CKIVEvent&) override { Note("receipt add"); }
    void BuildAndPrint() override { Note("receipt print"); }
    // The returned step makes the port's answer visible in the result of the screen handler, which
    // is expected to pass it on unchanged.
    MaintenanceStep OpenPrintKeyIn(int function) override {
        Note("key-in " + std::to_string(function));
        return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
    }

    // Enter changes the state at once, unlike a returned MaintenanceStep, which the tests compare
    // as a value and do not carry out. That is why several tests check `world.state` and the step
    // separately.
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { Note("timer " + std::to_string(function)); }
    void SetSelectionMode(bool on) override { Note(on ? "selection on" : "selection off"); }
    bool AgentPowerCut() override { return powerCut; }
    void LeaveClassicMenu() override { Note("no classic menu"); }
    void ShowKivManagementMenu() override { Note("kiv management menu"); }
    void ShowOperationDataMenu() override { Note("operation data menu"); }
    void ShowTestPeripheralMenu() override { Note("test menu"); }
    bool CheckoutStarted() override { return checkoutStarted; }
    void ClearCheckoutStarted() override { Note("checkout cleared"); }

    void Line(int, const std::string& text) override { traces.push_back(text); }

    void Note(std::string line) { done.push_back(std::move(line)); }
    // Hands over the notes and leaves `done` empty, so an expectation covers the calls since the
    // previous Fresh. Leaving one out makes the next expectation see the notes of both steps.
    HealthLines Fresh() { return std::exchange(done, {}); }
    // Looks for a part of a line, and `traces` is not emptied by Fresh. A text traced early in a
    // test therefore still matches at its end.
    bool Traced(const std::string& text) const {
        for (const std::string& line : traces)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The defaults describe the ordinary case: a temporary name is there, no power cut, receipts
    // switched off and the checkout started. A test changes just the condition it is about.
    bool named = true;
    bool powerCut = false;
    bool printing = false;
    bool checkoutStarted = true;
    int state = 0;
    PeripheralStates states;
    std::map<std::int16_t, std::vector<SAlarmRecord>> histories;
    HealthLines driverTexts{"N/A"};
    HealthLines asked;
    std::set<int> hidden, operation, maintenance, agent;
    std::map<std::int32_t, std::int32_t> menu;
    HealthLines stateLines, alarmLines, done, traces;
};

// The component and alarm numbers make up the code on the screen as component * 100 + alarm: 12
// and 4 give 1204. The text ids 22 and 11 are the same for all records and return as the third and
// fourth field of an alarm line, so the code and the severity are what tells two lines apart.
SAlarmRecord HealthAlarm(int component, int alarm, int value, std::int32_t time, int severity = 0) {
    SAlarmRecord record;
    record.componentNumber = static_cast<std::uint16_t>(component);
    record.alarmNumber = static_cast<std::uint16_t>(alarm);
    record.value = value;
    record.time = time;
    record.sourceTextId = 22;
    record.descriptionTextId = 11;
    record.severity = static_cast<std::uint16_t>(severity);
    return record;
}

MMIScreenEvent HealthScreen(std::int16_t code, std::string typed = {}) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.typed = std::move(typed);
    return screen;
}

const std::int16_t kHealthKey = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
const std::int16_t kHealthEscape = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);

class PeripheralScreensTest : public ::testing::Test {
protected:
    // The same object is passed eight times; each pointer converts to the interface of its own
    // port, so the calls of all ports end up in one common order in `done`.
    PeripheralScreensPorts Ports() {
        return PeripheralScreensPorts{&world, &world, &world, &world, &world, &world, &world, &world};
    }
    // The world has to stay declared before the screens. Members are built in this order, and the
    // initialiser of `screens` calls Ports(), which takes the address of the world.
    HealthWorld world;
    PeripheralScreens screens{Ports()};
    const CKIVEvent event{KIVMMI_COMP, AUTO_EVENT};
};

TEST_F(PeripheralScreensTest, ThePeripheralStatesListTheShownPeripheralsLevelsAndTheAgentsFunctions) {
    // 1: no alarm; 2: its alarm needs no function at level 2; 3: level 1 for the maintenance agents'
    // function 40, level 4 for the operation agents' 41; 4 hidden.
    world.states = {{1, {}}, {2, {{2, {0}}}}, {3, {{1, {40}}, {4, {41}}}}, {4, {{1, {0}}}}};
    // The rights are what splits the levels of peripheral 3: function 40 is held on the
    // maintenance side and 41 on the operation side, so its two alarms count for different
    // columns.
    world.maintenance = {40};
    world.operation = {41};
    world.hidden = {4};
    world.agent = {2, 5, 7, 9};
    const PeripheralEntry entry = screens.BeginPeripheralStates();
    EXPECT_EQ(entry.step, MaintenanceStep::Stay());
    EXPECT_FALSE(entry.refused);
    EXPECT_EQ(world.state, STATE_MAINTENANCE_PERIPH_STATE);
    // A line is the peripheral, the maintenance level and the operation level, each level one
    // higher than in the states. Peripheral 1 has no alarm and gets 1,1. Peripheral 2 has level 2
    // for both sides, so 3,3. Peripheral 3 has level 1 for maintenance and 4 for operation, so
    // 2,5. Peripheral 4 is hidden and has no line.
    EXPECT_EQ(world.stateLines, (HealthLines{"1,1,1", "2,3,3", "3,2,5"}));
    // The agent's functions take consecutive positions from 1. Function 9 is held too but gets no
    // position, so holding a right is not enough to appear in this menu.
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 2}, {2, 5}, {3, 7}}));
    // The order matters here: the command is sent before its timer 1 starts, the states are shown
    // next, and timer 0 and the leaving of the classic menu come last.
    EXPECT_EQ(world.Fresh(), (HealthLines{"selection off", "prepare " + std::to_string(E_PERIPH_STATE) + " 1",
                                          "send " + std::to_string(E_PERIPH_STATE), "timer 1", "show states", "timer 0",
                                          "no classic menu"}));
}

TEST_F(PeripheralScreensTest, APowerCutOrAMissingTemporaryNameShowsNoPeripheralStates) {
    world.powerCut = true;
    const PeripheralEntry cut = screens.BeginPeripheralStates();
    EXPECT_EQ(cut.step, MaintenanceStep::To(STATE_MAINTENANCE_AGENT_POWER_CUT));
    // The selection mode is switched off before the power cut is looked at; after that nothing is
    // prepared, shown or timed.
    EXPECT_EQ(world.Fresh(), (HealthLines{"selection off"}));

    world.powerCut = false;
    world.named = false;
    world.states = {{1, {}}};
    // A known state is set first, so that the check below proves the refused entry left it alone.
    world.state = STATE_MAINTENANCE_IDENTIFICATION;
    const PeripheralEntry refused = screens.BeginPeripheralStates();
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.step.Moves());
    EXPECT_EQ(world.state, STATE_MAINTENANCE_IDENTIFICATION);
    EXPECT_TRUE(world.stateLines.empty());
    // Against the successful entry, the send and the leaving of the classic menu are missing,
    // while the show call and both timers still happen. The state lines stay empty although
    // peripheral 1 is there to be listed.
    EXPECT_EQ(world.Fresh(), (HealthLines{"selection off", "prepare " + std::to_string(E_PERIPH_STATE) + " 1",
                                          "timer 1", "show states", "timer 0"}));
    EXPECT_TRUE(world.Traced("AskMMIToDisplayPeripheralStates - error computing temporary path"));
}

TEST_F(PeripheralScreensTest, ThePeripheralAlarmsShowTheChosenPeripheralsActiveCodesOnceWithTheirDriverText) {
    // Peripheral 0's history holds every peripheral's alarms; alarm 100 of 12 has the code of 0 of 13.
    const SAlarmRecord a = HealthAlarm(12, 4, 1, 100, 7);
    const SAlarmRecord off = HealthAlarm(12, 5, 0, 101);
    const SAlarmRecord same = HealthAlarm(13, 0, 1, 102, 2);
    // 12 * 100 + 100 is 1300, the same code as 13 * 100 + 0. The two records can be told apart by
    // severity alone.
    const SAlarmRecord twin = HealthAlarm(12, 100, 1, 103, 3);
    world.histories = {{0, {a, off, same}}, {13, {a, off, twin}}};
    world.driverTexts = {"e0", "e1", "e2", "e3", "e4", "e5"};
    ASSERT_TRUE(screens.ChoosePeripheral(13));
    EXPECT_EQ(screens.BeginPeripheralAlarms(), MaintenanceStep::Stay());
    EXPECT_EQ(world.state, STATE_MAINTENANCE_PERIPH_ALARM);
    // The lines come from the history of 13: 1300 carries severity 3 of `twin`, not 2 of `same`.
    // The record `off` has value 0 and is left out.
    EXPECT_EQ(world.alarmLines, (HealthLines{"1204,D,22,11,7", "1300,D,22,11,3"}));
    // The driver is asked once for every record of every peripheral; the texts go by walk order.
    EXPECT_EQ(world.asked, HealthLines(6, "D"));
    // The texts are counted over both histories, 0 before 13: e0 to e2 belong to the three records
    // of 0, e3 to e5 to those of 13. Record `a` of 13 is thus e3 and `twin` is e5; `off` uses up
    // e4 although it is not shown.
    EXPECT_TRUE(world.Traced("alarm 1204 driver text [e3]"));
    EXPECT_TRUE(world.Traced("alarm 1300 driver text [e5]"));

    ASSERT_TRUE(screens.ChoosePeripheral(0));
    EXPECT_EQ(screens.ShowAlarmHistory(STATE_MAINTENANCE_PERIPH_ALARM), MaintenanceStep::Stay());
    // With peripheral 0 chosen, code 1300 now comes from its own history and shows severity 2. The
    // two lines of the earlier call are gone, so the list is rebuilt for each display.
    EXPECT_EQ(world.alarmLines, (HealthLines{"1204,D,22,11,7", "1300,D,22,11,2"}));
    // 22 is refused, and a refused choice keeps the previous one.
    EXPECT_FALSE(screens.ChoosePeripheral(22));
    EXPECT_EQ(screens.ChosenPeripheral(), 0);
}

TEST_F(PeripheralScreensTest, TheAlarmHistoryListsEveryActiveAlarmWithTheValueOfTheRaisedOnes) {
    world.histories = {
        {0, {HealthAlarm(12, 4, 1, 100, 7), HealthAlarm(13, 9, 0, 101, 9), HealthAlarm(13, 8, 1, 0, 3)}}};
    EXPECT_EQ(screens.BeginAlarmHistory(), MaintenanceStep::Stay());
    EXPECT_EQ(world.state, STATE_MAINTENANCE_ALARM_HISTORY);
    // A time of 0 has no date.
    EXPECT_EQ(world.alarmLines, (HealthLines{"1204,D,22,11,7", "1309,D,22,11,0", "1308,,22,11,3"}));
    EXPECT_TRUE(world.Traced("In DateFormat - Invalid date and time"));
    // A state of neither kind adds no line.
    EXPECT_EQ(screens.ShowAlarmHistory(STATE_MAINTENANCE_SW_VERSION), MaintenanceStep::Stay());
    // Empty rather than three lines: the old lines are cleared before the state decides what to
    // add.
    EXPECT_TRUE(world.alarmLines.empty());
}

TEST_F(PeripheralScreensTest, AnAlarmScreenWithoutTemporaryNameGoesBackAndStillSendsItsCommand) {
    world.named = false;
    world.histories = {{0, {HealthAlarm(12, 4, 1, 100)}}};
    EXPECT_EQ(screens.ShowAlarmHistory(STATE_MAINTENANCE_PERIPH_ALARM),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    // The missing name changes the returned step and leaves the lines out, but the command, the
    // display and timer 31 still go ahead.
    EXPECT_EQ(world.Fresh(), (HealthLines{"prepare " + std::to_string(E_ALARM_HIST_LIST) + " 31",
                                          "send " + std::to_string(E_ALARM_HIST_LIST), "show alarms", "timer 31"}));
    EXPECT_EQ(screens.ShowAlarmHistory(STATE_MAINTENANCE_ALARM_HISTORY),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // Going back from the history also shows the test menu, and does so before the send, since the
    // target is the menu selection and not a screen of its own.
    EXPECT_EQ(world.Fresh(), (HealthLines{"prepare " + std::to_string(E_ALARM_HIST_LIST) + " 31", "test menu",
                                          "send " + std::to_string(E_ALARM_HIST_LIST), "show alarms", "timer 31"}));
    EXPECT_TRUE(world.alarmLines.empty());
}

TEST_F(PeripheralScreensTest, ADeviceStatusEntryShowsTheStatesAndItsPeripheralsAlarms) {
    // Peripheral 5 has an active alarm too, so the single line expected below proves that the
    // status entry picked 4 by itself. Its code is 4 * 100 + 2 = 402.
    world.histories = {{4, {HealthAlarm(4, 2, 1, 100)}}, {5, {HealthAlarm(5, 1, 1, 100)}}};
    EXPECT_EQ(screens.BeginStatusAlarms(STATE_BNR_STATUS), MaintenanceStep::Stay());
    EXPECT_EQ(world.state, STATE_BNR_STATUS);
    EXPECT_EQ(screens.ChosenPeripheral(), 4);
    EXPECT_EQ(world.alarmLines, (HealthLines{"402,D,22,11,0"}));
    EXPECT_TRUE(world.Traced("BeginBNRStatus - START"));
    EXPECT_TRUE(world.Traced("BeginBNRStatus - END - 0"));
    // The states command and its timer 1 come first, then the alarm command with timer 31. No
    // "show states" is expected: the alarms are what is displayed.
    EXPECT_EQ(world.Fresh(),
              (HealthLines{"prepare " + std::to_string(E_PERIPH_STATE) + " 1", "send " + std::to_string(E_PERIPH_STATE),
                           "timer 1", "prepare " + std::to_string(E_ALARM_HIST_LIST) + " 31",
                           "send " + std::to_string(E_ALARM_HIST_LIST), "show alarms", "timer 31"}));
}

TEST_F(PeripheralScreensTest, ThePeripheralStatesAnswersOpenTheirScreens) {
    const struct {
        std::int16_t code;
        MaintenanceStep step;
        HealthLines done;
    } cases[] = {
        {E_PERIPH, MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE), {"timer 0"}},
        {E_PERIPH_STATE, MaintenanceStep::Stay(), {}},
        {E_TEST_MODE, MaintenanceStep::To(STATE_MAINTENANCE_TEST_MODE), {}},
        {E_KIV_MANAGEMENT, MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION), {"kiv management menu"}},
        {E_OPERATION_DATA, MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION), {"operation data menu"}},
        {E_TEST_PERIPH, MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION), {"test menu"}},
        // The first initialisation needs its right.
        {E_FIRST_INIT, MaintenanceStep::Stay(), {}},
        {E_PRINT, MaintenanceStep::Stay(), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screens.OnPeripheralStates(event, HealthScreen(c.code)), c.step) << c.code;
        EXPECT_EQ(world.Fresh(), c.done) << c.code;
    }
    // With right 5 the same answer that stayed in the table above now moves on.
    world.agent = {5};
    EXPECT_EQ(screens.OnPeripheralStates(event, HealthScreen(E_FIRST_INIT)),
              MaintenanceStep::To(STATE_MAINTENANCE_FIRST_INIT));
    // Set away from the menu selection, so that the last check can be met just by this answer
    // entering it.
    world.state = STATE_MAINTENANCE_PERIPH_STATE;
    EXPECT_EQ(screens.OnPeripheralStates(event, HealthScreen(E_END_OF_INTERVENTION)),
              MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION));
    EXPECT_EQ(world.state, STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(PeripheralScreensTest, APeripheralClickedOnTheStatesOpensItsAlarmsAfterTheReceiptsSection) {
    world.printing = true;
    world.state = STATE_MAINTENANCE_PERIPH_STATE;
    MMIScreenEvent clicked = HealthScreen(E_PERIPH_ALARM);
    // 22 is no peripheral that can be chosen, so this click must neither move nor enter a state.
    clicked.record.peripheral = 22;
    EXPECT_EQ(screens.OnPeripheralStates(event, clicked), MaintenanceStep::Stay());
    EXPECT_EQ(world.state, STATE_MAINTENANCE_PERIPH_STATE);
    clicked.record.peripheral = 13;
    EXPECT_EQ(screens.OnPeripheralStates(event, clicked), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_ALARM));
    EXPECT_EQ(world.state, STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(screens.ChosenPeripheral(), 13);
    // The notes are read once after both clicks, so the two additions are their total.
    EXPECT_EQ(world.Fresh(), (HealthLines{"receipt add", "receipt add"}));
}

TEST_F(PeripheralScreensTest, TheStatesKeyOpensAManagerMenuOrEndsTheInterventionOnceTheCheckoutStarted) {
    // The typed key is a position, and its function decides: key 2 leads to function 4 and so to
    // the system manager menu. Key 5 leads to function 8, which opens nothing here, and "x" is no
    // position.
    world.menu = {{1, 1}, {2, 4}, {3, 5}, {4, 6}, {5, 8}};
    const struct {
        const char* typed;
        bool checkoutStarted;
        MaintenanceStep step;
        HealthLines done;
    } cases[] = {
        {"1", true, MaintenanceStep::To(STATE_MAINTENANCE_OPERATION_MANAGER_MENU), {}},
        {"2", true, MaintenanceStep::To(STATE_MAINTENANCE_SYSTEM_MANAGER_MENU), {}},
        {"3", true, MaintenanceStep::To(STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT), {}},
        {"4", false, MaintenanceStep::To(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION), {}},
        {"4", true, MaintenanceStep::Stay(), {"post " + std::to_string(E_END_OF_INTERVENTION), "checkout cleared"}},
        {"5", true, MaintenanceStep::Stay(), {}},
        {"x", true, MaintenanceStep::Stay(), {}},
    };
    for (const auto& c : cases) {
        // Set for each row, because the world's ClearCheckoutStarted just notes the call and does
        // not reset the flag. Key 4 shows both sides: not started, it moves to the position check;
        // started, it stays and posts the end of the intervention.
        world.checkoutStarted = c.checkoutStarted;
        EXPECT_EQ(screens.OnPeripheralStates(event, HealthScreen(kHealthKey, c.typed)), c.step) << c.typed;
        EXPECT_EQ(world.Fresh(), c.done) << c.typed;
    }
}

TEST_F(PeripheralScreensTest, ThePeripheralAlarmsPrintBehindTheSwitchAndLeaveByTheEndOfTheFunction) {
    EXPECT_EQ(screens.OnPeripheralAlarms(event, HealthScreen(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(world.Fresh(), (HealthLines{"timer 31"}));
    world.printing = true;
    EXPECT_EQ(screens.OnPeripheralAlarms(event, HealthScreen(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(world.Fresh(), (HealthLines{"timer 31", "receipt add", "receipt print"}));
    EXPECT_EQ(screens.OnPeripheralAlarms(event, HealthScreen(kHealthEscape)), MaintenanceStep::Stay());
    // Escape does not leave directly. It posts code 192, and the screen is left when that code
    // comes back as an answer, as the next call plays.
    EXPECT_EQ(world.Fresh(), (HealthLines{"post 192"}));
    EXPECT_EQ(screens.OnPeripheralAlarms(event, HealthScreen(192)), MaintenanceStep::To(STATE_KIV_STATUS_MANAGER_MENU));
    EXPECT_EQ(screens.OnPeripheralAlarms(event, HealthScreen(MMICode(KIVMMI_EVT_PRINT_KEYBOARD))),
              MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN));
    // These notes cover both the answer 192 and the print key, as nothing was read in between.
    EXPECT_EQ(world.Fresh(), (HealthLines{"timer 0", "key-in 31"}));
}

TEST_F(PeripheralScreensTest, TheDetailKeyChoosesThePeripheralOfItsPosition) {
    // Position 2 holds 30, which can't be chosen as a peripheral, so its key must have no effect,
    // like a key without a position.
    world.menu = {{1, 13}, {2, 30}};
    const struct {
        MMIScreenEvent screen;
        MaintenanceStep step;
        std::uint16_t chosen;
    } cases[] = {
        {HealthScreen(kHealthKey, "9"), MaintenanceStep::Stay(), PeripheralScreens::kAllPeripherals},
        {HealthScreen(kHealthKey, "2"), MaintenanceStep::Stay(), PeripheralScreens::kAllPeripherals},
        {HealthScreen(kHealthKey, "1"), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_ALARM), 13},
        {HealthScreen(kHealthEscape), MaintenanceStep::To(STATE_KIV_STATUS_MANAGER_MENU), 13},
        {HealthScreen(E_PRINT), MaintenanceStep::Stay(), 13},
    };
    // The rows share one set of screens and their order counts: the choice of 13 made by the third
    // row has to outlast the escape and print rows after it.
    for (const auto& c : cases) {
        EXPECT_EQ(screens.OnPeripheralDetail(c.screen), c.step) << c.screen.typed;
        EXPECT_EQ(screens.ChosenPeripheral(), c.chosen) << c.screen.typed;
    }
    EXPECT_EQ(world.state, STATE_MAINTENANCE_MENU_SELECTION);
}

}  // namespace
