// The agent inactivity and door timers of the maintenance automaton on
// recording neighbours: where each screen goes when the agent left it idle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

using maintenancetest::Bench;

class Dispenser : public testsupport::CallRecorder, public testsupport::FakeTokenDispenser {
public:
    int DenyExtraction() override {
        calls.push_back("DenyExtraction");
        return 0;
    }
};

class Lights : public testsupport::FakeServitudeService {
public:
    int IndicStartSoundSignal(int indicator, std::int32_t, std::int32_t value, std::int32_t) override {
        Record("IndicStartSoundSignal " + std::to_string(indicator) + " " + std::to_string(value));
        return 0;
    }
};

class MaintenanceTimersTest : public ::testing::Test {
protected:
    MaintenanceTimersTest() {
        bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
        bench.mode.components[SERVITUDE_COMP] = &lights;
        EXPECT_EQ(bench.Activate(), AUTOMATON_OK);
    }
    // The expiry of timer `id` in `state`; the handler's result.
    int Expire(int state, std::uint16_t id = 23) {
        (void)bench.automaton->EnterState(state);
        return Fire(id);
    }
    int Fire(std::uint16_t id = 23) {
        CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
        expiry.SetUserType(static_cast<std::int16_t>(id));
        return bench.automaton->TreatAllSelfTimer(expiry);
    }
    std::vector<std::string> Denied() const {
        std::vector<std::string> denied;
        for (const std::string& call : bench.cash.Calls())
            if (call.rfind("Hopper_DenyExtraction", 0) == 0) denied.push_back(call);
        return denied;
    }
    Bench bench;
    Dispenser dispenser;
    Lights lights;
};

TEST_F(MaintenanceTimersTest, AnIdleScreenGoesOneLevelUpByItsGroupsRows) {
    struct Case {
        int state;
        int next;
    };
    const Case cases[] = {
        {STATE_MAINTENANCE_IDENTIFICATION, 66},
        {STATE_NEWMMI_CST_DISPENSOR_TEST, 181},    // the test menu, then the device group's 181
        {STATE_NEWMMI_CST_DISPENSOR_EXECUTE, 50},  // its entry started the test
        {STATE_MAINTENANCE_ALARM_HISTORY, 153},
        {STATE_MAINTENANCE_DUMP_COIN_DRUM, 189},
        {STATE_MAINTENANCE_OPERATION_MANAGER_MENU, 3},
        {STATE_BNR_BOX_STATUS, 154},
        {STATE_TD_READER_SAMID, 157},
        {STATE_MAINTENANCE_BNA_PAYBACK, 178},
        {STATE_MAINTENANCE_BD_DISPENSE_HOPPER_2, 180},
        {STATE_MAINTENANCE_TD_RESET, 181},
        {STATE_MAINTENANCE_PRESALES_MODE, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(Expire(c.state), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(bench.automaton->GetNextState(), c.next);
    }
    // A state no group lists keeps its screen, traced (216 stays while a module is out of its place).
    bench.alarms.active.insert({CST_DISPENSER_COMP, 53});
    bench.trace.lines.clear();
    EXPECT_EQ(Expire(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION), AUTOMATON_OK);
    EXPECT_TRUE(bench.TracedAnywhere("raised, but current state (=216) didn't handle it"));
}

TEST_F(MaintenanceTimersTest, TheMenuShownLastDecidesOnThePeripheralStatesAndTheReaderTestWarnsOnceFirst) {
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_PERIPH_STATE);
    (void)bench.automaton->ShowMaintenanceTestPeripheralMenu();
    ASSERT_EQ(bench.automaton->GetCurrentMenu(), 2);
    EXPECT_EQ(Fire(), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);

    // The reader test without a card: the first expiry says so and waits again, the second leaves.
    EXPECT_EQ(Expire(STATE_MAINTENANCE_RW_TEST), AUTOMATON_OK);
    EXPECT_TRUE(bench.TracedAnywhere("First Timeout on EP-CST RW Test: Card Non detected!"));
    EXPECT_TRUE(bench.TracedAnywhere("Functionality=38]"));
    EXPECT_EQ(Fire(), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);

    // Another timer: traced, nothing else.
    bench.trace.lines.clear();
    EXPECT_EQ(Expire(STATE_MAINTENANCE_MENU_SELECTION, 21), AUTOMATON_OK);
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "Another timer's ID - 21"));
}

