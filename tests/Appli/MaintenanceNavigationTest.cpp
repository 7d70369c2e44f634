// The maintenance automaton's navigation: the classic and manager menus built
// from the agent's rights, the menu tree's answers, the choices that act at
// once, the newer screens' common rules and the hub screens' answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

// SetUp() serves this agent type and Grant() gives it the rights. The two must agree, and so must
// the section [2] of the configuration written further down.
constexpr int kAgent = 2;

// A component, so that it can stand in the component table, and a token dispenser at once.
// `answer` is what a version request returns: 0 for a successful read, another value for a
// failure.
class VersionDispenser : public IComponent, public testsupport::FakeTokenDispenser {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int SendGetVersion() override {
        ++asked;
        return answer;
    }
    // Ten characters, longer than what is kept: the screen is expected to show the first seven,
    // "V1.2.3.".
    std::string GetVersionText() override { return "V1.2.3.456"; }
    int answer = 0;
    int asked = 0;
};

// An event of the screens carrying a user type and no data. Handlers that need a typed text or a
// record get theirs from Key() or Record().
CKIVEvent Screen(std::int16_t userType) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

// A keypad entry is user type 534 with the typed text as data 56. The size leaves out the
// terminating zero, so the reader has to end the text itself.
CKIVEvent Key(const std::string& typed) {
    CKIVEvent event = Screen(534);
    EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
    return event;
}

// The record is zeroed first, so the peripheral number is its one meaningful field.
CKIVEvent Record(std::int16_t userType, std::int32_t peripheral) {
    CKIVEvent event = Screen(userType);
    MMIAnswerRecord record{};
    record.peripheral = peripheral;
    EXPECT_EQ(event.AddData(0, &record, sizeof record), 0);
    return event;
}

// An activated automaton whose agent (type 2) is served, with the cash service, the LED board
// and the token dispenser present unless a test takes them away.
class MaintenanceNavigationTest : public ::testing::Test {
protected:
    // The devices are in the component table before Activate(). The agent type is set afterwards,
    // on the automaton that Activate() has made ready.
    void SetUp() override {
        bench.mode.components[RORORODUZ_COMP] = &cash;
        bench.mode.components[LED_COMP] = &led;
        bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
        ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
        automaton().SetAgentType(kAgent);
    }
    CMaintenanceAutomaton& automaton() { return *bench.automaton; }
    // Grants add up within a test and nothing here takes one back, which matters to tests that
    // grant in a loop.
    void Grant(std::initializer_list<int> functions) {
        for (int function : functions)
            automaton().SetAgentRights(kAgent, static_cast<std::int16_t>(function), {1, 0, 60, 60});
    }
    // The screen shows `function` at position 1 only.
    void Show(int function) {
        // Cleared first, so that a key other than 1 finds no function.
        bench.mmi.menu.clear();
        bench.mmi.menu[1] = function;
    }
    // Puts the automaton in `state` through its entry.
    void Enter(int state) {
        (void)automaton().EnterState(state);
        // Also catches an entry that moves on to another state by itself. A fatal failure leaves
        // this helper only; the calling test carries on.
        ASSERT_EQ(automaton().GetState(), state);
    }
    // The handler's answer in the current state, without the next state's entry.
    int Answer(const CKIVEvent& event) { return automaton().TreatAllMMIAll(event); }
    int Calls(const std::string& call) const { return bench.mmi.Count(call); }

    maintenancetest::Bench bench;
    testsupport::FakeMaintenanceCash cash;
    testsupport::FakeLedBoard led;
    VersionDispenser dispenser;
};

// ---- manager menus -----------------------------------------------------------

TEST_F(MaintenanceNavigationTest, AManagerMenuListsTheGrantedFunctionsOfItsRangeFromPositionOne) {
    // 399 and 411 lie just outside the range 400 to 410 and must be left out. The two that remain
    // take positions 1 and 2: positions count the entries shown, not their distance from 400.
    Grant({399, 402, 403, 411});
    Enter(STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
    EXPECT_EQ(bench.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, 402}, {2, 403}}));
    EXPECT_EQ(Calls("DisplayFunctionMenu 39"), 1);

    // A menu of which nothing is granted is shown empty.
    Enter(STATE_MAINTENANCE_SYSTEM_MANAGER_MENU);
    // The two entries of the previous menu must be gone, so the screen is replaced and not added
    // to.
    EXPECT_TRUE(bench.mmi.menu.empty());
    EXPECT_EQ(Calls("DisplayFunctionMenu 42"), 1);
}

