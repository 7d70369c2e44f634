// The token, banknote and coin action screens through their ports: the rows
// read and shown, the boxes opened and locked again in order, the token
// dispenser's extraction and containers, and the escapes' menus.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/BoxActionScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// Writes a name and its numbers as one line of the call list. Flags passed among the numbers
// become 1 or 0, so a whole row of a screen can be compared as text.
std::string Numbers(const char* name, std::initializer_list<std::int32_t> values) {
    std::string text = name;
    for (const std::int32_t value : values) text += " " + std::to_string(value);
    return text;
}

// All six ports are played by one object, so the list of calls keeps the order between boxes,
// screens and timer. Trace lines go to a list of their own and do not disturb that comparison, and
// states, flags and containers are kept as plain values.
class FakeBoxActionWorld : public IBoxActionScreens,
                           public IBoxActionReadings,
                           public IBoxActionBoxes,
                           public IBoxActionTokenDispenser,
                           public IBoxActionHost,
                           public IAutomatonTrace {
public:
    void ShowTokenActions(std::int32_t s1, std::int32_t q1, bool e1, std::int32_t s2, std::int32_t q2,
                          bool e2) override {
        calls.push_back(Numbers("tokens", {s1, q1, e1, s2, q2, e2}));
    }
    void ShowBankNoteActions(std::int32_t s1, std::int32_t q1, bool e1, std::int32_t s2, std::int32_t q2, bool e2,
                             std::int32_t s3, std::int32_t q3, bool e3, std::int32_t s4, std::int32_t q4, bool e4,
                             bool d1, bool d2) override {
        calls.push_back(Numbers("banknotes", {s1, q1, e1, s2, q2, e2, s3, q3, e3, s4, q4, e4, d1, d2}));
    }
    void ShowCoinActions(std::int32_t s1, std::int32_t q1, bool e1, std::int32_t s2, std::int32_t q2, bool e2,
                         std::int32_t s3, std::int32_t q3, bool e3) override {
        calls.push_back(Numbers("coins", {s1, q1, e1, s2, q2, e2, s3, q3, e3}));
    }
    // A counter that was not set reads as 0, and the check before the access keeps the look-up
    // from adding an entry to the map.
    std::int32_t Counter(int index) override { return counters.count(index) != 0 ? counters[index] : 0; }
    bool AlarmSet(std::uint16_t component, std::int16_t alarm) override {
        return alarms.count({component, alarm}) != 0;
    }
    void AcceptExtraction(int box) override { calls.push_back("accept " + std::to_string(box)); }
    void DenyExtraction(int box) override { calls.push_back("deny " + std::to_string(box)); }
    // The dispenser's calls differ from the boxes' calls of the same name by taking no box and by
    // giving an answer. Their own text in the list keeps the two apart.
    bool AcceptExtraction() override {
        calls.push_back("dispenser accept");
        return dispenserAgrees;
    }
    bool DenyExtraction() override {
        calls.push_back("dispenser deny");
        return dispenserAgrees;
    }
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }
    void SetTokenExtractionAccepted(bool accepted) override { tokenExtraction = accepted; }
    void KeepTokenContainer(std::int32_t number, std::int32_t serial, std::int32_t quantity) override {
        // Containers are kept by number, so keeping the same number again replaces the earlier
        // entry.
        containers[number] = {serial, quantity};
    }
    void Line(int level, const std::string& text) override { lines.emplace_back(level, text); }

    // Both the level and the complete text must match; a line that merely contains the text does
    // not count.
    bool Traced(int level, const std::string& text) const {
        for (const auto& [lineLevel, line] : lines)
            if (lineLevel == level && line == text) return true;
        return false;
    }

    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> lines;
    std::map<int, std::int32_t> counters;
    std::set<std::pair<std::uint16_t, std::int16_t>> alarms;
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> containers;
    bool dispenserAgrees = true;
    bool tokenExtraction = false;
    int state = STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU;
};

