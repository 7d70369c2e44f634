// The recycler replenishment through its ports: the table read and the filling
// started or refused, the levels followed from the running reports, the minor
// error, the stop, the end with its receipt, and the agent's answers and
// time-outs in each of its states.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/recyclers/RecyclerReplenishment.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/IRecyclerScreens.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/Appli/units/ChangeModuleCommands.h"

namespace {

using Strings = std::vector<std::string>;

// The grids and forms shown, the menus and the receipts.
class ReplenishmentScreens : public IReplenishmentScreens, public IRecyclerScreens, public IReplenishmentReceipt {
public:
    // Keeps word 2 of every item, so four recyclers with four figures give 16 levels. The vector
    // is emptied first and therefore describes the last grid sent.
    void SendGrid(const MMIMaintGridMsg& grid) override {
        shown.push_back("Grid");
        levels.clear();
        for (std::size_t i = 0; i < static_cast<std::size_t>(grid.itemCount); ++i)
            levels.push_back(GridWord(grid, i, 2));
    }
    void ShowError(int function) override { shown.push_back("Error " + std::to_string(function)); }
    void ShowManagementMenu() override { shown.push_back("ManagementMenu"); }
    // The step is recorded because it tells the two forms apart: the tests see 0 after a grid and
    // 1 after an error.
    int DisplayConfirmOrError(const MMIMaintGridMsg*, int step) override {
        shown.push_back("ConfirmOrError " + std::to_string(step));
        return 0;
    }
    // Checks the event as the receipt gets it: the user type must be the replenishment end, and
    // the whole table must be readable under its tag. The copy in `printed` outlives the event.
    void ReportAndPrint(const CKIVEvent& report) override {
        shown.push_back("Receipt");
        RecyclerTable table{};
        EXPECT_EQ(report.GetUserType(), RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END);
        EXPECT_EQ(report.GetData(RORORODUZ_EVT_TAG_REPLENISHMENT, table.data(), sizeof table), 0);
        printed.push_back(table);
    }
    // Empties `shown` but not `levels` or `printed`; a test that counts receipts clears `printed`
    // itself.
    Strings Fresh() { return std::exchange(shown, {}); }
    Strings shown;
    std::vector<std::int32_t> levels;
    std::vector<RecyclerTable> printed;
};

class ReplenishmentAlarms : public IReplenishmentAlarms {
public:
    // The presence of the key decides, not the bool stored with it. An alarm is ended by removing
    // its entry, which is why the tests call clear().
    bool Active(std::int16_t alarm) override { return active.count(alarm) != 0; }
    // A raised alarm is active from then on, so a later Begin on the same fixture meets it.
    void Raise(std::int16_t alarm) override {
        raised.push_back(alarm);
        active[alarm] = true;
    }
    std::map<std::int16_t, bool> active;
    std::vector<std::int16_t> raised;
};

class ReplenishmentHost : public IReplenishmentHost {
public:
    int State() override { return state; }
    void Enter(int next) override { state = next; }
    // Settle also records its state in `settled`, Enter does not. A test can so tell a state that
    // was settled from one that was merely entered, even after the state has moved on.
    void Settle(int next) override { state = settled = next; }
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    bool AgentPowerCut() override { return powerCut; }
    int state = 0;
    int settled = 0;
    std::vector<int> relaunched;
    bool powerCut = false;
};

// A cash event; with `coins` the recyclers' records in `tag`, with `error` >= 0 the tag 27 byte.
CKIVEvent ReplenishmentEvent(std::int16_t userType, std::uint16_t tag = 0, std::array<std::int32_t, 4> coins = {},
                             int error = -1) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(1);
    // Tag 0 means no records at all; `coins` is then ignored. This is how a report without its
    // counts is made.
    if (tag != 0) {
        RecyclerReports reports{};
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // Each record is marked successful and carries its own index, so the coins at position
            // i belong to recycler i.
            reports[i].success = 1;
            reports[i].index = static_cast<std::int32_t>(i);
            reports[i].coins = coins[i];
        }
        EXPECT_EQ(event.AddData(tag, reports.data(), sizeof reports), 0);
    }
    // -1 leaves the byte out, while 0 adds a byte that reports no error. The two are different
    // inputs for the code under test.
    if (error >= 0) {
        EXPECT_EQ(event.AddByte(RORORODUZ_EVT_TAG_RESULT, static_cast<std::uint8_t>(error)), 0);
    }
    return event;
}

