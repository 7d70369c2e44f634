// The classic menus through their ports: the granted functions of each
// menu's ranges on the menu map, the operation data's items, the legacy
// command and timer, the out-of-service line and the current menu; the
// selection's keyed positions and the alarm history behind its switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/menus/ClassicMenus.h"
#include "Appli/src/maintenance/menus/HubScreens.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "KivCore/CKIVEvent.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"

namespace {

// Plays every port of the classic menus and keeps what they do in two places: `menu` holds the
// position-to-function map that the menus fill and later read back on a key, and `done` holds the
// calls and traces in their order. Tests set the rights, the settings and the screen's answer
// first, run one menu call, then compare both. Clearing or listing the map is not logged, so only
// `menu` shows it.
class ClassicMenuWorld : public IClassicMenuScreens,
                         public IMenuRights,
                         public IAgentTimer,
                         public IAutomatonTrace,
                         public IHubScreens,
                         public IMenuSelectionHost {
public:
    // When this is false, the menus are expected to leave the map alone and show nothing.
    bool Available() override { return screensPresent; }
    void ClearMenu() override { menu.clear(); }
    // Writes by position, so a second function at the same position would replace the first and be
    // missed in the compared map.
    void AddMenuFunction(std::int32_t position, std::int32_t function) override { menu[position] = function; }
    // Logs the number of items and not their values; the values are read from the menus' own
    // Items().
    int Show(Menu shown, const std::vector<std::int32_t>& items) override {
        Did("show " + std::to_string(static_cast<int>(shown)) + " items " + std::to_string(items.size()));
        return answer;
    }
    void SendMenuCommand(std::int32_t command, std::int32_t function) override {
        Did("command " + std::to_string(command) + " " + std::to_string(function));
    }
    void ShowOutOfService() override { Did("out of service"); }
    bool Granted(int function) override { return granted.count(function) != 0; }
    void Relaunch(int function) override { Did("timer " + std::to_string(function)); }
    void Line(int, const std::string& text) override { Did("trace " + text); }
    void Did(const std::string& what) { done.push_back(what); }
    // Gives -1 for a position that holds no function, which is how a key beyond the listed entries
    // is answered.
    std::int32_t MenuFunction(int position) override {
        const auto found = menu.find(position);
        return found != menu.end() ? found->second : -1;
    }
    void Post(std::int16_t code) override { Did("post " + std::to_string(code)); }
    void PostFunctionChoice(std::int32_t function) override { Did("post record " + std::to_string(function)); }
    // This fixed type is the one that appears at the end of the refusal trace.
    int AgentType() override { return 2; }
    bool PrintsAlarmHistory() override { return printsAlarms; }
    void AddAlarmHistory(const CKIVEvent&) override { Did("alarm history"); }
    // The selection's calls, its own traces left out.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: a call that merely contains "trace " further on is kept.
        for (const std::string& what : done)
            if (what.rfind("trace ", 0) != 0) calls.push_back(what);
        return calls;
    }

    bool screensPresent = true;
    bool printsAlarms = false;
    int answer = 0;
    std::set<int> granted;
    std::map<std::int32_t, std::int32_t> menu;
    std::vector<std::string> done;
};

class ClassicMenusTest : public ::testing::Test {
protected:
    ClassicMenuWorld world;
    // All six ports are the one world, which is declared first so that it exists before the menus
    // and is destroyed after them.
    ClassicMenus menus{ClassicMenuPorts{&world, &world, &world, &world, &world, &world}};
};

CKIVEvent Answer(std::int16_t code) {
    CKIVEvent event;
    event.SetUserType(code);
    return event;
}

// Builds a keyboard event whose text lies under a tag of the caller's choice, since the menus take
// the keyed position from more than one tag. The length leaves out the terminating zero.
CKIVEvent Keyed(std::uint16_t tag, const std::string& text) {
    CKIVEvent event = Answer(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD));
    // A non-fatal check, because the fatal form cannot be used in a function that returns a value.
    EXPECT_EQ(event.AddData(tag, text.data(), text.size()), 0);
    return event;
}