constexpr std::int16_t kEscape = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);

MMIScreenEvent ActionEvent(int state, std::int16_t code) {
    MMIScreenEvent screen;
    screen.state = state;
    screen.code = code;
    return screen;
}

// The fixture holds only the world. Each test builds its own screens, after setting the counters,
// alarms or ports it wants.
class BoxActionScreensTest : public ::testing::Test {
protected:
    BoxActionPorts Ports() { return BoxActionPorts{&world, &world, &world, &world, &world, &world}; }
    FakeBoxActionWorld world;
};

TEST_F(BoxActionScreensTest, EachScreenOpensShowsAndOnEscapeLocksItsBoxesInOrder) {
    struct Case {
        int state;
        // A pointer to the opening method lets one loop run the same steps for the three screens.
        void (BoxActionScreens::*begin)();
        std::vector<std::string> opened;
        std::vector<std::string> escaped;
        int menu;
    };
    // The boxes are opened before the screen is shown, and the timer comes last. Escape locks the
    // same boxes in the same order, without showing anything or touching the timer.
    const std::vector<Case> cases = {
        {STATE_MAINTENANCE_COIN_ACTION,
         &BoxActionScreens::BeginCoins,
         {"accept 1", "accept 2", "accept 3", "coins 11 5 1 12 6 0 13 7 1", "timer 76"},
         {"deny 1", "deny 2", "deny 3"},
         STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU},
        {STATE_MAINTENANCE_BANKNOTE_ACTION,
         &BoxActionScreens::BeginBankNotes,
         {"accept 0", "accept 11", "accept 12", "accept 14", "banknotes 21 1 0 22 2 1 23 3 0 0 4 0 1 0", "timer 75"},
         {"deny 0", "deny 11", "deny 12", "deny 14"},
         STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU},
        {STATE_MAINTENANCE_TD_ACTION,
         &BoxActionScreens::BeginTokens,
         {"dispenser accept", "tokens 31 300 0 32 0 1", "timer 74"},
         {"dispenser deny"},
         STATE_MAINTENANCE_TOKEN_MANAGER_MENU},
    };
    // Each number differs from the others on its screen wherever a counter is set, so a swapped
    // counter shows up. For the coins, 402 and 601 give "11 5", 403 and 602 give "12 6", and 366
    // and 600 give "13 7".
    world.counters = {{402, 11}, {403, 12}, {366, 13}, {601, 5},  {602, 6},  {600, 7},   {998, 21}, {996, 1}, {999, 22},
                      {997, 2},  {368, 23}, {599, 3},  {1006, 4}, {144, 31}, {140, 300}, {145, 32}, {141, 0}};
    // These alarms give the flags of the expected rows: the coins get 1, 0, 1, the banknotes get 1
    // for the second row and for the first of the two last flags, and the alarm of the token
    // dispenser's component marks the second container.
    world.alarms = {{RORORODUZ_COMP, 64},
                    {RORORODUZ_COMP, 63},
                    {RORORODUZ_COMP, 86},
                    {RORORODUZ_COMP, 132},
                    {CST_DISPENSER_COMP, 51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        world.calls.clear();
        BoxActionScreens screens(Ports());
        (screens.*c.begin)();
        EXPECT_EQ(world.state, c.state);
        EXPECT_EQ(world.calls, c.opened);
        // The list is emptied after opening, so what follows holds only the calls made by the
        // keys.
        world.calls.clear();
        // Keys other than escape change nothing.
        EXPECT_EQ(screens.OnScreen(ActionEvent(c.state, MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD))),
                  MaintenanceStep::Stay());
        EXPECT_TRUE(world.calls.empty());
        EXPECT_EQ(screens.OnScreen(ActionEvent(c.state, kEscape)), MaintenanceStep::To(c.menu));
        EXPECT_EQ(world.calls, c.escaped);
    }
    EXPECT_TRUE(world.Traced(CTrace::kError, "RORORODUZ_ALARM_HOPPER_EXTRACTED0 - alarm_state=1"));
    EXPECT_TRUE(world.Traced(CTrace::kError, "RORORODUZ_ALARM_HOPPER_EXTRACTED3 - alarm_state=1"));
    EXPECT_TRUE(world.Traced(CTrace::kError, "ALARM_EXTRACTED_1 - alarm_state=1"));
    EXPECT_TRUE(world.Traced(CTrace::kError, "RORORODUZ_ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1 - alarm_state=1"));
    // The second coin row has the flag 0, so no line with state 1 may exist for it.
    EXPECT_FALSE(world.Traced(CTrace::kError, "RORORODUZ_ALARM_HOPPER_EXTRACTED1 - alarm_state=1"));
    EXPECT_TRUE(world.Traced(CTrace::kInfo, "ECS Received - 535"));
}