// A running report with its counts for the four recyclers; the error byte is added on request.
CKIVEvent ReplenishmentReport(std::array<std::int32_t, 4> coins, int error = -1) {
    return ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT, RORORODUZ_EVT_TAG_DRUMS_FILLING, coins,
                              error);
}

MMIScreenEvent ReplenishmentAnswer(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

constexpr std::int16_t kReplenishmentEscape = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
const MaintenanceStep kReplenishmentToMenu = MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);

class RecyclerReplenishmentTest : public ::testing::Test {
protected:
    // The body runs after `replenishment` has been built, so these counters can reach the table
    // only when Begin reads them. Recycler 2, for instance, has type 2 * 3 = 6 in counter 615 and
    // 10 * 3 = 30 coins in counter 609.
    RecyclerReplenishmentTest() {
        // Recyclers of coin types 2, 4, 6, 8 holding 10, 20, 30, 40 coins.
        for (int i = 0; i < 4; ++i) {
            (void)counters.Put(613 + i, 2 * (i + 1));
            (void)counters.Put(607 + i, 10 * (i + 1));
        }
    }
    // The ports point at the fixture's own fakes, and `screens` fills three of them so that grids,
    // menus and receipts share one order. A second RecyclerReplenishment built from Ports() writes
    // into the same records as the first.
    RecyclerReplenishmentPorts Ports(bool cashService = true) {
        RecyclerReplenishmentPorts ports;
        ports.cashService = cashService;
        ports.changeModule = &module;
        ports.counters = &counters;
        ports.screens = &screens;
        ports.recyclerScreens = &screens;
        ports.alarms = &alarms;
        ports.receipt = &screens;
        ports.host = &host;
        ports.trace = &trace;
        return ports;
    }
    // Started and the acceptor open: state 79.
    void StartRunning() {
        // The asserts in here end just this helper when they fail. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        replenishment.Begin();
        ASSERT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT);
        ASSERT_EQ(replenishment.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT)),
                  MaintenanceStep::Stay());
        ASSERT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);
        (void)screens.Fresh();
        // The start's own display and module call are dropped, so a test sees what happens after
        // the filling is running. The relaunched timers and the receipts are kept.
        module.calls.clear();
    }

    recyclertest::ChangeModuleCommands module;
    saletest::FakeCounters counters;
    ReplenishmentScreens screens;
    ReplenishmentAlarms alarms;
    ReplenishmentHost host;
    saletest::TraceRecorder trace;
    // Declared last, since its initialiser takes the addresses of the fakes above. They are built
    // before it and destroyed after it.
    RecyclerReplenishment replenishment{Ports()};
};