TEST_F(MaintenanceNavigationTest, EachMenuHasItsCaptionRangeAndTimerFunction) {
    // `first` and `last` both belong to the menu. `timer` is the function number expected in the
    // timer's trace.
    struct Case {
        int state;
        int caption;
        int first;
        int last;
        int timer;
    };
    // In several rows the timer function is the one that opens the menu: 400 in menu 138 leads to
    // 142, 521 in 146 to 162, 544 in 147 to 220.
    const Case cases[] = {
        {138, 39, 400, 410, 1},   {142, 43, 461, 480, 400},  {189, 44, 791, 800, 461}, {190, 92, 801, 805, 462},
        {146, 48, 511, 530, 411}, {160, 62, 671, 675, 519},  {162, 64, 681, 690, 521}, {185, 72, 761, 770, 539},
        {188, 74, 781, 790, 542}, {220, 102, 811, 820, 544},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Grants both ends of the range and the neighbour on either side. Earlier rows stay
        // granted, so a new row fails if one of their functions falls strictly inside its range;
        // 790 is harmless because it is the last function of row 188 as well.
        Grant({c.first - 1, c.first, c.last, c.last + 1});
        Enter(c.state);
        // Two entries mean that both ends are taken in and both neighbours kept out.
        EXPECT_EQ(bench.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, c.first}, {2, c.last}}));
        EXPECT_EQ(Calls("DisplayFunctionMenu " + std::to_string(c.caption)), 1);
        EXPECT_TRUE(bench.TracedAnywhere("Functionality=" + std::to_string(c.timer) + "]"));
    }
}

TEST(MaintenanceMenuWithoutBridgeTest, AMenuEntrySetsItsStateWithoutTheBridge) {
    testsupport::FakeModeAccess mode;
    saletest::TraceRecorder trace;
    // The null first argument is the bridge to the screens. The trace recorder is declared before
    // the automaton that points to it, so it is destroyed after it.
    CMaintenanceAutomaton automaton(nullptr, APPLICATION_COMP, &trace);
    // 402 lies in the entered menu's range of 400 to 410.
    automaton.SetAgentRights(1, 402, {1, 0, 60, 60});
    EXPECT_EQ(automaton.EnterState(STATE_MAINTENANCE_OPERATION_MANAGER_MENU), AUTOMATON_OK);
    EXPECT_EQ(automaton.GetState(), STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
}

// ---- the menu tree -----------------------------------------------------------

TEST_F(MaintenanceNavigationTest, AChosenFunctionLeadsToItsStateAndOthersChangeNothing) {
    // A row reads: in `state`, choosing `function` names `next` as the following state.
    struct Case {
        int state;
        int function;
        int next;  // -1: nothing changes
    };
    // The first row, for example: in menu 138 function 400 is chosen, the handler answers
    // AUTOMATON_NEXT_STATE and names 142.
    const Case cases[] = {
        {138, 400, 142},
        {138, 403, 145},
        {139, 412, 147},
        {140, 422, 226},
        {142, 465, 120},
        {143, 482, 10},
        {144, 493, 217},
        {145, 505, 92},
        {146, 521, 162},
        {147, 543, 16},
        {147, 544, 220},
        {149, 563, 127},
        {151, 582, 212},
        {153, 602, 99},
        {154, 612, 198},
        {157, 646, 173},
        {160, 673, 137},
        {178, 697, 215},
        {179, 706, 208},
        {183, 742, 123},
        {187, 772, 74},
        {189, 792, 67},
        {190, 803, 134},
        {220, 814, 222},
        // Functions a menu does not treat, and one of another menu.
        {147, 535, -1},
        {147, 540, -1},
        {145, 504, -1},
        {146, 516, -1},
        {157, 644, -1},
        {160, 672, -1},
        {138, 411, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.function));
        // Entering resets the next state to the state itself, which the rows with -1 rely on. It
        // has to come before Show(), because the entry builds the menu from the rights and would
        // overwrite the function put at position 1.
        Enter(c.state);
        Show(c.function);
        EXPECT_EQ(Answer(Key("1")), c.next < 0 ? AUTOMATON_OK : AUTOMATON_NEXT_STATE);
        EXPECT_EQ(automaton().GetNextState(), c.next < 0 ? c.state : c.next);
        // The handler names the next state but does not move there; moving is left to that state's
        // entry.
        EXPECT_EQ(automaton().GetState(), c.state);
    }
    // A position the menu lacks changes nothing.
    Enter(STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
    // Position 1 is filled and the key is 2, so the lookup finds nothing.
    Show(400);
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
}

TEST_F(MaintenanceNavigationTest, EscapeGoesBackToTheParentScreen) {
    // Each pair is a screen and the one its escape leads to, for example 142 to 138 and then 138
    // to 3.
    const std::pair<int, int> cases[] = {
        {138, 3},   {141, 3},   {142, 138}, {145, 138}, {150, 143}, {152, 148}, {162, 146}, {184, 147}, {190, 142},
        {220, 147}, {121, 159}, {122, 159}, {137, 160}, {163, 153}, {167, 155}, {171, 157}, {174, 158}, {177, 161},
    };
    for (const auto& [state, parent] : cases) {
        SCOPED_TRACE(state);
        Enter(state);
        // 535 is the escape key; it needs no data.
        EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(automaton().GetNextState(), parent);
    }
    EXPECT_TRUE(bench.Traced(CTrace::kInfo, "ECS Received - 535"));
}

TEST_F(MaintenanceNavigationTest, AKeyedPositionOnAStatusScreenIsTracedAndChangesNothing) {
    Enter(STATE_TD_STATUS);
    // A function is offered on purpose: the key finds an entry and the status screen still must
    // not act on it.
    Show(641);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetNextState(), STATE_TD_STATUS);
    // The trace joins the typed text and the event's user type, here key 1 and 534.
    EXPECT_TRUE(bench.Traced(CTrace::kInfo, "1 - 534"));
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "TreatAllMMIAll - STATE_TD_STATUS MMI event - 170"));
}

