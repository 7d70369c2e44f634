// The maintenance automaton's health screens: peripheral states, the menu
// state, the alarm screens, the software versions and the end of an
// intervention with the door open.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/screens/MaintenanceAlarmLines.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeMaintenanceMmi.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"

namespace {

using maintenancetest::Bench;
using saletest::TraceRecorder;

// Text numbers 11 and 22 are the same for every alarm. The lines put the source before the
// description, hence the "22,11" in the expectations, and close with the value given here as
// shown.
SAlarmRecord Alarm(int component, int alarm, int active, std::int32_t time, std::uint16_t shown = 0) {
    SAlarmRecord record;
    record.componentNumber = static_cast<std::uint16_t>(component);
    record.alarmNumber = static_cast<std::uint16_t>(alarm);
    record.value = active;
    record.time = time;
    record.descriptionTextId = 11;
    record.sourceTextId = 22;
    record.severity = shown;
    return record;
}

// Formats in the local time zone, so the expected dates hold on a machine in any zone. The text is
// built at run time and not written out in the tests for that reason.
std::string Date(std::int32_t time) {
    const std::time_t t = time;
    std::tm local{};
    localtime_r(&t, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// Keeps the label flag of each request in asked, so a test can check both how often the store was
// asked and with which flag.
class Versions : public IMaintenanceVersions {
public:
    int GetVersionMap(VersionMap& out, bool secondLabel) override {
        asked.push_back(secondLabel);
        out[1] = {"1.0", "kiv"};
        return answer;
    }
    int answer = 0;
    std::vector<bool> asked;
};

// The length of the list decides: an empty list gives an empty text, a single entry is returned
// even for index 5, and a longer list is indexed, with an empty text for an index past its end.
TEST(MaintenanceAlarmLinesTest, ErrorTextsAreReadWithinTheList) {
    const std::vector<std::string> none;
    const std::vector<std::string> one = {"E1"};
    const std::vector<std::string> two = {"E1", "E2"};
    EXPECT_EQ(maintenancelines::DriverErrorText(none, 0), "");
    EXPECT_EQ(maintenancelines::DriverErrorText(none, 7), "");
    EXPECT_EQ(maintenancelines::DriverErrorText(one, 5), "E1");
    EXPECT_EQ(maintenancelines::DriverErrorText(two, 1), "E2");
    EXPECT_EQ(maintenancelines::DriverErrorText(two, 2), "");
    EXPECT_EQ(maintenancelines::DriverErrorText(two, 1000000), "");
}

// Each kind gets the lowest level holding a function it may use, or 0 if there is none. Function 0
// needs no right and so counts for both: with 50 at level 1 and 0 at level 3, operation gets 1 and
// maintenance 3.
TEST(MaintenanceAlarmLinesTest, LevelsComeFromTheFirstLevelWhereEachAgentKindCanClear) {
    const auto operation = [](int f) { return f == 50; };
    const auto maintenance = [](int f) { return f == 60; };
    struct Case {
        SeverityFunctions levels;
        std::pair<int, int> expected;  // maintenance, operation
    };
    const Case cases[] = {
        {{}, {0, 0}},
        {{{2, {0}}}, {2, 2}},
        {{{1, {50}}, {3, {0}}}, {3, 1}},
        {{{1, {60}}, {2, {50}}, {4, {0}}}, {1, 2}},
        // A function nobody holds counts for neither kind.
        {{{1, {99}}, {2, {60}}}, {2, 0}},
        // Within a level the walk stops at a function that needs nothing.
        {{{1, {0, 50}}, {2, {50}}}, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maintenancelines::PeripheralLevels(c.levels, operation, maintenance), c.expected);
}

// Sections 3 and 8 carry the rights of the agent types of the same number. In section 3, functions
// 2, 5, 7 and 50 start with 1 and function 1 with 0, which is why function 1 is missing from the
// expected menu.
constexpr const char* kRights =
    "[GeneralConfig]\nHide Peripheral State=13\n"
    "[3]\n2=1,0,30,10\n5=1,0,30,10\n7=1,1,30,10\n1=0,1,30,10\n50=1,0,30,10\n"
    "[8]\n60=1,0,30,10\n";
// Ties the two agent kinds to types: operation is type 3 and maintenance is type 8. The levels of
// a peripheral are worked out from the rights of these two types.
constexpr const char* kAgents =
    "[Agent_SumUp]\n3=1,2,oper,0,3\n8=1,2,maint,0,8\n"
    "[Display_Peripheral]\noperation=3\nMAINTENANCE=8\n";

TEST(MaintenanceScreensTest, PeripheralStatesListThePresentPeripheralsWithTheirLevelsAndTheMenuOfTheRights) {
    Bench b(kRights, kAgents);
    b.cash.bnaAvailable = false;
    // Each expected line is the peripheral, then its maintenance and operation levels, each plus
    // one. Peripheral 2 has function 50 at level 1 and 0 at level 2, so maintenance 2 and
    // operation 1 give "2,3,2"; peripheral 3 has just 60 at level 1 and gives "3,2,1".
    b.alarms.states = {
        {0, {}}, {2, {{1, {50}}, {2, {0}}}}, {3, {{1, {60}}}}, {4, {}}, {8, {}}, {13, {}}, {14, {}}, {21, {}},
    };
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // Selects section 3 of the rights, from which the menu is built.
    b.automaton->SetAgentType(3);
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_PERIPH_STATE), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    // 4 without its acceptor, 8 never, 13 hidden, 14 and 21 without their devices.
    EXPECT_EQ(b.mmi.peripheralLines, (std::vector<std::string>{"0,1,1", "2,3,2", "3,2,1"}));
    // Functions 2, 5 and 7 hold the first right: positions 1 to 3.
    EXPECT_EQ(b.mmi.menu, (std::map<std::int32_t, std::int32_t>{{1, 2}, {2, 5}, {3, 7}}));
    EXPECT_EQ(b.mmi.Count("DisplayPeripheralStates"), 1);
    EXPECT_EQ(b.mmi.lastMaintMsg.command, 101);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), 1);
    // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
    EXPECT_EQ(maintmsg::GetText(b.mmi.lastMaintMsg).rfind("TO_MMI_", 0), 0u);
    EXPECT_EQ(b.automaton->GetCurrentMenu(), 0);
}

TEST(MaintenanceScreensTest, APowerCutTakesStatesThreeAndFourToThePowerCutWithoutAScreen) {
    // A new bench for each state, so the power cut of the first round cannot carry over into the
    // second.
    for (int state : {STATE_MAINTENANCE_PERIPH_STATE, STATE_MAINTENANCE_MENU_SELECTION}) {
        Bench b;
        b.alarms.states = {{0, {}}};
        ASSERT_EQ(b.Activate(), AUTOMATON_OK);
        b.automaton->SetAgentPowerCut(true);
        (void)b.automaton->EnterState(state);
        EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_AGENT_POWER_CUT) << state;
        EXPECT_TRUE(b.mmi.peripheralLines.empty());
        EXPECT_EQ(b.mmi.Count("DisplayPeripheralStates"), 0);
    }
}