TEST_F(RecyclerReplenishmentTest, TheStartReadsTheTableAndTheRunningReportsMoveItsLevels) {
    replenishment.Begin();
    // The module is asked exactly once, the state is settled at 78, and the timer for function 80
    // is relaunched.
    EXPECT_EQ(module.calls, Strings{"StartDrumsFilling"});
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT);
    EXPECT_EQ(host.relaunched, std::vector<int>{80});
    EXPECT_EQ(screens.Fresh(), (Strings{"Grid", "ConfirmOrError 0"}));
    // Kept as a reference, because the checks further down read the moved counts through it.
    const RecyclerTable& table = replenishment.Table();
    EXPECT_EQ(table[2].index, 2);
    EXPECT_EQ(table[2].coinType, 6);
    EXPECT_EQ(table[2].coinValue, 30);
    EXPECT_EQ(table[2].startCount, 30);
    // Start and current count are equal until a running report arrives; the coins added are their
    // difference.
    EXPECT_EQ(table[2].currentCount, 30);
    // A coin type without a value keeps 0.
    EXPECT_EQ(table[1].coinValue, 0);
    EXPECT_TRUE(trace.Has(CTrace::kDebug, "BeginRecyclerReplenishment - END - state 78"));

    // A report before the acceptor opened moves nothing.
    EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentReport({99, 99, 99, 99})), MaintenanceStep::Stay());
    // The report of 99 coins is ignored in state 78, and without a new grid, so the count is still
    // the 10 from the counters.
    EXPECT_EQ(table[0].currentCount, 10);
    EXPECT_EQ(screens.Fresh(), Strings{});
    ASSERT_EQ(replenishment.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT)),
              MaintenanceStep::Stay());
    ASSERT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);

    // Dropped so that the single 80 expected below comes from the report and not from the start.
    host.relaunched.clear();
    EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentReport({15, 20, 33, 40})), MaintenanceStep::Stay());
    // Per recycler its value, start, added and now.
    EXPECT_EQ(screens.levels, (std::vector<std::int32_t>{10, 10, 5, 15, 0, 20, 0, 20, 30, 30, 3, 33, 40, 40, 0, 40}));
    EXPECT_EQ(screens.Fresh(), (Strings{"Grid", "ConfirmOrError 0"}));
    EXPECT_EQ(host.relaunched, std::vector<int>{80});
    // Without its counts a report draws the same levels again; after a power cut the timer stays.
    host.powerCut = true;
    EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT)),
              MaintenanceStep::Stay());
    // The counts of the previous report are kept, not set back to the start values.
    EXPECT_EQ(table[0].currentCount, 15);
    EXPECT_EQ(screens.Fresh(), (Strings{"Grid", "ConfirmOrError 0"}));
    // Still one entry: the report was drawn, but no timer was added for it during the power cut.
    EXPECT_EQ(host.relaunched, std::vector<int>{80});
    // The disconnected module shows its error instead.
    alarms.active[4] = true;
    (void)replenishment.OnCashEvent(ReplenishmentReport({16, 20, 33, 40}));
    EXPECT_EQ(screens.Fresh(), Strings{"Error 80"});
    EXPECT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);
}