TEST_F(MaintenanceNavigationTest, SomeScreensLeaveOnAnyEvent) {
    const std::pair<int, int> cases[] = {{172, 157}, {173, 157}, {199, 180}, {201, 180}, {202, 156},
                                         {203, 179}, {207, 179}, {208, 155}, {209, 3}};
    for (const auto& [state, next] : cases) {
        SCOPED_TRACE(state);
        Enter(state);
        // 101 stands for an arbitrary event; on the peripheral states screen the same code changes
        // nothing.
        EXPECT_EQ(Answer(Screen(101)), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(automaton().GetNextState(), next);
    }
    // The recycler's version screen re-initialises the recycler first.
    Enter(STATE_MAINTENANCE_BNA_GET_VERSION);
    // The event is a keypad type without any typed text, so this screen has to leave without
    // reading data.
    EXPECT_EQ(Answer(Screen(534)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_BNR_STATUS_MANAGER_MENU);
    // One call in the whole test: none of the nine screens left in the loop re-initialises the
    // recycler.
    EXPECT_EQ(cash.Count("KIV_BNA_Initializing"), 1);
}

// The offline update's file in progress holds the escape there and on the wait for the cash service
// it opens; the update's end lets it go. (The checkout's and the bill dispenser's download's are shown
// with their commands.)
TEST_F(MaintenanceNavigationTest, EscapeWaitsWhileACommandRuns) {
    // Builds an event of the version component with the file name as wide string 0. The caller's
    // user type tells a file's progress from the update's end, and the status gives the stage.
    const auto version = [](std::int16_t userType, std::int16_t status) {
        CKIVEvent event(VERSION_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        event.SetStatus(status);
        EXPECT_EQ(event.AddWString(0, u"A.dat"), 0);
        return event;
    };
    constexpr std::int16_t kOfflineFile = 2;
    constexpr std::int16_t kOfflineEnd = 3;
    constexpr std::int16_t kInProgress = 5;
    Enter(STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    (void)automaton().ForwardEvent(version(kOfflineFile, kInProgress));
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    // The hold outlives the change of screen: it belongs to the running command, so the wait
    // screen refuses the escape too.
    Enter(STATE_MAINTEN_WAIT_RORORODUZ);
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTEN_WAIT_RORORODUZ);

    // The same screen once more, this time with the update's end instead of a file in progress, so
    // the escape is free again.
    Enter(STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    (void)automaton().ForwardEvent(version(kOfflineEnd, 3));
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_ECU_MAINTEN_MENU);
    // The wait goes back where it was opened from.
    Enter(STATE_MAINTEN_WAIT_RORORODUZ);
    // The wait screen has no fixed parent. The automaton was still in the offline load when the
    // wait was entered, since the answered escape had only named a next state, so that is where it
    // returns.
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE);
    EXPECT_TRUE(bench.Traced(CTrace::kInfo, "ESC Received - 535"));
}

TEST_F(MaintenanceNavigationTest, KeyedTextsAreReadWithinTheStatesBuffer) {
    // One place of the buffer goes to the terminator: a size of 32 takes 31 characters, as the two
    // cases below show.
    EXPECT_EQ(newscreens::KeyedBufferSize(STATE_MAINTENANCE_OPERATION_MANAGER_MENU), 32u);
    EXPECT_EQ(newscreens::KeyedBufferSize(STATE_MAINTENANCE_NEWMMI_SET_IP), 32u);
    EXPECT_EQ(newscreens::KeyedBufferSize(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID), 16u);
    EXPECT_FALSE(newscreens::WritesStateLine(STATE_TD_READER_SAMID));
    // In a menu 31 characters are taken whole and 32 read as an empty text, that is position 0.
    Enter(STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
    // The two positions lead to different states, so the next state tells how the text was read:
    // position 1 gives 400, position 0 gives 401.
    bench.mmi.menu = {{1, 400}, {0, 401}};
    // 1 + 30 = 31 characters, the longest text that fits. Its leading digit counts and the letters
    // after it are ignored, which gives position 1.
    EXPECT_EQ(Answer(Key("1" + std::string(30, 'x'))), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
    Enter(STATE_MAINTENANCE_OPERATION_MANAGER_MENU);
    // Set again because entering the state has rebuilt the menu.
    bench.mmi.menu = {{1, 400}, {0, 401}};
    // 1 + 31 = 32 characters, one too many. The text is dropped whole, not cut to its first 31, or
    // the answer would be position 1 again.
    EXPECT_EQ(Answer(Key("1" + std::string(31, 'x'))), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_MODE_MANAGER_MENU);
}

// ---- choices that act at once -------------------------------------------------

TEST_F(MaintenanceNavigationTest, TheChangeModuleAndBillDispenserMenusClearTheRefundFailedAlarmFirst) {
    // The two choices lead to the change module's menu 179 and the bill dispenser's menu 180.
    for (const auto& [function, next] : {std::pair{532, 179}, {533, 180}}) {
        Enter(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
        Show(function);
        EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(automaton().GetNextState(), next);
    }
    // One clearing for each of the two choices.
    EXPECT_EQ(cash.Count("ClearAlarmRefundFailed"), 2);
    Enter(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
    // The neighbouring function 531 is the counter-check: choosing it must leave the count at 2.
    Show(531);
    (void)Answer(Key("1"));
    EXPECT_EQ(cash.Count("ClearAlarmRefundFailed"), 2);
}

TEST_F(MaintenanceNavigationTest, TheTokenDispenserVersionIsShownEachTimeAndTheMenuStays) {
    Enter(STATE_TD_STATUS_MANAGER_MENU);
    Show(642);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    // No entry in between: the menu is still the current state, so the same key works again and
    // the version is shown a second time.
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(Calls("DisplayDeviceCommandResult 94 6 V1.2.3."), 2);
    EXPECT_STREQ(automaton().TdVersionText(), "V1.2.3.");
    EXPECT_EQ(automaton().GetNextState(), STATE_TD_STATUS_MANAGER_MENU);

    // A failed read only traces; the handler answers the dispenser's result.
    dispenser.answer = 3;
    EXPECT_EQ(Answer(Key("1")), 3);
    EXPECT_EQ(Calls("DisplayDeviceCommandResult 94 6 V1.2.3."), 2);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "In BeginCTDispensorTest - TestFunction return error (cf arg) - 3"));
}

TEST_F(MaintenanceNavigationTest, ControlComputerItemsAreShownInPlace) {
    Enter(STATE_ECU_STATUS_MANAGER_MENU);
    // The item number is the function minus 679, so 681 to 687 ask for items 2 to 8. The state is
    // entered once, because each choice leaves the menu in place.
    for (int function = 681; function <= 687; ++function) {
        Show(function);
        EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
        EXPECT_EQ(Calls("DisplayEcuStatus " + std::to_string(function - 679)), 1);
    }
    EXPECT_EQ(automaton().GetNextState(), STATE_ECU_STATUS_MANAGER_MENU);
}

TEST_F(MaintenanceNavigationTest, LeavingTheChangeModuleMenuReinitialisesItOnlyAfterACommandOtherThanTheReset) {
    // 701 only: no re-initialisation.
    Enter(STATE_CHS_MAINTEN_MENU);
    // 701 is the reset itself and leaves no re-initialisation pending.
    Show(701);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
    EXPECT_FALSE(automaton().ChsReinitPending());
    // The choice has only named a next state, so the menu is still current and takes this escape.
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
    EXPECT_EQ(cash.Count("CHS_SingleFunc_ReInit"), 0);

    // 702: once, however often the agent leaves.
    Enter(STATE_CHS_MAINTEN_MENU);
    // Any other command, here 702, marks the module for re-initialisation when the menu is left.
    Show(702);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
    EXPECT_TRUE(automaton().ChsReinitPending());
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    // The first escape has made the call and cleared the mark, so this one must not repeat it.
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(cash.Count("CHS_SingleFunc_ReInit"), 1);
    EXPECT_TRUE(bench.Traced(CTrace::kInfo, "Call CHS_SingleFunc_ReInit"));
}

TEST_F(MaintenanceNavigationTest, TheLedTestShowsItsResultAndEscapePutsTheMaintenanceMessageBack) {
    Enter(STATE_LED_MAINTEN_MENU);
    Show(761);
    // The test runs inside the key's answer: the LED call and both result displays have happened
    // by the time it returns, and the menu stays.
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(led.Count("DisplayLedMessageList 8 65535"), 1);
    EXPECT_EQ(Calls("DisplayDeviceCommandResult 98 3 -"), 1);
    // On result screen 98 the code 1 goes with a successful display; the failure below gives 2.
    EXPECT_EQ(Calls("DisplayDeviceCommandResult 98 1 -"), 1);
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "Display LED E_LED_TEST Success - END"));
    EXPECT_EQ(automaton().GetNextState(), STATE_LED_MAINTEN_MENU);

    // From here the LED board refuses. The escape must report that and leave all the same.
    led.answer = 1;
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    // Message 7 with 255 is the one shown when an intervention opens, so leaving the test restores
    // it.
    EXPECT_EQ(led.Count("DisplayLedMessageList 7 255"), 1);
    EXPECT_EQ(Calls("DisplayDeviceCommandResult 98 2 -"), 1);
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "Display LED E_LED_IN_MAINTANENCE failed - END"));
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
}

