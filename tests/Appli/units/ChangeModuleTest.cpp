// The change module's counting test and door control through their ports: the
// count asked and its refusals, the result grid and its receipt, the door
// unlocked for a while or the module re-initialised, the cash service's
// reports of both, and the door's time-out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/recyclers/ChangeModule.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishment.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/Appli/units/ChangeModuleCommands.h"
#include "tests/support/FakeMaintenanceCash.h"

namespace {

using Strings = std::vector<std::string>;

// What the unit shows, does to the door and prints, in one list.
class ModuleSides : public IChangeModuleScreens, public IChangeModuleDoor, public ICountingReceipt {
public:
    void ShowCountingWait(bool refused) override { Add("CountingWait " + std::to_string(refused ? 1 : 0)); }
    void ShowCountingFailed() override { Add("CountingFailed"); }
    // Keeps the words of the latest grid only, as many as its item count says, so a check on items
    // never mixes two grids.
    void SendGrid(const MMIMaintGridMsg& grid) override {
        Add("Grid");
        items.clear();
        for (std::size_t i = 0; i < static_cast<std::size_t>(grid.itemCount); ++i)
            items.push_back(GridWord(grid, i, 2));
    }
    void ShowDoor(bool open) override { Add("Door " + std::to_string(open ? 1 : 0)); }
    void AnswerDoorCommand(std::int32_t result) override { Add("DoorAnswer " + std::to_string(result)); }
    void ShowDoorReport(int step, bool success) override {
        Add("DoorReport " + std::to_string(step) + " " + std::to_string(success ? 1 : 0));
    }
    void ShowDoorTimedOut() override { Add("DoorTimedOut"); }
    void ShowTestMenu() override { Add("TestMenu"); }
    void ShowManagementMenu() override { Add("ManagementMenu"); }
    bool Open() override { return doorOpen; }
    void ArmLockTimer() override { Add("ArmLock"); }
    void DisarmLockTimer() override { Add("DisarmLock"); }
    void Print(const CKIVEvent& report) override { Add("Receipt " + std::to_string(report.GetUserType())); }
    // The screens, the door and the receipt all write here, so a test can check the order between
    // them, such as the grid before its receipt.
    void Add(std::string line) { seen.push_back(std::move(line)); }
    // Hands over the lines and leaves the list empty, so an expectation sees just what happened
    // since the previous call. A step whose lines are not taken would leave them to the next
    // check.
    Strings Fresh() { return std::exchange(seen, {}); }
    Strings seen;
    std::vector<std::int32_t> items;
    bool doorOpen = false;
};

// Stands in for the maintenance state machine. Settle also writes settled while Enter changes the
// state alone, so a check on settled proves that Settle was used.
class ModuleHost : public IChangeModuleHost {
public:
    int State() override { return state; }
    void Enter(int next) override { state = next; }
    void Settle(int next) override { state = settled = next; }
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    int state = 0;
    int settled = 0;
    std::vector<int> relaunched;
};

// A cash-service event; with `counts` the recyclers' counts of coins of value 10 each in tag 24.
CKIVEvent ModuleEvent(std::int16_t userType, std::int16_t status, const std::vector<std::int32_t>& counts = {}) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    // Without counts the event has no tag 24 at all, which is how the tests build a report that
    // lacks its data.
    if (!counts.empty()) {
        RecyclerReports reports{};
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // The fourth recycler always reports a failure, so the grid is checked with both
            // success values.
            reports[i].success = i == 3 ? 0 : 1;
            reports[i].index = static_cast<std::int32_t>(i);
            // The counts are not bounds-checked: a list that is not empty must have an entry for
            // each recycler, four here.
            reports[i].coins = counts[i];
            reports[i].value = 10;
        }
        EXPECT_EQ(event.AddData(RORORODUZ_EVT_TAG_COIN_COUNTS, reports.data(), sizeof reports), 0);
    }
    return event;
}

// The number carries the action of a door command; the other screen answers leave it at 0.
MMIScreenEvent ModuleAnswer(std::int16_t code, std::int32_t number = 0) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.record.number = number;
    return screen;
}

class ChangeModuleTest : public ::testing::Test {
protected:
    ChangeModulePorts Ports(bool cashService = true) {
        ChangeModulePorts ports;
        // Only this flag tells the unit that the cash service is absent. The pointers stay set, so
        // a call made in spite of the flag would be recorded by the fakes.
        ports.cashService = cashService;
        ports.changeModule = &module;
        ports.cash = &cash;
        ports.counters = &counters;
        ports.screens = &sides;
        ports.door = &sides;
        ports.receipt = &sides;
        ports.host = &host;
        ports.trace = &trace;
        return ports;
    }

