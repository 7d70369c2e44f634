// The hub's small screens through their ports: the cash management menu's
// choices and escape, the end of intervention and the timed-out test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/menus/HubScreens.h"
#include "mmi/MMICodes.h"

namespace {

// One object stands in for all three ports the hub screens call. Every call except MenuFunction is
// appended to `done`, so comparing that single list checks which calls were made and in what
// order, across the ports.
class HubWorld : public IHubScreens, public IHubMenus, public IAutomatonTrace {
public:
    // A position absent from `menu` answers -1, which is what the key "9" below runs into.
    std::int32_t MenuFunction(int position) override {
        const auto found = menu.find(position);
        return found != menu.end() ? found->second : -1;
    }
    void Post(std::int16_t code) override { done.push_back("post " + std::to_string(code)); }
    void ShowKivManagement() override { done.push_back("kiv management"); }
    void ShowTestPeripheral() override { done.push_back("test peripheral"); }
    // The int argument is dropped, so no expectation here depends on it.
    void Line(int, const std::string& text) override { done.push_back("trace " + text); }

    std::map<int, std::int32_t> menu;
    std::vector<std::string> done;
};

MMIScreenEvent HubScreen(std::int16_t code, std::string typed = {}) { return {code, {}, std::move(typed)}; }

class HubScreensTest : public ::testing::Test {
protected:
    HubWorld world;
    // Members are built in declaration order, so `world` has to stay above `hub`, which receives
    // its address once per port.
    HubScreens hub{HubScreenPorts{&world, &world, &world}};
};

TEST_F(HubScreensTest, TheCashManagementKeyOpensTheFunctionOfItsPosition) {
    world.menu = {{1, 230}, {2, 231}, {3, 232}};
    // Key "1" gives position 1, function 230 and the replenishment state. Position 3 does hold a
    // function, 232, yet the screen stays, just as for the unmapped "9" and the non-numeric "x".
    const struct {
        const char* typed;
        MaintenanceStep step;
    } cases[] = {{"1", MaintenanceStep::To(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT)},
                 {"2", MaintenanceStep::To(STATE_MAINTENANCE_DUMP_COIN_DRUM)},
                 {"3", MaintenanceStep::Stay()},
                 {"9", MaintenanceStep::Stay()},
                 {"x", MaintenanceStep::Stay()}};
    for (const auto& c : cases)
        EXPECT_EQ(hub.OnCashManagement(HubScreen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), c.typed)), c.step) << c.typed;
    // Even the keys that lead nowhere leave no trace line and post nothing.
    EXPECT_TRUE(world.done.empty());
}

TEST_F(HubScreensTest, TheCashManagementEscapeGoesBackToTheMachinesManagementMenu) {
    // Escape works in two steps: the key only posts E_KIV_MANAGEMENT and stays, and the menu is
    // shown, with the change of state, when that code comes back as an event.
    EXPECT_EQ(hub.OnCashManagement(HubScreen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), MaintenanceStep::Stay());
    EXPECT_EQ(world.done, (std::vector<std::string>{"post " + std::to_string(E_KIV_MANAGEMENT)}));
    world.done.clear();
    EXPECT_EQ(hub.OnCashManagement(HubScreen(E_KIV_MANAGEMENT)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.done, (std::vector<std::string>{"kiv management"}));
    world.done.clear();
    EXPECT_EQ(hub.OnCashManagement(HubScreen(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(world.done,
              (std::vector<std::string>{"trace TreatAllMMIAll - Error Could not understand the UserType - " +
                                        std::to_string(E_PRINT)}));
}

TEST_F(HubScreensTest, TheEndOfInterventionOnlyAcknowledges) {
    // Both codes leave the state alone; only the traced line tells the expected one from an
    // unhandled one.
    EXPECT_EQ(hub.OnEndOfIntervention(HubScreen(E_END_OF_INTERVENTION_MENU)), MaintenanceStep::Stay());
    EXPECT_EQ(hub.OnEndOfIntervention(HubScreen(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(world.done,
              (std::vector<std::string>{"trace TreatAllMMIAll - acknowledge E_END_OF_INTERVENTION_MENU",
                                        "trace TreatAllMMIAll - current state STATE_MAINTENANCE_END_OF_INTERVENTION. "
                                        "Unhandled evtUserType (cf arg) - " +
                                            std::to_string(E_PRINT)}));
}

TEST_F(HubScreensTest, TheTimedOutTestReopensThePeripheralTestsOnlyOnTheirEvent) {
    // The foreign event goes first and is only traced, so the single "test peripheral" entry must
    // come from E_TEST_PERIPH.
    EXPECT_EQ(hub.OnTimedOutPeripheralTest(HubScreen(E_PRINT)), MaintenanceStep::Stay());
    EXPECT_EQ(hub.OnTimedOutPeripheralTest(HubScreen(E_TEST_PERIPH)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.done, (std::vector<std::string>{
                              "trace TreatAllMMIAll - STATE_TIMEOUT_PERIPH_TEST. UnHandled evtUserType (cf arg) - " +
                                  std::to_string(E_PRINT),
                              "test peripheral"}));
}

}  // namespace
