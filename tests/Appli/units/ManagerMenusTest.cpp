// The manager menus through their ports: the map of the agent's granted
// functions of a menu, the keyed choices that open a state or act at once,
// the escape's closing actions and parents, and a menu without screens.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

// Runs the manager menus against one fake that stands behind all their ports and notes most of
// what it is asked to do in a single list. A test grants functions, enters a state so that the
// menu's map is built, then keys a position or escapes, and compares the answer with the list.
// Screens, devices, timer and trace share that list, which is what lets the order between them be
// checked. It grows until a test clears it, while the map stays, so several keys can follow one
// entry.
class MenuWorld : public IManagerMenuScreens,
                  public IMenuScreenText,
                  public IMenuRights,
                  public IManagerMenuDevices,
                  public IAgentTimer,
                  public IAutomatonTrace {
public:
    bool Available() override { return screensPresent; }
    void ClearMenu() override { menu.clear(); }
    void AddMenuFunction(std::int32_t position, std::int32_t function) override { menu[position] = function; }
    // A position without an entry answers -1. The lookup uses find because indexing would add the
    // position to the map, and the tests compare the whole map.
    std::int32_t MenuFunction(int position) override {
        const auto found = menu.find(position);
        return found != menu.end() ? found->second : -1;
    }
    void ShowFunctionMenu(int caption) override { Did("menu " + std::to_string(caption)); }
    // The value is added only when there is one, so "result 98 3" has no text while "result 94 6
    // V1.2.3." carries the version.
    void ShowCommandResult(int screen, int result, const char* value) override {
        Did("result " + std::to_string(screen) + " " + std::to_string(result) +
            (value != nullptr ? std::string(" ") + value : std::string()));
    }
    void ShowEcuStatus(int item) override { Did("ecu " + std::to_string(item)); }

    void StateLine(int state) override { Did("state line " + std::to_string(state)); }
    // The call is noted before the text is returned, so a test can see that the state's line came
    // first.
    std::string KeyedText(const CKIVEvent&, int) override {
        Did("keyed");
        return keyed;
    }

    bool Granted(int function) override { return granted.count(function) != 0; }

    bool HasCash() override { return cashPresent; }
    void ClearRefundFailedAlarm() override { Did("clear refund failed"); }
    void RollBackBanknotes() override { Did("roll back banknotes"); }
    void ReinitialiseChangeModule() override { Did("reinit change module"); }
    bool HasTokenDispenser() override { return dispenserPresent; }
    int RequestTokenDispenserVersion() override { return dispenserAnswer; }
    std::string TokenDispenserVersion() override { return version; }
    bool HasLedBoard() override { return ledPresent; }
    // The message is noted whatever the answer; a test sets ledAnswer to 1 to have the display
    // fail after the attempt.
    std::int32_t ShowLedMessage(std::int32_t message, std::int32_t attribute) override {
        Did("led " + std::to_string(message) + " " + std::to_string(attribute));
        return ledAnswer;
    }

    void Relaunch(int function) override { Did("timer " + std::to_string(function)); }
    // The START lines left out.
    void Line(int, const std::string& text) override {
        if (text.find(" - START") == std::string::npos) Did("trace " + text);
    }

    void Did(const std::string& what) { done.push_back(what); }
    // Looks for an exact entry anywhere in the list and says nothing about order. Tests that care
    // about order compare the list itself.
    bool Done(const std::string& what) const {
        for (const std::string& one : done)
            if (one == what) return true;
        return false;
    }

    bool screensPresent = true;
    bool cashPresent = true;
    bool dispenserPresent = true;
    bool ledPresent = true;
    int dispenserAnswer = 0;
    std::int32_t ledAnswer = 0;
    std::string version = "V1.2.3.45";
    std::string keyed;
    std::map<std::int32_t, std::int32_t> menu;
    std::set<int> granted;
    std::vector<std::string> done;
};

