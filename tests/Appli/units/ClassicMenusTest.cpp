// The classic menus through their ports: the granted functions of each
// menu's ranges on the menu map, the operation data's items, the legacy
// command and timer, the out-of-service line and the current menu.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/menus/ClassicMenus.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "mmi/MMICodes.h"

namespace {

class ClassicMenuWorld : public IClassicMenuScreens, public IMenuRights, public IAgentTimer, public IAutomatonTrace {
public:
    bool Available() override { return screensPresent; }
    void ClearMenu() override { menu.clear(); }
    void AddMenuFunction(std::int32_t position, std::int32_t function) override { menu[position] = function; }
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

    bool screensPresent = true;
    int answer = 0;
    std::set<int> granted;
    std::map<std::int32_t, std::int32_t> menu;
    std::vector<std::string> done;
};

class ClassicMenusTest : public ::testing::Test {
protected:
    ClassicMenuWorld world;
    ClassicMenus menus{ClassicMenuPorts{&world, &world, &world, &world}};
};

TEST_F(ClassicMenusTest, TheOperationDataMenuListsItsGrantedFunctionsAndTheirItems) {
    world.granted = {16, 17, 20, 25, 26};
    world.answer = 4;
    EXPECT_EQ(menus.ShowOperationData(), 4);
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 17}, {2, 20}, {3, 25}}));
    EXPECT_EQ(menus.Items(), (std::vector<std::int32_t>{0, 3, 8}));
    EXPECT_EQ(menus.Current(), 1);
    EXPECT_EQ(world.done, (std::vector<std::string>{"trace ShowMaintenanceOperationDataMenu - START", "timer 2",
                                                    "command " + std::to_string(E_OPERATION_DATA_MENU) + " 2",
                                                    "show 0 items 3", "trace ShowMaintenanceOperationDataMenu - END"}));
}

TEST_F(ClassicMenusTest, TheTestAndManagementMenusShowTheOutOfServiceLineAndKeepTheOperationItems) {
    world.granted = {17, 30, 69, 70, 99, 290, 299, 230, 231};
    (void)menus.ShowOperationData();
    world.done.clear();
    EXPECT_EQ(menus.ShowTestPeripheral(), 0);
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 30}, {2, 69}}));
    EXPECT_EQ(menus.Current(), 2);
    EXPECT_EQ(world.done[2], "command " + std::to_string(E_TEST_PERIPH_MENU) + " 3");
    EXPECT_EQ(world.done[3], "out of service");

    (void)menus.ShowKivManagement();
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 70}, {2, 99}, {3, 290}, {4, 299}}));
    EXPECT_EQ(menus.Current(), 3);

    world.done.clear();
    (void)menus.ShowKivManagementSub();
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 230}, {2, 231}}));
    EXPECT_EQ(menus.Current(), 3);
    EXPECT_EQ(world.done[2], "command " + std::to_string(E_KIV_MANAGEMENT_MENU) + " 4");
    EXPECT_EQ(world.done[3], "show 3 items 1");  // the sub-menu has no out-of-service line
    EXPECT_EQ(menus.Items(), (std::vector<std::int32_t>{0}));
}

TEST_F(ClassicMenusTest, WithoutScreensTheCommandGoesAndTheMenuIsCurrentButNothingIsListed) {
    world.screensPresent = false;
    world.granted = {30};
    world.menu = {{1, 999}};
    EXPECT_EQ(menus.ShowTestPeripheral(), 0);
    EXPECT_EQ(world.menu, (std::map<std::int32_t, std::int32_t>{{1, 999}}));
    EXPECT_EQ(menus.Current(), 2);
    EXPECT_EQ(world.done, (std::vector<std::string>{"trace ShowMaintenanceTestPeripheralMenu - START", "timer 3",
                                                    "command " + std::to_string(E_TEST_PERIPH_MENU) + " 3",
                                                    "trace ShowMaintenanceTestPeripheralMenu - END"}));
    menus.SetCurrent(ClassicMenus::kNoMenu);
    EXPECT_EQ(menus.Current(), ClassicMenus::kNoMenu);
}

}  // namespace