TEST_F(ClassicMenusTest, TheOperationDataMenuListsItsGrantedFunctionsAndTheirItems) {
    // 16 and 26 are granted too but must not be listed, which shows that a right alone is not
    // enough: the function has to belong to this menu.
    world.granted = {16, 17, 20, 25, 26};
    world.answer = 4;
    EXPECT_EQ(menus.ShowOperationData(), 4);
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 17}, {2, 20}, {3, 25}}));
    // The items are distances from function 17: 17 gives 0, 20 gives 3 and 25 gives 8. Positions,
    // in contrast, are counted without gaps from 1.
    EXPECT_EQ(menus.Items(), (std::vector<std::int32_t>{0, 3, 8}));
    EXPECT_EQ(menus.Current(), 1);
    // The order is timer, command, screen. The number given to Show is 0 although the current menu
    // is 1, so the two numberings must not be mixed.
    EXPECT_EQ(world.done, (std::vector<std::string>{"trace ShowMaintenanceOperationDataMenu - START", "timer 2",
                                                    "command " + std::to_string(E_OPERATION_DATA_MENU) + " 2",
                                                    "show 0 items 3", "trace ShowMaintenanceOperationDataMenu - END"}));
}

TEST_F(ClassicMenusTest, TheTestAndManagementMenusShowTheOutOfServiceLineAndKeepTheOperationItems) {
    // 69 and 70 lie on either side of the border between the test and management menus, and 230
    // and 231 belong to the sub-menu alone. With only 17 granted for the operation data, its items
    // become the single value 0.
    world.granted = {17, 30, 69, 70, 99, 290, 299, 230, 231};
    (void)menus.ShowOperationData();
    // Drops the operation data's entries, so that index 2 below is the command, after the start
    // trace and the timer.
    world.done.clear();
    EXPECT_EQ(menus.ShowTestPeripheral(), 0);
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 30}, {2, 69}}));
    EXPECT_EQ(menus.Current(), 2);
    EXPECT_EQ(world.done[2], "command " + std::to_string(E_TEST_PERIPH_MENU) + " 3");
    EXPECT_EQ(world.done[3], "out of service");

    (void)menus.ShowKivManagement();
    // Two separate stretches of functions, from 70 and from 290, share one run of positions: 290
    // follows 99 at position 3.
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 70}, {2, 99}, {3, 290}, {4, 299}}));
    EXPECT_EQ(menus.Current(), 3);

    world.done.clear();
    (void)menus.ShowKivManagementSub();
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 230}, {2, 231}}));
    // The sub-menu does not become a menu of its own: the current number stays 3, while its
    // command carries 4.
    EXPECT_EQ(menus.Current(), 3);
    EXPECT_EQ(world.done[2], "command " + std::to_string(E_KIV_MANAGEMENT_MENU) + " 4");
    EXPECT_EQ(world.done[3], "show 3 items 1");  // the sub-menu has no out-of-service line
    // Still the operation data's item from the first call; the three menus shown since have not
    // touched it.
    EXPECT_EQ(menus.Items(), (std::vector<std::int32_t>{0}));
}

// The entry 999 put in beforehand is the probe: it survives, so the map was neither cleared nor
// filled, although function 30 is granted. The timer and the legacy command do not depend on the
// screens and still go out.
TEST_F(ClassicMenusTest, WithoutScreensTheCommandGoesAndTheMenuIsCurrentButNothingIsListed) {
    world.screensPresent = false;
    world.granted = {30};
    world.menu = {{1, 999}};
    EXPECT_EQ(menus.ShowTestPeripheral(), 0);
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 999}}));
    EXPECT_EQ(menus.Current(), 2);
    // Neither an out-of-service line nor a show stands between the command and the end trace.
    EXPECT_EQ(world.done, (std::vector<std::string>{"trace ShowMaintenanceTestPeripheralMenu - START", "timer 3",
                                                    "command " + std::to_string(E_TEST_PERIPH_MENU) + " 3",
                                                    "trace ShowMaintenanceTestPeripheralMenu - END"}));
    menus.SetCurrent(ClassicMenus::kNoMenu);
    EXPECT_EQ(menus.Current(), ClassicMenus::kNoMenu);
}