class ManagerMenusTest : public ::testing::Test {
protected:
    // The same object fills five ports, one for each role the menus use here. The sixth is left at
    // its default, since Enter and OnScreen are exercised without it; the composite test at the
    // end supplies it.
    ManagerMenusTest() : menus(ManagerMenuPorts{&world, &world, &world, &world, &world}) {}

    static MMIScreenEvent MenuKey(const std::string& typed) {
        MMIScreenEvent screen;
        screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
        screen.typed = typed;
        return screen;
    }
    static MMIScreenEvent MenuEscape() {
        MMIScreenEvent screen;
        screen.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
        return screen;
    }
    // The menu of `state` entered with `functions` granted, then position 1 keyed.
    ManagerMenuAnswer Choose(int state, std::set<int> functions) {
        // The rights must be set before Enter, which reads them to build the map. With a single
        // function granted from the menu's range, that function lands on position 1, so keying "1"
        // chooses it.
        world.granted = std::move(functions);
        menus.Enter(state);
        return menus.OnScreen(state, MenuKey("1"));
    }

    // Declared before the menus, which keep pointers to it, so that it is built first and
    // destroyed last.
    MenuWorld world;
    ManagerMenus menus;
};

TEST_F(ManagerMenusTest, AMenuListsTheGrantedFunctionsOfItsRangeInOrderThenShowsItsCaptionAndTimer) {
    // The operation menu: caption 39, functions 400 to 410, timer 1; 399 and 411 are outside.
    world.granted = {399, 400, 403, 410, 411};
    // A leftover entry at position 9 shows that entering clears the old map before filling it.
    world.menu = {{9, 999}};
    menus.Enter(STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
    // Positions count the granted functions and not the function numbers: 400 takes 1, 403 takes 2
    // and 410 takes 3. The upper end of the range belongs to the menu, as 410 is listed and 411 is
    // not.
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 400}, {2, 403}, {3, 410}}));
    EXPECT_EQ(world.done, (std::vector<std::string>{"menu 39", "trace ShowMaintenanceOperactionManageMenu - END",
                                                    "timer 1", "trace BeginOperactionMenuMangement - END - 0"}));

    // Key 2 goes through the map to function 403, which opens the data menu.
    EXPECT_EQ(menus.OnScreen(STATE_MAINTENANCE_OPERATION_MANAGER_MENU, MenuKey("2")).step,
              MaintenanceStep::To(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU));
    // A position the map lacks, or a text that is no number, stays.
    EXPECT_EQ(menus.OnScreen(STATE_MAINTENANCE_OPERATION_MANAGER_MENU, MenuKey("4")).step, MaintenanceStep::Stay());
    EXPECT_EQ(menus.OnScreen(STATE_MAINTENANCE_OPERATION_MANAGER_MENU, MenuKey("x")).step, MaintenanceStep::Stay());
    // Another event than a key or escape stays.
    MMIScreenEvent other;
    other.code = 101;
    EXPECT_EQ(menus.OnScreen(STATE_MAINTENANCE_OPERATION_MANAGER_MENU, other).step, MaintenanceStep::Stay());
}