    recyclertest::ChangeModuleCommands module;
    testsupport::FakeMaintenanceCash cash;
    saletest::FakeCounters counters;
    ModuleSides sides;
    ModuleHost host;
    saletest::TraceRecorder trace;
    // Declared after the fakes because Ports() takes their addresses. Tests that need another cash
    // service flag build their own unit on the same fakes.
    ChangeModule unit{Ports()};
};

TEST_F(ChangeModuleTest, TheCountingTestAsksTheCountAndShowsItsRefusal) {
    struct Case {
        const char* name;
        bool cashService;
        int answer;
        Strings calls;
        const char* wait;
    };
    // An answer of 0 shows the plain wait, and 3 shows it as refused. Without the cash service the
    // wait is refused too, but the change module is not called.
    for (const Case& c : {Case{"counted", true, 0, {"CountCoinDrums"}, "CountingWait 0"},
                          Case{"refused", true, 3, {"CountCoinDrums"}, "CountingWait 1"},
                          Case{"no cash service", false, 0, {}, "CountingWait 1"}}) {
        SCOPED_TRACE(c.name);
        // The fakes are shared by the cases of the loop, so the calls of the previous one are
        // removed first.
        module.calls.clear();
        module.answers["CountCoinDrums"] = c.answer;
        // Assigning a new value keeps the object's address, which the ports hold, while clearing
        // the state settled by the previous case.
        host = ModuleHost{};
        ChangeModule counting(Ports(c.cashService));
        counting.BeginCounting();
        EXPECT_EQ(module.calls, c.calls);
        // The counting state is settled even when the count is refused, since the refusal is shown
        // on that same screen.
        EXPECT_EQ(host.settled, STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST);
        EXPECT_EQ(sides.Fresh(), Strings{c.wait});
        // Function 50 is relaunched once, whatever the outcome of the request.
        EXPECT_EQ(host.relaunched, std::vector<int>{50});
    }
}