// Each reader test starts afresh: its first expiry without a card warns again.
TEST_F(MaintenanceTimersTest, EachReaderTestWarnsOnceBeforeItLeaves) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        bench.trace.lines.clear();
        EXPECT_EQ(Expire(STATE_MAINTENANCE_RW_TEST), AUTOMATON_OK);
        EXPECT_TRUE(bench.TracedAnywhere("First Timeout on EP-CST RW Test: Card Non detected!"));
        EXPECT_EQ(Fire(), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
    }
}

// The operation-data loads warn once and wait again, then go back; the token insertion asks again or
// goes up by its step; the light test puts the lights back.
TEST_F(MaintenanceTimersTest, TheLoadsTheTokenInsertionAndTheLightTestTimeTheAgentOut) {
    const std::pair<int, int> loads[] = {{STATE_MAINTENANCE_LOAD_OPERATION_DATA, 20},
                                         {STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE, 88}};
    for (const auto& [state, function] : loads) {
        SCOPED_TRACE(state);
        (void)bench.automaton->EnterState(state);
        const int sent = bench.mmi.Count("SendMaintMsg 119");
        bench.trace.lines.clear();
        EXPECT_EQ(Fire(), AUTOMATON_OK);
        EXPECT_EQ(bench.mmi.Count("SendMaintMsg 119"), sent + 1);
        EXPECT_TRUE(bench.TracedAnywhere("Functionality=" + std::to_string(function) + "]"));
        EXPECT_EQ(Fire(), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(bench.automaton->GetNextState(), STATE_ECU_MAINTEN_MENU);
        EXPECT_EQ(bench.automaton->GetCurrentMenu(), 1);
    }

    (void)bench.automaton->EnterState(STATE_MAINTENANCE_CST_INSERTION);
    // The agent keyed a container number: its quantity is being asked.
    CKIVEvent keyed(KIVMMI_COMP, AUTO_EVENT);
    keyed.SetUserType(534);
    ASSERT_EQ(keyed.AddData(56, "7", 1), 0);
    (void)bench.automaton->ForwardEvent(keyed);
    const int asked = bench.mmi.Count("SendMaintMsg 141");
    EXPECT_EQ(Fire(), AUTOMATON_OK);
    EXPECT_EQ(bench.mmi.Count("SendMaintMsg 141"), asked + 1);
    // Asked again in vain: the insertion ends as it stands, then the agent's time-out leaves it.
    EXPECT_EQ(Fire(), AUTOMATON_OK);
    EXPECT_EQ(Fire(), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);

    (void)bench.automaton->EnterState(STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST);
    const std::size_t before = lights.Calls().size();
    EXPECT_EQ(Fire(), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
    const std::vector<std::string> calls = lights.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              (std::vector<std::string>{"IndicStartSoundSignal 13 0", "IndicStartSoundSignal 14 1",
                                        "IndicStartSoundSignal 17 0", "IndicStartSoundSignal 16 0",
                                        "IndicStartSoundSignal 18 0"}));
}

TEST_F(MaintenanceTimersTest, LeavingABoxActionScreenLocksWhatItOpened) {
    EXPECT_EQ(Expire(STATE_MAINTENANCE_COIN_ACTION), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
    EXPECT_EQ(Denied(), (std::vector<std::string>{"Hopper_DenyExtraction 1", "Hopper_DenyExtraction 2",
                                                  "Hopper_DenyExtraction 3"}));
    EXPECT_EQ(Expire(STATE_MAINTENANCE_BANKNOTE_ACTION), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(Denied().size(), 7u);
    EXPECT_EQ(Denied().back(), "Hopper_DenyExtraction 14");
    EXPECT_EQ(Expire(STATE_MAINTENANCE_TD_ACTION), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(bench.automaton->GetNextState(), STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
    EXPECT_EQ(std::count(dispenser.calls.begin(), dispenser.calls.end(), "DenyExtraction"), 1);
}

// The leave waits for the door; left idle there, the intervention ends and the boxes an action
// screen let out are locked again.
TEST_F(MaintenanceTimersTest, TheLeaveLeftIdleBehindAnOpenDoorEndsTheInterventionAndLocksWhatWasLeftOpen) {
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_COIN_ACTION);
    ASSERT_EQ(bench.automaton->UnlockedBoxes().size(), 3u);
    bench.cash.doorOpen = true;
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION);
    ASSERT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_END_OF_INTERVENTION);
    ASSERT_TRUE(Denied().empty());
    EXPECT_EQ(Fire(), AUTOMATON_OK);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_EQ(Denied(), (std::vector<std::string>{"Hopper_DenyExtraction 1", "Hopper_DenyExtraction 2",
                                                  "Hopper_DenyExtraction 3"}));
    EXPECT_TRUE(bench.automaton->UnlockedBoxes().empty());
}

}  // namespace