TEST_F(MaintenanceNavigationTest, LeavingTheRecyclerMenuRollsBackAndReinitialisesTheRecycler) {
    Enter(STATE_BNR_MAINTEN_MENU);
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
    const std::vector<std::string> calls = cash.Calls();
    const std::vector<std::string> expected = {"KIV_BNA_Maint_CashInRollback", "KIV_BNA_Initializing"};
    // Looks at the last two calls, because entering the menu may have logged others. The order
    // matters: the rollback comes before the re-initialisation. Taking end() - 2 needs at least
    // two logged calls.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), expected);
}

TEST_F(MaintenanceNavigationTest, TheFirmwareChoicesRememberTheirMenu) {
    // Each row is the menu, the function chosen and the firmware screen it opens.
    for (const auto& [state, function, next] : {std::tuple{180, 714, 219}, {181, 723, 214}}) {
        Enter(state);
        Show(function);
        EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(automaton().GetNextState(), next);
        // The return state is the menu the choice was made in, so the firmware screen can go back
        // to it.
        EXPECT_EQ(automaton().GetReturnState(), state);
    }
}

TEST(MaintenanceMenuWithoutDevicesTest, MissingDevicesSkipTheirCallsAndTheMenusStillMove) {
    maintenancetest::Bench bench;
    // Takes away the bench's cash service. The LED board and the token dispenser are not added
    // here, as the fixture above does.
    bench.mode.components.erase(RORORODUZ_COMP);
    ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    CMaintenanceAutomaton& automaton = *bench.automaton;
    const auto choose = [&](int state, int function) {
        (void)automaton.EnterState(state);
        // Replaces the menu after the entry has filled it; the other way round the entry would
        // overwrite it.
        bench.mmi.menu = {{1, function}};
        return automaton.TreatAllMMIAll(Key("1"));
    };
    EXPECT_EQ(choose(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU, 532), AUTOMATON_NEXT_STATE);
    // These two choices act in place, so without their device the answer is a plain OK and the
    // menu stays.
    EXPECT_EQ(choose(STATE_LED_MAINTEN_MENU, 761), AUTOMATON_OK);
    EXPECT_EQ(choose(STATE_TD_STATUS_MANAGER_MENU, 642), AUTOMATON_OK);
    // Without an LED board no result may be shown, not even the one that comes with a running
    // test.
    EXPECT_EQ(bench.mmi.Count("DisplayDeviceCommandResult 98 3 -"), 0);
    (void)automaton.EnterState(STATE_LED_MAINTEN_MENU);
    // The escape would put the LED message back; with no board that step is skipped and the screen
    // is left as usual.
    EXPECT_EQ(automaton.TreatAllMMIAll(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton.GetNextState(), STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
}

// ---- classic menus -----------------------------------------------------------

TEST_F(MaintenanceNavigationTest, TheOperationDataMenuNumbersItsItemsByFunction) {
    // 26 lies past the functions this menu offers and must not appear.
    Grant({19, 22, 25, 26});
    EXPECT_EQ(automaton().ShowMaintenanceOperationDataMenu(), 0);
    EXPECT_EQ(automaton().GetCurrentMenu(), 1);
    // The item number is the function minus 17: 19 gives 2, 22 gives 5 and 25 gives 8.
    EXPECT_EQ(automaton().MenuItems(), (std::vector<std::int32_t>{2, 5, 8}));
    // The positions run on without gaps, unlike the item numbers, which follow the functions.
    EXPECT_EQ(bench.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, 19}, {2, 22}, {3, 25}}));
    EXPECT_EQ(Calls("DisplayOperationDataMenu 2 5 8"), 1);
    EXPECT_TRUE(bench.TracedAnywhere("Functionality=2]"));
}