TEST_F(ManagerMenusTest, WithoutScreensNothingIsShownAndNoKeyIsRead) {
    world.screensPresent = false;
    world.granted = {400};
    // Entering without screens leaves the map and the caption alone but still rearms the timer.
    menus.Enter(STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
    EXPECT_TRUE(world.menu.empty());
    EXPECT_FALSE(world.Done("menu 39"));
    EXPECT_TRUE(world.Done("timer 1"));
    // The map is filled by hand because the entry built none. Position 1 now holds a change module
    // command, so the stay and the absent pending flag show that the key was not even looked up.
    world.menu = {{1, 702}};
    EXPECT_EQ(menus.OnScreen(STATE_CHS_MAINTEN_MENU, MenuKey("1")).step, MaintenanceStep::Stay());
    EXPECT_FALSE(menus.ChsReinitPending());
    // The escape still goes to the parent.
    EXPECT_EQ(menus.OnScreen(STATE_CHS_MAINTEN_MENU, MenuEscape()).step,
              MaintenanceStep::To(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU));
    // No key was accepted, so nothing is pending and the escape has no reinitialisation to run.
    EXPECT_FALSE(world.Done("reinit change module"));
}

TEST_F(ManagerMenusTest, OpeningTheChangeModuleOrTheBankCardReaderClearsTheRefundFailedAlarmWhenThereIsCash) {
    // The menu opens in both passes; the cash service decides only whether the alarm is cleared.
    for (const bool cash : {true, false}) {
        SCOPED_TRACE(cash);
        world.cashPresent = cash;
        world.done.clear();
        EXPECT_EQ(Choose(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU, {newscreens::kChsMaintenanceFunction}).step,
                  MaintenanceStep::To(STATE_CHS_MAINTEN_MENU));
        EXPECT_EQ(world.Done("clear refund failed"), cash);
    }
    // cashPresent is still false from the second pass of the loop, so the reader's menu is
    // expected to open without clearing the alarm.
    world.done.clear();
    EXPECT_EQ(Choose(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU, {newscreens::kBnrMaintenanceFunction}).step,
              MaintenanceStep::To(STATE_BNR_MAINTEN_MENU));
    EXPECT_FALSE(world.Done("clear refund failed"));
}

TEST_F(ManagerMenusTest, TheFirmwareDownloadsGoBackToTheMenuThatOpenedThem) {
    EXPECT_EQ(Choose(STATE_BID_MAINTEN_MENU, {714}).step, MaintenanceStep::To(STATE_MAINTENANCE_F56_FIRMWARE_DOWNLOAD));
    // The return state follows the menu from which the download was chosen, so the second choice
    // below replaces the first.
    EXPECT_EQ(menus.ReturnState(), STATE_BID_MAINTEN_MENU);
    EXPECT_EQ(Choose(STATE_TD_MAINTEN_MENU, {723}).step, MaintenanceStep::To(STATE_MAINTENANCE_TD_FIRMWARE_DOWNLOAD));
    EXPECT_EQ(menus.ReturnState(), STATE_TD_MAINTEN_MENU);
    // A new unit is needed to see the initial return state, since the shared one already remembers
    // a menu.
    ManagerMenus fresh(ManagerMenuPorts{&world, &world, &world, &world, &world});
    EXPECT_EQ(fresh.ReturnState(), STATE_MAINTENANCE_PERIPH_STATE);
    world.granted = {711};
    fresh.Enter(STATE_BID_MAINTEN_MENU);
    (void)fresh.OnScreen(STATE_BID_MAINTEN_MENU, MenuKey("1"));
    // Function 711 belongs to the same menu as the download 714 but leaves the return state as it
    // was.
    EXPECT_EQ(fresh.ReturnState(), STATE_MAINTENANCE_PERIPH_STATE);
}

TEST_F(ManagerMenusTest, TheTokenDispenserVersionIsShownInSevenCharactersAndARefusalIsAnswered) {
    const ManagerMenuAnswer shown = Choose(STATE_TD_STATUS_MANAGER_MENU, {642});
    EXPECT_EQ(shown.step, MaintenanceStep::Stay());
    EXPECT_EQ(shown.refusal, 0);
    EXPECT_STREQ(menus.TdVersionText(), "V1.2.3.");
    EXPECT_TRUE(world.Done("result 94 6 V1.2.3."));

    world.done.clear();
    // An answer other than 0 is handed back as the refusal, here 3, while the step remains a stay.
    // It is also traced, and no version is shown.
    world.dispenserAnswer = 3;
    // Keying again without a new entry works because clearing the list left the map in place.
    const ManagerMenuAnswer refused = menus.OnScreen(STATE_TD_STATUS_MANAGER_MENU, MenuKey("1"));
    EXPECT_EQ(refused.step, MaintenanceStep::Stay());
    EXPECT_EQ(refused.refusal, 3);
    EXPECT_TRUE(world.Done("trace In BeginCTDispensorTest - TestFunction return error (cf arg) - 3"));
    EXPECT_FALSE(world.Done("result 94 6 V1.2.3."));

    // The dispenser's answer is still set to 3, so a refusal of 0 shows that an absent dispenser
    // is not asked at all.
    world.dispenserPresent = false;
    const ManagerMenuAnswer none = menus.OnScreen(STATE_TD_STATUS_MANAGER_MENU, MenuKey("1"));
    EXPECT_EQ(none.step, MaintenanceStep::Stay());
    EXPECT_EQ(none.refusal, 0);
}

TEST_F(ManagerMenusTest, TheControlComputerItemsAndTheLedTestActInPlace) {
    EXPECT_EQ(Choose(STATE_ECU_STATUS_MANAGER_MENU, {684}).step, MaintenanceStep::Stay());
    EXPECT_TRUE(world.Done("ecu 5"));

    world.done.clear();
    // With an answer of 1 the display counts as failed, which leads to the second result screen
    // and the failure trace.
    world.ledAnswer = 1;
    EXPECT_EQ(Choose(STATE_LED_MAINTEN_MENU, {761}).step, MaintenanceStep::Stay());
    // The list starts with what the entry wrote, so only its last four items are compared. They
    // fix the order: a first result, the message, the result of the failure, then the trace.
    EXPECT_EQ(std::vector<std::string>(world.done.end() - 4, world.done.end()),
              (std::vector<std::string>{"result 98 3", "led 8 65535", "result 98 2",
                                        "trace Display LED E_LED_TEST failed - END"}));

    world.ledPresent = false;
    world.done.clear();
    // OnScreen is called directly, without a new entry, so the list must remain empty: with no
    // board there is neither a result nor a trace.
    EXPECT_EQ(menus.OnScreen(STATE_LED_MAINTEN_MENU, MenuKey("1")).step, MaintenanceStep::Stay());
    EXPECT_TRUE(world.done.empty());
}

TEST_F(ManagerMenusTest, EscapeRunsTheMenusClosingActionThenGoesToItsParent) {
    // The menu was not entered first. The parent depends on the state alone, and the single trace
    // shows that this menu has no closing action.
    EXPECT_EQ(menus.OnScreen(STATE_MAINTENANCE_OPERATION_MANAGER_MENU, MenuEscape()).step,
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    EXPECT_EQ(world.done, (std::vector<std::string>{"trace ECS Received - " +
                                                    std::to_string(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))}));

    world.done.clear();
    EXPECT_EQ(menus.OnScreen(STATE_BNR_MAINTEN_MENU, MenuEscape()).step,
              MaintenanceStep::To(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU));
    EXPECT_TRUE(world.Done("roll back banknotes"));

    // The LED board's closing message goes before the escape's trace.
    world.done.clear();
    EXPECT_EQ(menus.OnScreen(STATE_LED_MAINTEN_MENU, MenuEscape()).step,
              MaintenanceStep::To(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU));
    // An assertion that stops the test, because reading the front of an empty vector is undefined.
    ASSERT_FALSE(world.done.empty());
    EXPECT_EQ(world.done.front(), "result 98 3");
    // The closing message is 7 with attribute 255, unlike the 8 with 65535 that the test item
    // sends.
    EXPECT_EQ(world.done[1], "led 7 255");
    EXPECT_EQ(world.done.back(), "trace ECS Received - " + std::to_string(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)));
}