TEST(MaintenanceScreensTest, ThePeripheralAlarmsShowEachActiveCodeOnceForTheChosenPeripheral) {
    Bench b;
    const std::int32_t t = 1700000000;
    // Peripheral 0's history holds every peripheral's alarms.
    const SAlarmRecord a13 = Alarm(12, 4, 1, t, 7);
    const SAlarmRecord b13 = Alarm(12, 5, 0, t + 1, 8);
    const SAlarmRecord c2 = Alarm(13, 9, 1, t + 2, 9);
    // Alarm 100 of component 12 has the code of alarm 0 of component 13.
    const SAlarmRecord d2 = Alarm(13, 0, 1, t + 3);
    const SAlarmRecord e13 = Alarm(12, 100, 1, t + 4);
    b.alarms.histories = {{0, {a13, b13, c2, d2, e13}}, {13, {a13, b13, e13}}, {2, {c2, d2}}};
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);

    ASSERT_EQ(b.automaton->SetComponentAlarmInfoId(13), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_PERIPH_ALARM), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PERIPH_ALARM);
    // The inactive alarm 1205 is left out. Code 1300 comes from component 12's alarm 100 here, so
    // it carries the time t + 4.
    EXPECT_EQ(b.mmi.alarmLines,
              (std::vector<std::string>{"1204," + Date(t) + ",22,11,7", "1300," + Date(t + 4) + ",22,11,0"}));
    EXPECT_EQ(b.mmi.lastMaintMsg.command, 114);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), 31);

    // 21 is still accepted and 22 is refused, and the refused call leaves the earlier choice of 21
    // in place.
    ASSERT_EQ(b.automaton->SetComponentAlarmInfoId(21), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->SetComponentAlarmInfoId(22), AUTOMATON_FAILED);
    EXPECT_EQ(b.automaton->GetClickedPeripheral(), 21);
    // Peripheral 0 sees every alarm, each code once, the first in walk order.
    ASSERT_EQ(b.automaton->SetComponentAlarmInfoId(0), AUTOMATON_OK);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_PERIPH_ALARM);
    // Two active alarms share code 1300. The one at t + 3 comes first in the history, so its date
    // is shown and the one at t + 4 is dropped.
    EXPECT_EQ(b.mmi.alarmLines,
              (std::vector<std::string>{"1204," + Date(t) + ",22,11,7", "1309," + Date(t + 2) + ",22,11,9",
                                        "1300," + Date(t + 3) + ",22,11,0"}));
    EXPECT_EQ(b.mmi.Count("DisplayAlarmHistory"), 2);
}