TEST_F(MaintenanceNavigationTest, TheTestAndManagementMenusListTheirGrantedRanges) {
    // Chosen around the menus' limits: 30 and 69 for the tests, 70, 99, 290 and 299 for the
    // management, 230 for its submenu. 41 and 300 are granted as well but belong to none of the
    // three.
    bench.root.WriteFile("Data/Parameters/Maintenance.ini",
                         "[2]\n30=1,0,60,60\n41=1,0,60,60\n69=1,0,60,60\n70=1,0,60,60\n99=1,0,60,60\n"
                         "230=1,0,60,60\n290=1,0,60,60\n299=1,0,60,60\n300=1,0,60,60\n");
    // The rights come from the file this time, so it has to be written before CIniFile reads it.
    automaton().GetAgentTypeConfig(CIniFile("Maintenance"), kAgent);
    EXPECT_EQ(automaton().ShowMaintenanceTestPeripheralMenu(), 0);
    EXPECT_EQ(automaton().GetCurrentMenu(), 2);
    // 41 is left out although it is granted and lies between 30 and 69.
    EXPECT_EQ(bench.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, 30}, {2, 69}}));
    EXPECT_EQ(Calls("DisplayTestPeripheralMenu"), 1);

    EXPECT_EQ(automaton().ShowMaintenanceKivManagementMenu(), 0);
    EXPECT_EQ(automaton().GetCurrentMenu(), 3);
    // Two separate ranges fill one list. 230 lies between them and is kept for the submenu, and
    // 300 falls just past the end.
    EXPECT_EQ(bench.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, 70}, {2, 99}, {3, 290}, {4, 299}}));
    EXPECT_EQ(Calls("DisplayKivManagementMenu"), 1);

    EXPECT_EQ(automaton().ShowMaintenanceKivManagementSubMenu(), 0);
    EXPECT_EQ(bench.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, 230}}));
    EXPECT_EQ(Calls("DisplayKivManagementSubMenu"), 1);
}