TEST_F(ManagerMenusTest, LeavingTheChangeModuleMenuReinitialisesItAfterAKeyUnlessTheResetWasChosen) {
    // One way through the change module menu: what is granted at position 1, whether it is keyed,
    // whether the cash service is there, and whether the escape must reinitialise the module.
    struct Case {
        std::set<int> granted;
        bool keyed;
        bool cash;
        bool reinitialised;
    };
    const Case cases[] = {
        {{702}, true, true, true},    // a command other than the reset
        {{701}, true, true, false},   // the reset itself
        {{702}, false, true, false},  // no key at all
        {{702}, true, false, false},  // no cash service: kept for a later escape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.granted.begin());
        // The pending flag lives in the menus object, so each case takes a new one; the last case
        // ends with the flag still set.
        ManagerMenus fresh(ManagerMenuPorts{&world, &world, &world, &world, &world});
        world.cashPresent = c.cash;
        world.granted = c.granted;
        world.done.clear();
        fresh.Enter(STATE_CHS_MAINTEN_MENU);
        // The answer is dropped because only its side effect counts: a command other than the
        // reset marks the module for reinitialisation.
        if (c.keyed) (void)fresh.OnScreen(STATE_CHS_MAINTEN_MENU, MenuKey("1"));
        EXPECT_EQ(fresh.OnScreen(STATE_CHS_MAINTEN_MENU, MenuEscape()).step,
                  MaintenanceStep::To(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU));
        EXPECT_EQ(world.Done("reinit change module"), c.reinitialised);
        EXPECT_EQ(world.Done("trace Call CHS_SingleFunc_ReInit"), c.reinitialised);
        // What stays pending follows from the case. Function 702 keyed with cash was
        // reinitialised, so nothing is left; without cash it was not, so the flag remains; 701 or
        // no key leaves no flag.
        EXPECT_EQ(fresh.ChsReinitPending(), c.keyed && !c.reinitialised && c.granted.count(701) == 0);
    }
}