TEST_F(BoxActionScreensTest, TheTokenScreenKeepsItsContainersAndTracesARefusingDispenser) {
    world.counters = {{144, 31}, {140, 300}, {145, 32}, {141, 7}};
    world.dispenserAgrees = false;
    BoxActionScreens screens(Ports());
    screens.BeginTokens();
    // The extraction counts as accepted even though the dispenser refused; the refusal appears
    // only as an error in the trace. The escape below likewise takes the flag back despite a
    // second refusal.
    EXPECT_TRUE(world.tokenExtraction);
    // Container 1 joins counters 144 and 140 as 31 and 300, and container 2 joins 145 and 141 as
    // 32 and 7.
    EXPECT_EQ(world.containers,
              (std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>>{{1, {31, 300}}, {2, {32, 7}}}));
    EXPECT_TRUE(world.Traced(CTrace::kInfo, "BeginNewMMIMaintenanceTDAction - container 2 SN=32 NB=7"));
    EXPECT_TRUE(world.Traced(CTrace::kError, "Error in AcceptExtracion for token dispensor"));
    (void)screens.OnScreen(ActionEvent(STATE_MAINTENANCE_TD_ACTION, kEscape));
    EXPECT_TRUE(world.Traced(CTrace::kError, "Error in DenyExtraction for token dispensor"));
    EXPECT_FALSE(world.tokenExtraction);
}

TEST_F(BoxActionScreensTest, WithoutScreensOrDispenserTheBoxesOpenAndNothingIsShownOrRefused) {
    BoxActionPorts ports = Ports();
    ports.screens = nullptr;
    ports.dispenser = nullptr;
    BoxActionScreens screens(ports);
    screens.BeginCoins();
    screens.BeginTokens();
    // The coin boxes are still opened without a screen to show them. The tokens leave only their
    // timer in the list, as there is no dispenser to call.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"accept 1", "accept 2", "accept 3", "timer 76", "timer 74"}));
    EXPECT_TRUE(world.tokenExtraction);
    EXPECT_EQ(screens.OnScreen(ActionEvent(STATE_MAINTENANCE_TD_ACTION, kEscape)),
              MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU));
    EXPECT_FALSE(world.tokenExtraction);
    // A dispenser that is absent is not treated as one that refuses: no error line may appear,
    // neither on opening nor on escape.
    for (const auto& [level, line] : world.lines) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
}