// ---- the hub screens ---------------------------------------------------------

TEST_F(MaintenanceNavigationTest, ThePeripheralStatesScreensCodesLeadToTheirScreens) {
    // `screen` is needed where the next state alone says too little: 274, 275 and 276 all lead to
    // the menu selection and differ in the menu displayed.
    struct Case {
        std::int16_t code;
        int result;
        int next;
        const char* screen;  // a call the bridge saw, or null
    };
    const Case cases[] = {
        {205, AUTOMATON_NEXT_STATE, STATE_MAINTENANCE_PERIPH_STATE, nullptr},
        {427, AUTOMATON_NEXT_STATE, STATE_MAINTENANCE_TEST_MODE, nullptr},
        {276, AUTOMATON_NEXT_STATE, STATE_MAINTENANCE_MENU_SELECTION, "DisplayKivManagementMenu"},
        {275, AUTOMATON_NEXT_STATE, STATE_MAINTENANCE_MENU_SELECTION, "DisplayOperationDataMenu"},
        {274, AUTOMATON_NEXT_STATE, STATE_MAINTENANCE_MENU_SELECTION, "DisplayTestPeripheralMenu"},
        {101, AUTOMATON_OK, STATE_MAINTENANCE_PERIPH_STATE, nullptr},
        {999, AUTOMATON_OK, STATE_MAINTENANCE_PERIPH_STATE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Entered anew for each code, because an earlier row has named another next state.
        Enter(STATE_MAINTENANCE_PERIPH_STATE);
        EXPECT_EQ(Answer(Screen(c.code)), c.result);
        EXPECT_EQ(automaton().GetNextState(), c.next);
        if (c.screen != nullptr) {
            EXPECT_GE(Calls(c.screen), 1);
        }
    }
    // The end of the intervention passes through the menu state.
    Enter(STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_EQ(Answer(Screen(277)), AUTOMATON_NEXT_STATE);
    // Unlike an ordinary menu choice, the handler has already changed the current state when it
    // returns, and the end of the intervention is named from there.
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_END_OF_INTERVENTION);
}

TEST_F(MaintenanceNavigationTest, TheFirstInitialisationNeedsItsRight) {
    Enter(STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_EQ(Answer(Screen(238)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_TRUE(bench.Traced(CTrace::kWarning, "E_FIRST_INIT refused"));
    // Granted without entering the screen again: the right is looked up at the click, not when the
    // screen opens.
    Grant({5});
    EXPECT_EQ(Answer(Screen(238)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_FIRST_INIT);
}

TEST_F(MaintenanceNavigationTest, APeripheralsAlarmsOpenOnlyForAPeripheralNumberUpToTwentyOne) {
    // 22 is the first number past the limit and -1 lies below the range. 65536 + 22 has 22 in its
    // low 16 bits, so it must be refused whether it is read in full or cut short.
    for (const std::int32_t peripheral : {22, -1, 65536 + 22}) {
        Enter(STATE_MAINTENANCE_PERIPH_STATE);
        EXPECT_EQ(Answer(Record(411, peripheral)), AUTOMATON_OK);
        EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);
    }
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "TreatAllMMIAll - Error Could not set m_CompoAlarmId - 22"));
    Enter(STATE_MAINTENANCE_PERIPH_STATE);
    // 21 is the last number accepted. The current state becomes the menu selection at once, with
    // the alarms as the next state.
    EXPECT_EQ(Answer(Record(411, 21)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_ALARM);
    EXPECT_EQ(automaton().GetClickedPeripheral(), 21);
}

TEST_F(MaintenanceNavigationTest, ThePeripheralStatesKeypadOpensTheManagerMenusAndTheLeave) {
    // Functions 1 to 4 open the manager menus 138 to 141; 6 leads to 216, the check before
    // leaving.
    const std::pair<int, int> cases[] = {{1, 138}, {2, 139}, {3, 140}, {4, 141}, {5, 209}, {6, 216}};
    for (const auto& [function, next] : cases) {
        Enter(STATE_MAINTENANCE_PERIPH_STATE);
        Show(function);
        EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(automaton().GetNextState(), next);
    }
    // After a checkout the leave posts the end of the intervention and clears the flag.
    Enter(STATE_MAINTENANCE_PERIPH_STATE);
    Show(6);
    (void)automaton().PushCheckoutAction(0);
    // Without a started checkout, function 6 would go to 216 as in the loop above and the rest
    // would prove nothing.
    ASSERT_TRUE(automaton().Checkout().Started());
    cash.doorOpen = true;  // the end of the intervention then waits for the door
    // OK and not a next state, because the leave goes through a posted event this time.
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_FALSE(automaton().Checkout().Started());
    ASSERT_EQ(bench.mmi.posted.size(), 1u);
    // 277 is the code that ends the intervention when it comes from the peripheral states screen.
    // It waits here until Pump() delivers it.
    EXPECT_EQ(bench.mmi.posted.front().GetUserType(), 277);
    (void)bench.Pump();
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_END_OF_INTERVENTION);

    Enter(STATE_MAINTENANCE_PERIPH_STATE);
    // 7 is shown but has no treatment on this screen. Key 2 finds no entry at all, which is traced
    // as -1.
    Show(7);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_OK);
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "KeyBoard Selected IN [-1] Not understand"));
}