TEST_F(RecyclerReplenishmentTest, AStartThatCannotRunFailsWithTheErrorForm) {
    struct Case {
        // Three of the four cases fail before the module is asked, and `started` marks the one
        // where its own answer 3 is the reason. All four must look the same to the agent.
        const char* name;
        bool cashService;
        std::int16_t alarm;  // active, 0 none
        int startAnswer;
        bool started;  // the module was asked
    };
    for (const Case& c : {Case{"no cash service", false, 0, 0, false}, Case{"disconnected", true, 4, 0, false},
                          Case{"minor error", true, 70, 0, false}, Case{"refused", true, 0, 3, true}}) {
        SCOPED_TRACE(c.name);
        // A module for each case, so that its calls start empty and the answer of one case can't
        // reach the next.
        recyclertest::ChangeModuleCommands refusing;
        refusing.answers["StartDrumsFilling"] = c.startAnswer;
        alarms.active.clear();
        if (c.alarm != 0) alarms.active[c.alarm] = true;
        RecyclerReplenishmentPorts ports = Ports(c.cashService);
        // Replaces the fixture's module after Ports() has filled in the rest; the object under
        // test is built from the changed copy.
        ports.changeModule = &refusing;
        RecyclerReplenishment failing(ports);
        failing.Begin();
        EXPECT_EQ(refusing.calls, c.started ? Strings{"StartDrumsFilling"} : Strings{});
        EXPECT_EQ(host.settled, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
        // The error form comes first and the confirm form follows with step 1, where a good start
        // shows the grid and step 0.
        EXPECT_EQ(screens.Fresh(), (Strings{"Error 80", "ConfirmOrError 1"}));
        EXPECT_TRUE(trace.Has(CTrace::kError, "ERROR ON REPLENISHMENT()"));
    }
}

TEST_F(RecyclerReplenishmentTest, TheMinorErrorOfARunningReportFailsItBeforeItsCountsAreTaken) {
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentReport({11, 20, 30, 40}, 1)), MaintenanceStep::Stay());
    EXPECT_EQ(alarms.raised, std::vector<std::int16_t>{70});
    EXPECT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // Still 10 and not the 11 of the report: the error byte is looked at first, and a failing
    // report leaves the table as it was.
    EXPECT_EQ(replenishment.Table()[0].currentCount, 10);
    EXPECT_EQ(screens.Fresh(), (Strings{"Error 80", "ConfirmOrError 1"}));
    EXPECT_TRUE(trace.Has(CTrace::kError, "Recycler running but error on chs"));
    // While it is active no new one starts; cleared, a clear error byte raises nothing.
    replenishment.Begin();
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // Removes the entry of alarm 70, without which StartRunning would fail on its first assert.
    alarms.active.clear();
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    (void)replenishment.OnCashEvent(ReplenishmentReport({11, 20, 30, 40}, 0));
    EXPECT_EQ(alarms.raised.size(), 1U);
    // With a clear error byte the count is taken: 10 at the new start, 11 now. The alarm count of
    // 1 above is still the one from the first run.
    EXPECT_EQ(replenishment.Table()[0].currentCount, 11);
}

TEST_F(RecyclerReplenishmentTest, TheStopEndsInTheEndStateOrFails) {
    struct Case {
        const char* name;
        bool cashService;
        bool disconnected;
        int stopAnswer;
        // The module's own refusal is handed through as it is, here 3. The other two failures have
        // results of their own: 5 when disconnected, 7 without the cash service.
        int result;
        int state;
    };
    for (const Case& c :
         {Case{"stopped", true, false, 0, 0, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END},
          Case{"refused", true, false, 3, 3, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE},
          Case{"disconnected", true, true, 0, 5, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE},
          Case{"no cash service", false, false, 0, 7, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE}}) {
        SCOPED_TRACE(c.name);
        alarms.active.clear();
        if (c.disconnected) alarms.active[4] = true;
        module.calls.clear();
        module.answers["StopDrumsFilling"] = c.stopAnswer;
        RecyclerReplenishment stopping(Ports(c.cashService));
        // Put straight into the running state, without a Begin, so that the module's calls hold
        // nothing but the stop.
        host.state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING;
        EXPECT_EQ(stopping.Stop(), c.result);
        EXPECT_EQ(host.state, c.state);
        // The module is asked only when the cash service is there and the module is connected; the
        // other cases fail without a call.
        EXPECT_EQ(module.calls, c.cashService && !c.disconnected ? Strings{"StopDrumsFilling"} : Strings{});
    }
}