// The same choice arrives in two ways, as its own code and as key "1" for function 31, and both
// must act alike. Each pass sends two events, so the printing setting gives two receipt actions
// and the other setting none. The move to the history does not depend on the setting.
TEST_F(ClassicMenusTest, TheAlarmHistoryChoicesAddItsReceiptActionOnlyWhenTheSettingsPrintIt) {
    world.menu = {{1, 31}};
    for (const bool printed : {false, true}) {
        world.printsAlarms = printed;
        // Without this the second pass would still hold the traces and calls of the first.
        world.done.clear();
        EXPECT_EQ(menus.OnSelection(Answer(E_ALARM_HIST)), MaintenanceStep::To(STATE_MAINTENANCE_ALARM_HISTORY));
        EXPECT_EQ(menus.OnSelection(Keyed(MMICode(KIVMMI_TAG_KEY_TEXT), "1")),
                  MaintenanceStep::To(STATE_MAINTENANCE_ALARM_HISTORY));
        const std::vector<std::string> added =
            printed ? std::vector<std::string>{"alarm history", "alarm history"} : std::vector<std::string>{};
        EXPECT_EQ(world.Calls(), added) << printed;
    }
    world.done.clear();
    EXPECT_EQ(menus.OnSelection(Answer(E_PERIPH)), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    // This choice restarts the timer with function 0, which the alarm history's choices did not
    // do.
    EXPECT_EQ(world.Calls(), std::vector<std::string>{"timer 0"});
}

TEST_F(ClassicMenusTest, AKeyedPositionPostsItsChoiceOrItsRecordOrOpensItsState) {
    // One function for each outcome: 17 posts a code, 22 posts a function record, 73 opens a
    // state, and 99 is listed but leads nowhere from here. No right is granted in this test, so a
    // keyed position is not checked against the rights at this point.
    world.menu = {{1, 17}, {2, 22}, {3, 73}, {4, 99}};
    const struct {
        std::uint16_t tag;
        const char* text;
        MaintenanceStep step;
        std::vector<std::string> calls;
    } cases[] = {
        {MMICode(KIVMMI_TAG_ANSWER_RECORD), "1", MaintenanceStep::Stay(), {"post " + std::to_string(E_TRANSAC_HIST)}},
        {MMICode(KIVMMI_TAG_KEY_TEXT), "2", MaintenanceStep::Stay(), {"post record 22"}},
        {MMICode(KIVMMI_TAG_KEY_TEXT), "3", MaintenanceStep::To(STATE_MAINTENANCE_SHUTDOWN), {}},
        {MMICode(KIVMMI_TAG_KEY_TEXT), "4", MaintenanceStep::Stay(), {}},
        {MMICode(KIVMMI_TAG_KEY_TEXT), "5", MaintenanceStep::Stay(), {}},
        {MMICode(KIVMMI_TAG_KEY_TEXT), "+3", MaintenanceStep::Stay(), {}},
    };
    // The rows also cover both tags for the text. "5" has no entry in the map, and "+3" must be
    // refused although a lenient number parser would read it as 3 and open the shutdown.
    for (const auto& c : cases) {
        world.done.clear();
        EXPECT_EQ(menus.OnSelection(Keyed(c.tag, c.text)), c.step) << c.text;
        EXPECT_EQ(world.Calls(), c.calls) << c.text;
    }
}

// Key "2" above only posted function 22 as a record; here such a record arrives, and this is where
// the right is checked. The same event is refused first and opens the history once 22 is granted,
// so nothing but the right differs.
TEST_F(ClassicMenusTest, AFunctionRecordWithoutItsRightIsRefusedWithTheAgentType) {
    CKIVEvent chosen = Answer(E_FUNCTION_CHOICE);
    // Zeroed, so that the function is the only field with a value.
    MMIAnswerRecord record{};
    record.function = 22;
    ASSERT_EQ(chosen.AddData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &record, sizeof record), 0);
    EXPECT_EQ(menus.OnSelection(chosen), MaintenanceStep::Stay());
    // Searched for and not compared with the whole list, since other traces may stand around it.
    EXPECT_NE(std::find(world.done.begin(), world.done.end(),
                        "trace In TreatAllMMIactionInMenuSelection - function 22 not granted to agent type 2"),
              world.done.end());
    world.granted = {22};
    EXPECT_EQ(menus.OnSelection(chosen), MaintenanceStep::To(STATE_MAINTENANCE_BNA_HISTORY));
}

}  // namespace