TEST_F(MaintenanceNavigationTest, ThePeripheralAlarmsEscapeThroughTheirEndAndPrintKeyIn) {
    Enter(STATE_MAINTENANCE_PERIPH_ALARM);
    // The escape does not name a next state. It posts event 192, and the screen changes when
    // Pump() delivers it.
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_OK);
    ASSERT_EQ(bench.mmi.posted.size(), 1u);
    EXPECT_EQ(bench.mmi.posted.front().GetUserType(), 192);
    (void)bench.Pump();
    EXPECT_EQ(automaton().GetState(), STATE_KIV_STATUS_MANAGER_MENU);

    // The print key's row comes back to the alarms as their print request of function 31.
    Enter(STATE_MAINTENANCE_PERIPH_ALARM);
    // Drops the escape's event, so that the size and front() below speak of the print request
    // alone.
    bench.mmi.posted.clear();
    EXPECT_EQ(Answer(Screen(536)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
    // Entered from the alarms, which is why the typed row is handed back to them.
    Enter(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_ALARM);
    ASSERT_EQ(bench.mmi.posted.size(), 1u);
    EXPECT_EQ(bench.mmi.posted.front().GetUserType(), 419);
    MMIAnswerRecord request{};
    ASSERT_EQ(bench.mmi.posted.front().GetData(0, &request, sizeof request), 0);
    std::int32_t function = 0;
    std::int32_t row = 0;
    // Read by byte offset, so the test is tied to the record's layout: the function at byte 100,
    // the row at byte 192. memcpy avoids reading an integer through a mismatched pointer type.
    std::memcpy(&function, reinterpret_cast<const std::uint8_t*>(&request) + 100, sizeof function);
    std::memcpy(&row, reinterpret_cast<const std::uint8_t*>(&request) + 192, sizeof row);
    EXPECT_EQ(function, 31);
    // The row is the typed key.
    EXPECT_EQ(row, 2);

    // No Enter() stands between the typed row and this request, yet the expected trace is the
    // alarms' own.
    EXPECT_EQ(Answer(Screen(419)), AUTOMATON_OK);
    EXPECT_TRUE(bench.Traced(
        CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_PERIPH_ALARM. The agent has clicked on PRINT button!"));
}

TEST_F(MaintenanceNavigationTest, ThePeripheralDetailOpensTheChosenPeripheralsAlarms) {
    Enter(STATE_MAINTENANCE_PERIPH_STATE_DETAIL);
    // Here the peripheral number comes from the menu's entry and not from a record, but the limit
    // of 21 is the same.
    Show(22);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_OK);
    EXPECT_TRUE(bench.Traced(CTrace::kDebug, "TreatAllMMIAll - Error Could not set m_CompoAlarmId - 22"));
    // A key without an entry takes another path from a number out of range: the trace is an error
    // and quotes the typed text.
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_OK);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "TreatAllMMIAll - Error Could not understand the KeyBoard Data - 2"));
    Show(4);
    EXPECT_EQ(Answer(Key("1")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_ALARM);
    EXPECT_EQ(automaton().GetClickedPeripheral(), 4);
}