TEST_F(BoxActionScreensTest, ABoxPutBackOpensItsScreenUnlessOneOfItsInsertionAlarmsIsSet) {
    struct Case {
        int box;
        std::set<std::int16_t> alarms;
        MaintenanceStep step;
        int state;  // the screen opened, else the state unchanged
        // Counts the alarms traced as set, which may be fewer than those given, since an alarm
        // that does not concern the box is ignored.
        std::size_t tracedAlarms;
    };
    constexpr int kMenu = STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU;
    const MaintenanceStep toStates = MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    // Box 3 has three alarms set but only two are traced, and either one would send the agent to
    // the peripherals' states. For box 12, alarms 38 and 125 do not prevent the opening, while 125
    // alone stops box 14, which in turn ignores 40, 96 and 19.
    const std::vector<Case> cases = {
        {2, {}, MaintenanceStep::Stay(), STATE_MAINTENANCE_COIN_ACTION, 0},
        {3, {38, 12, 40}, toStates, kMenu, 2},
        {0, {}, MaintenanceStep::Stay(), STATE_MAINTENANCE_BANKNOTE_ACTION, 0},
        {11, {19}, toStates, kMenu, 1},
        {12, {38, 125}, MaintenanceStep::Stay(), STATE_MAINTENANCE_BANKNOTE_ACTION, 0},
        // The trash box has its own alarm.
        {14, {40, 96, 19}, MaintenanceStep::Stay(), STATE_MAINTENANCE_BANKNOTE_ACTION, 0},
        {14, {125}, toStates, kMenu, 1},
        // Another box has no action screen.
        {9, {}, MaintenanceStep::Stay(), kMenu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // The world is shared by all rows, so the state, lines and alarms are reset here.
        // Otherwise a screen opened by one row would still be seen in the next.
        world.state = kMenu;
        world.lines.clear();
        world.alarms.clear();
        for (const std::int16_t alarm : c.alarms) world.alarms.insert({RORORODUZ_COMP, alarm});
        BoxActionScreens screens(Ports());
        // The caller supplies the trace text, and its %d is filled with the alarm's state, which
        // gives the line ending in 1 that is counted below.
        EXPECT_EQ(screens.OpenAfterInsertion(c.box, "after insertion - alarm_state=%d"), c.step);
        EXPECT_EQ(world.state, c.state);
        std::size_t traced = 0;
        for (const auto& [level, line] : world.lines)
            if (level == CTrace::kError && line == "after insertion - alarm_state=1") ++traced;
        EXPECT_EQ(traced, c.tracedAlarms);
        // The key line belongs to box 14 alone and is traced in both of its rows, whether the
        // screen opens or an alarm prevents it.
        EXPECT_EQ(world.Traced(CTrace::kInfo, "RORORODUZ_BD_TRASH_BOX Key in item"), c.box == 14);
    }
}

TEST_F(BoxActionScreensTest, TheTimerLocksTheCoinAndBankNoteBoxesAndTheReportEscapesToTheBankNotes) {
    BoxActionScreens screens(Ports());
    screens.LockOnTimeout(STATE_MAINTENANCE_COIN_ACTION);
    screens.LockOnTimeout(STATE_MAINTENANCE_BANKNOTE_ACTION);
    // The time-out on the token screen adds no call, neither to a box nor to the dispenser, so the
    // expected list ends with the banknote boxes.
    screens.LockOnTimeout(STATE_MAINTENANCE_TD_ACTION);
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"deny 1", "deny 2", "deny 3", "deny 0", "deny 11", "deny 12", "deny 14"}));
    EXPECT_EQ(screens.OnDenominationReport(
                  ActionEvent(STATE_MAINTENANCE_F56_DENOMINATION_REPORT, MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD))),
              MaintenanceStep::Stay());
    EXPECT_TRUE(world.Traced(CTrace::kInfo, "Not ECS Received - 534"));
    // Escape from the report goes back one screen, to the banknotes, not to a menu. No box is
    // named in the step, and any other key stays on the report with a trace line of its own.
    EXPECT_EQ(screens.OnDenominationReport(ActionEvent(STATE_MAINTENANCE_F56_DENOMINATION_REPORT, kEscape)),
              MaintenanceStep::To(STATE_MAINTENANCE_BANKNOTE_ACTION));
    EXPECT_TRUE(world.Traced(CTrace::kInfo, "ECS Received - 535"));
}

}  // namespace