TEST(MaintenanceScreensTest, TheChosenPeripheralOutlivesANewActivation) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // 22 stands before any choice has been made; it is the value the setter refuses in the test
    // above.
    EXPECT_EQ(b.automaton->GetClickedPeripheral(), 22);
    ASSERT_EQ(b.automaton->SetComponentAlarmInfoId(13), AUTOMATON_OK);
    // Clears the trace of the explicit choice, so a match further down could come only from the
    // second activation.
    b.trace.lines.clear();
    ASSERT_EQ(b.automaton->Activate(), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetClickedPeripheral(), 13);
    EXPECT_FALSE(b.Traced(CTrace::kDebug, "SetComponentAlarmInfoId"));
}

TEST(MaintenanceScreensTest, TheAlarmHistoryListsTheAlarmsWithTheValueOfTheActiveOnesOnly) {
    Bench b;
    const std::int32_t t = 1700000000;
    // One active alarm, one inactive and one active without a time. The inactive one keeps its
    // line, but its value 9 is shown as 0.
    b.alarms.histories = {{0, {Alarm(12, 4, 1, t, 7), Alarm(13, 9, 0, t + 2, 9), Alarm(13, 8, 1, 0, 3)}}};
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_ALARM_HISTORY), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_ALARM_HISTORY);
    // A time of 0 cannot be formatted: its date is empty.
    EXPECT_EQ(b.mmi.alarmLines, (std::vector<std::string>{"1204," + Date(t) + ",22,11,7",
                                                          "1309," + Date(t + 2) + ",22,11,0", "1308,,22,11,3"}));
    EXPECT_TRUE(b.Traced(CTrace::kError, "In DateFormat - Invalid date and time"));
}

TEST(MaintenanceScreensTest, TheSoftwareVersionsAskTheVersionStoreAndSendTheirCommand) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // No version source is set yet. The failure is traced, but the screen's command is still sent.
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_SW_VERSION), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_SW_VERSION);
    EXPECT_TRUE(b.Traced(CTrace::kError, "VersionHandler : could not retrieve versioning"));
    EXPECT_EQ(b.mmi.lastMaintMsg.command, 157);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), 77);
    Versions versions;
    b.automaton->SetVersionSource(&versions);
    // Drops the error of the first entry, which would otherwise satisfy the search below.
    b.trace.lines.clear();
    (void)b.automaton->EnterState(STATE_MAINTENANCE_SW_VERSION);
    EXPECT_EQ(versions.asked, (std::vector<bool>{false}));
    EXPECT_FALSE(b.Traced(CTrace::kError, "VersionHandler"));
}

TEST(MaintenanceScreensTest, AnOpenDoorKeepsTheInterventionWithTheCloseTheDoorScreen) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // The door is opened after the activation, so it is the entry that has to notice it.
    b.cash.doorOpen = true;
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_END_OF_INTERVENTION);
    EXPECT_EQ(b.mmi.lastMaintMsg.command, 106);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), 6);
    EXPECT_EQ(b.mmi.Count("DisplayEndOfIntervention 0"), 1);
    // The base panel must not come up while the door is open, as the intervention has not ended.
    EXPECT_EQ(b.mmi.Count("ShowBasePanel"), 0);
}

TEST(MaintenanceScreensTest, AnInterventionStartSwitchesTheTestModeOff) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // Switched on after the activation, so the start of the intervention is what has to clear it.
    b.mode.testMode = true;
    (void)b.automaton->StartSelection();
    EXPECT_FALSE(b.mode.testMode);
}

}  // namespace