TEST_F(ChangeModuleTest, ACountingReportShowsItsGridAndPrintsItsReceipt) {
    (void)counters.Put(366, 4321);
    (void)counters.Put(367, 900);
    // With coins worth 10 each, the total is 10 x (1 + 2 + 3 + 4) = 100. The failed recycler's 4
    // coins are part of it; leaving them out would give 60. The event's index starts at 0, while
    // the grid numbers the recyclers from 1.
    unit.OnCountingCashEvent(ModuleEvent(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, 1, {1, 2, 3, 4}));
    // The 34 is the user type of the counting report, so the receipt gets the event itself.
    EXPECT_EQ(sides.Fresh(), (Strings{"Grid", "Receipt 34"}));
    // Per recycler its number, value, coins and success; then the total, the coin box and its amount.
    EXPECT_EQ(sides.items,
              (std::vector<std::int32_t>{1, 10, 1, 1, 2, 10, 2, 1, 3, 10, 3, 1, 4, 10, 4, 0, 100, 4321, 900}));
    EXPECT_EQ(host.relaunched, std::vector<int>{50});

    // Without its counts nothing is shown, but the receipt is printed.
    EXPECT_FALSE(unit.ShowCounting(ModuleEvent(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, 1)));
    unit.OnCountingCashEvent(ModuleEvent(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, 1));
    EXPECT_EQ(sides.Fresh(), Strings{"Receipt 34"});
    // A failed count shows its failure; another event is not the test's.
    unit.OnCountingCashEvent(ModuleEvent(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, 0, {1, 2, 3, 4}));
    // The status is looked at before the counts: they are present here, yet neither a grid nor a
    // receipt follows.
    EXPECT_EQ(sides.Fresh(), Strings{"CountingFailed"});
    unit.OnCountingCashEvent(ModuleEvent(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT, 1, {1, 2, 3, 4}));
    EXPECT_EQ(sides.Fresh(), Strings{});

    // The screen's acknowledgements stay; the test key goes back to the test menu.
    EXPECT_EQ(unit.OnCountingScreen(ModuleAnswer(E_FUNCTION_GRID_DISPLAY)), MaintenanceStep::Stay());
    EXPECT_EQ(unit.OnCountingScreen(ModuleAnswer(E_KIV_MANAGEMENT)), MaintenanceStep::Stay());
    // The unit shows the menu itself and returns the next state for its caller to enter.
    EXPECT_EQ(unit.OnCountingScreen(ModuleAnswer(E_TEST_PERIPH)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(sides.Fresh(), Strings{"TestMenu"});
}

TEST_F(ChangeModuleTest, TheDoorCommandUnlocksForAWhileOrReinitialisesTheModule) {
    // The first display takes the door's position from the door port, hence the 1 below.
    sides.doorOpen = true;
    unit.BeginDoor();
    EXPECT_EQ(host.state, STATE_MAINTENANCE_CHS_DOOR_CONTROL);
    EXPECT_EQ(sides.Fresh(), Strings{"Door 1"});
    EXPECT_EQ(host.relaunched, std::vector<int>{94});

    struct Case {
        const char* name;
        bool cashService;
        // Action 0 unlocks; the other values used here, 1 and 7, both re-initialise the module.
        std::int32_t action;
        int unlock;  // the change module's answer
        int reinit;  // the cash service's answer
        Strings seen;
    };
    // An accepted unlock arms the lock timer before answering 1; a refused one answers 2 and
    // leaves the timer alone. A re-initialisation disarms the timer first, even if it is then
    // refused with answer 3 or cannot be asked without the cash service. Without that service no
    // answer is shown.
    for (const Case& c :
         {Case{"unlocked", true, 0, 0, 0, {"ArmLock", "DoorAnswer 1"}},
          Case{"stays locked", true, 0, 3, 0, {"DoorAnswer 2"}}, Case{"unlock without cash", false, 0, 0, 0, {}},
          Case{"reinitialised", true, 1, 0, 0, {"DisarmLock", "DoorAnswer 1"}},
          Case{"not reinitialised", true, 7, 0, 3, {"DisarmLock", "DoorAnswer 3"}},
          Case{"reinit without cash", false, 1, 0, 0, {"DisarmLock"}}}) {
        SCOPED_TRACE(c.name);
        // Both answers are set in each case because the fakes keep the values of the previous one.
        module.answers["UnLockCHSDoor"] = c.unlock;
        cash.reinitAnswer = c.reinit;
        host.relaunched.clear();
        ChangeModule door(Ports(c.cashService));
        EXPECT_EQ(door.OnDoorScreen(ModuleAnswer(E_CHS_DOOR_COMMAND, c.action)), MaintenanceStep::Stay());
        EXPECT_EQ(sides.Fresh(), c.seen);
        // Any door command relaunches function 94, including one that could not be carried out.
        EXPECT_EQ(host.relaunched, std::vector<int>{94});
    }
    EXPECT_EQ(unit.OnDoorScreen(ModuleAnswer(E_KIV_MANAGEMENT)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(sides.Fresh(), Strings{"ManagementMenu"});
}

TEST_F(ChangeModuleTest, TheDoorReportsAndItsTimeOutAreShown) {
    struct Case {
        const char* name;
        std::int16_t userType;
        std::int16_t status;
        bool doorTag;
        Strings seen;
        bool relaunched;
    };
    // An unlock report disarms the lock timer, shows step 2 and relaunches the agent timer, and it
    // succeeds only with status 1 and the door byte together. A re-initialisation report shows
    // step 3, follows its status alone and touches neither timer.
    for (const Case& c :
         {Case{"unlocked", RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR, 1, true, {"DisarmLock", "DoorReport 2 1"}, true},
          Case{"unlock without its door byte",
               RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR,
               1,
               false,
               {"DisarmLock", "DoorReport 2 0"},
               true},
          Case{
              "unlock failed", RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR, 0, true, {"DisarmLock", "DoorReport 2 0"}, true},
          Case{"reinitialised", RORORODUZ_EVT_USERTYPE_CHS_REINIT, 1, false, {"DoorReport 3 1"}, false},
          Case{"reinit failed", RORORODUZ_EVT_USERTYPE_CHS_REINIT, 0, false, {"DoorReport 3 0"}, false},
          Case{"another event", RORORODUZ_EVT_USERTYPE_LOCKED, 1, false, {}, false}}) {
        SCOPED_TRACE(c.name);
        CKIVEvent event = ModuleEvent(c.userType, c.status);
        // The failed unlock carries the byte as well, so its failure can come only from the
        // status.
        if (c.doorTag) {
            EXPECT_EQ(event.AddByte(RORORODUZ_EVT_TAG_DOOR_OPEN, 1), 0);
        }
        host.relaunched.clear();
        unit.OnDoorCashEvent(event);
        EXPECT_EQ(sides.Fresh(), c.seen);
        // An empty list is expected when the event is not to relaunch the timer, so an extra
        // relaunch fails too.
        EXPECT_EQ(host.relaunched, c.relaunched ? std::vector<int>{94} : std::vector<int>{});
    }
    // The door's time-out shows only on the door screen.
    host.state = STATE_MAINTENANCE_CHS_DOOR_CONTROL;
    // The unit asks the host for the current state at the time-out, so setting the host's field is
    // enough to switch between the two outcomes.
    unit.OnDoorTimeout();
    EXPECT_EQ(sides.Fresh(), Strings{"DoorTimedOut"});
    host.state = STATE_MAINTENANCE_MENU_SELECTION;
    unit.OnDoorTimeout();
    EXPECT_EQ(sides.Fresh(), Strings{});
}

}  // namespace