TEST_F(ManagerMenusTest, AsOneCompositeStateEachMenuWritesItsLineReadsItsKeyedTextAndAnswersARefusal) {
    const auto routes = ManagerMenus::ScreenRoutes();
    // An empty list of routes would let the loop below pass without checking anything, so the test
    // stops here.
    ASSERT_FALSE(routes.empty());
    bool tdStatus = false;
    for (const ScreenRoute<ManagerMenus>& route : routes) {
        EXPECT_TRUE(ManagerMenus::IsMenu(route.state)) << route.state;
        tdStatus = tdStatus || route.state == STATE_TD_STATUS_MANAGER_MENU;
    }
    EXPECT_TRUE(tdStatus);

    // This unit gets the sixth port as well, as OnMenuScreen writes the state's line and reads the
    // keyed text itself.
    ManagerMenus composite(ManagerMenuPorts{&world, &world, &world, &world, &world, &world});
    world.granted = {642};
    composite.Enter(STATE_TD_STATUS_MANAGER_MENU);
    // Cleared after the entry, so that the first two items below come from OnMenuScreen.
    world.done.clear();
    world.dispenserAnswer = 3;
    world.keyed = "1";
    MMIScreenEvent key = MenuKey("9");  // the parsed text; the state's own reading counts
    key.state = STATE_TD_STATUS_MANAGER_MENU;
    const CKIVEvent event{KIVMMI_COMP, AUTO_EVENT};
    // The parsed "9" has no position in the map and would give a plain stay. The refusal of 3 can
    // come only from position 1, hence from the text that KeyedText returned.
    const ScreenAnswer refused = composite.OnMenuScreen(event, key);
    EXPECT_EQ(refused.step, MaintenanceStep::Stay());
    EXPECT_EQ(refused.result, 3);
    ASSERT_GE(world.done.size(), 2u);
    EXPECT_EQ(world.done[0], "state line " + std::to_string(STATE_TD_STATUS_MANAGER_MENU));
    EXPECT_EQ(world.done[1], "keyed");

    world.done.clear();
    MMIScreenEvent escape = MenuEscape();
    escape.state = STATE_TD_STATUS_MANAGER_MENU;
    const ScreenAnswer back = composite.OnMenuScreen(event, escape);
    // The expected step is taken from the plain OnScreen, which ties both ways of handling an
    // escape to the same parent.
    EXPECT_EQ(back.step, menus.OnScreen(STATE_TD_STATUS_MANAGER_MENU, MenuEscape()).step);
    EXPECT_EQ(back.result, 0);
    // An escape has no typed text, so the keyed text must not be asked for.
    EXPECT_FALSE(world.Done("keyed"));
}

}  // namespace