TEST_F(RecyclerReplenishmentTest, TheEndPrintsTheTableAndGoesToTheMenuOnTheLastReport) {
    struct Case {
        const char* name;
        CKIVEvent last;
        // Tells which report the receipt reflects: 13 when the last report brought counts, 12 when
        // the count of the running report before it must be kept.
        std::int32_t firstNow;  // the first recycler's coins on the receipt
    };
    for (const Case& c :
         {Case{"last report", ReplenishmentReport({13, 20, 30, 44}), 13},
          Case{"last report without counts", ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT), 12},
          // The drums-filled report's counts are not read.
          Case{"drums filled",
               ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_DRUMS_FILLED, RORORODUZ_EVT_TAG_DRUMS_FILLING,
                                  {50, 50, 50, 50}),
               12}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartRunning());
        (void)replenishment.OnCashEvent(ReplenishmentReport({12, 20, 30, 41}));
        // This answer stops the filling but does not leave yet. The step stays and the state
        // becomes the end state, where the last report is awaited.
        EXPECT_EQ(replenishment.OnScreen(ReplenishmentAnswer(E_KIV_MANAGEMENT)), MaintenanceStep::Stay());
        EXPECT_EQ(module.calls, Strings{"StopDrumsFilling"});
        EXPECT_TRUE(replenishment.StoppedByAgent());
        ASSERT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
        // The stop's own answer does not end it.
        EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END)),
                  MaintenanceStep::Stay());
        // Earlier rounds of the loop have printed their own receipts, so the list is emptied
        // before the one that counts.
        screens.printed.clear();
        (void)screens.Fresh();
        EXPECT_EQ(replenishment.OnCashEvent(c.last), kReplenishmentToMenu);
        ASSERT_EQ(screens.printed.size(), 1U);
        const RecyclerTable& printed = screens.printed[0];
        EXPECT_EQ(printed[0].index, 0);
        EXPECT_EQ(printed[0].coinType, 2);
        EXPECT_EQ(printed[0].coinValue, 10);
        // The start count stays at 10 however far the current count has moved; a receipt needs
        // both to give the coins added.
        EXPECT_EQ(printed[0].startCount, 10);
        EXPECT_EQ(printed[0].currentCount, c.firstNow);
        // The menu is the last thing shown, after the receipt has gone out.
        EXPECT_EQ(screens.shown.back(), "ManagementMenu");
    }
    // The device's end in 79 waits for the drums without a stop.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END)),
              MaintenanceStep::Stay());
    EXPECT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
    // The device ended the filling by itself, so no stop is sent to it.
    EXPECT_EQ(module.calls, Strings{});
    // Drums filled outside the end only trace.
    host.state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING;
    EXPECT_EQ(replenishment.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_DRUMS_FILLED)),
              MaintenanceStep::Stay());
    EXPECT_EQ(screens.Fresh(), Strings{});
    // Without the cash service its events do nothing.
    RecyclerReplenishment cashless(Ports(false));
    host.state = STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT;
    EXPECT_EQ(cashless.OnCashEvent(ReplenishmentEvent(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT)),
              MaintenanceStep::Stay());
    // The same event takes a replenishment with the cash service from 78 to 79, as StartRunning
    // relies on.
    EXPECT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT);
}