TEST_F(MaintenanceNavigationTest, TheCashManagementScreenOffersReplenishmentAndTheDrumDump) {
    // 230 and 231 lead to 77 and 27. 232 is not treated, so the next state stays at this screen's
    // own 100.
    for (const auto& [function, result, next] :
         {std::tuple{230, AUTOMATON_NEXT_STATE, 77}, {231, AUTOMATON_NEXT_STATE, 27}, {232, AUTOMATON_OK, 100}}) {
        Enter(STATE_MAINTENANCE_CASH_MANAGEMENT);
        Show(function);
        EXPECT_EQ(Answer(Key("1")), result);
        EXPECT_EQ(automaton().GetNextState(), next);
    }
    Enter(STATE_MAINTENANCE_CASH_MANAGEMENT);
    // Answered with OK: the way back to the management menu is an event that Pump() has to deliver
    // first.
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_OK);
    (void)bench.Pump();
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(Calls("DisplayKivManagementMenu"), 1);
}

TEST_F(MaintenanceNavigationTest, TheEndOfInterventionAndTimedOutTestScreens) {
    // The open door keeps the end of the intervention waiting; it must be set before the entry.
    cash.doorOpen = true;
    Enter(STATE_MAINTENANCE_END_OF_INTERVENTION);
    const int state = automaton().GetState();
    EXPECT_EQ(Answer(Screen(106)), AUTOMATON_OK);
    // 205 is a valid code on the peripheral states screen, but here it is traced as unhandled.
    EXPECT_EQ(Answer(Screen(205)), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), state);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "Unhandled evtUserType (cf arg) - 205"));

    Enter(STATE_TIMEOUT_PERIPH_TEST);
    EXPECT_EQ(Answer(Screen(205)), AUTOMATON_OK);
    // The timed-out test ignores 205 and accepts 274, the code that leads to the test menu.
    EXPECT_EQ(Answer(Screen(274)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(MaintenanceNavigationTest, TheLeaveWithAModuleOutOfPlaceEndsTheInterventionOnKeyOne) {
    // Active before the loop, so that each entry finds a module out of its place.
    bench.alarms.active.insert({CST_DISPENSER_COMP, 53});  // the token dispenser out of its place
    // Key 1 ends the intervention (34), key 2 goes back to the peripheral states (3), and another
    // key leaves the check (216) on screen.
    for (const auto& [typed, result, next] :
         {std::tuple{"1", AUTOMATON_NEXT_STATE, 34}, {"2", AUTOMATON_NEXT_STATE, 3}, {"3", AUTOMATON_OK, 216}}) {
        Enter(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION);
        EXPECT_EQ(Answer(Key(typed)), result);
        EXPECT_EQ(automaton().GetNextState(), next);
    }
    // The last key of the loop changed nothing, so the check is still current and takes the
    // escape, which acts like key 2.
    EXPECT_EQ(Answer(Screen(535)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);
}

TEST_F(MaintenanceNavigationTest, ADeviceStatusScreenShowsItsPeripheralsAlarmHistory) {
    SAlarmRecord paper{};
    paper.componentNumber = RECEIPT_COMP;
    paper.alarmNumber = 2;
    paper.value = 1;
    paper.time = 1700000000;
    // Filed under 10, the peripheral number that the printer's status screen is expected to
    // select.
    bench.alarms.histories[10] = {paper};
    Enter(STATE_PRINTER_STATUS);
    EXPECT_EQ(automaton().GetClickedPeripheral(), 10);
    EXPECT_GE(Calls("DisplayAlarmHistory"), 1);
    ASSERT_EQ(bench.mmi.alarmLines.size(), 1u);
    // The line begins with 100 times the component number plus the alarm number, then a comma.
    // Comparing rfind with 0 checks that beginning and leaves the rest of the line open.
    EXPECT_EQ(bench.mmi.alarmLines[0].rfind(std::to_string(100 * RECEIPT_COMP + 2) + ",", 0), 0u);
}

// ---- the entries of 53, 54 and 55 ------------------------------------------------

TEST_F(MaintenanceNavigationTest, TheSerialNumberConfirmationWithoutAWaitingBoxGoesBackToThePeripheralStates) {
    // Asks for a confirmation although no box is waiting for one. The state is then entered
    // through EnterState(), because Enter() would fail when the entry moves on.
    automaton().BridgeLinks().hopperConfirmation->RequestHopperConfirmation();
    (void)automaton().EnterState(STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_PERIPH_STATE);
}

TEST_F(MaintenanceNavigationTest, ThePowerCutAndIdentificationEntriesSetTheirStateAndTimer) {
    // These are the functions whose rights the two entries need; 81 shows up again in the timer
    // trace at the end.
    Grant({202, 81});
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_AGENT_POWER_CUT), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_AGENT_POWER_CUT);
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_KIV_IDENTIFICATION), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_KIV_IDENTIFICATION);
    // No identification has been configured, so both numbers are traced as 0.
    EXPECT_TRUE(bench.TracedAnywhere("BeginKIVIdentification -> DeviceID=0 LogicalID=0"));
    EXPECT_TRUE(bench.TracedAnywhere("Functionality=81]"));
}

}  // namespace