TEST_F(RecyclerReplenishmentTest, EscapeStopsAFillingFirstAndTheFailureScreenLeavesWithTheReceipt) {
    // Escape stops the filling in 78 and 79 only, then the cash management.
    for (const auto& [state, stops] : {std::pair{STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT, true},
                                       std::pair{STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING, true},
                                       std::pair{STATE_MAINTENANCE_RECYCLER_REPLENISHMENT, false},
                                       std::pair{STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END, false}}) {
        SCOPED_TRACE(state);
        module.calls.clear();
        // The state is set directly, as escape is decided by the host's state. In the second pair
        // of states no filling is running, so the module must not be called.
        host.state = state;
        EXPECT_EQ(replenishment.OnScreen(ReplenishmentAnswer(kReplenishmentEscape)),
                  MaintenanceStep::To(STATE_MAINTENANCE_CASH_MANAGEMENT));
        EXPECT_EQ(module.calls, stops ? Strings{"StopDrumsFilling"} : Strings{});
    }
    // Escape also stopped two fillings above, but it does not count as the agent's stop; that mark
    // comes from the management answer in state 79.
    EXPECT_FALSE(replenishment.StoppedByAgent());

    // The agent's stop in 78 is not a stop by the agent; refused, it fails.
    replenishment.Begin();
    // The refusal stays set for the rest of this test, so the later stop in 79 is refused as well
    // and leads to the failure screen again.
    module.answers["StopDrumsFilling"] = 3;
    EXPECT_EQ(replenishment.OnScreen(ReplenishmentAnswer(E_KIV_MANAGEMENT)), MaintenanceStep::Stay());
    EXPECT_FALSE(replenishment.StoppedByAgent());
    ASSERT_EQ(host.state, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // Another answer stays; the return prints the receipt and shows the menu; escape leaves for the cash management.
    screens.printed.clear();
    EXPECT_EQ(replenishment.OnFailureScreen(ReplenishmentAnswer(E_TEST_PERIPH)), MaintenanceStep::Stay());
    EXPECT_EQ(replenishment.OnFailureScreen(ReplenishmentAnswer(E_INFO_ACTION_RETURN)), kReplenishmentToMenu);
    // One receipt for the return; the answer before it printed none.
    EXPECT_EQ(screens.printed.size(), 1U);
    EXPECT_EQ(replenishment.OnFailureScreen(ReplenishmentAnswer(kReplenishmentEscape)),
              MaintenanceStep::To(STATE_MAINTENANCE_CASH_MANAGEMENT));
    // Still one: leaving by escape prints nothing.
    EXPECT_EQ(screens.printed.size(), 1U);

    // Stopped by the agent in 79 and refused: any answer forces the exit.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    (void)replenishment.OnScreen(ReplenishmentAnswer(E_KIV_MANAGEMENT));
    ASSERT_TRUE(replenishment.StoppedByAgent());
    // The same answer stayed on the screen above. What differs is that the agent's stop in 79 came
    // before it.
    EXPECT_EQ(replenishment.OnFailureScreen(ReplenishmentAnswer(E_TEST_PERIPH)), kReplenishmentToMenu);
    // The forced exit prints its receipt too, which makes two in this test.
    EXPECT_EQ(screens.printed.size(), 2U);

    // Without the cash service the failure screen goes to the menu without a receipt.
    RecyclerReplenishment cashless(Ports(false));
    (void)screens.Fresh();
    EXPECT_EQ(cashless.OnFailureScreen(ReplenishmentAnswer(E_KIV_MANAGEMENT)), kReplenishmentToMenu);
    EXPECT_EQ(screens.Fresh(), Strings{"ManagementMenu"});
}

TEST_F(RecyclerReplenishmentTest, ATimeOutStopsAFillingAndEndsTheOtherStatesWithTheReceipt) {
    struct Case {
        // A time-out is told apart by the host's state and the cash service, so a row needs
        // nothing else to be set up.
        int state;
        bool cashService;
        MaintenanceStep step;
        Strings shown;
        Strings calls;
    };
    // The two filling states ask the module to stop and stay without showing anything. The others
    // leave for the menu, with the receipt before it; the last row has no cash service and so no
    // receipt.
    const Case cases[] = {
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT, true, MaintenanceStep::Stay(), {}, {"StopDrumsFilling"}},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING, true, MaintenanceStep::Stay(), {}, {"StopDrumsFilling"}},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT, true, kReplenishmentToMenu, {"Receipt", "ManagementMenu"}, {}},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END, true, kReplenishmentToMenu, {"Receipt", "ManagementMenu"}, {}},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE,
         true,
         kReplenishmentToMenu,
         {"Receipt", "ManagementMenu"},
         {}},
        {STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE, false, kReplenishmentToMenu, {"ManagementMenu"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Built anew for each row with no Begin before it, so nothing but the row decides the
        // outcome. The fakes are shared, hence the clearing of calls and screens below.
        RecyclerReplenishment timed(Ports(c.cashService));
        module.calls.clear();
        (void)screens.Fresh();
        host.state = c.state;
        EXPECT_EQ(timed.OnTimeout(), c.step);
        EXPECT_EQ(screens.Fresh(), c.shown);
        // An empty list matters as much as the stop: outside 78 and 79 a time-out must not send a
        // command to the module.
        EXPECT_EQ(module.calls, c.calls);
    }
}

}  // namespace
