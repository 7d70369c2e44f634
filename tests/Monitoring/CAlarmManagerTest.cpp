/*
 * Drives CAlarmManager from a rule text to its visible results: forwarded events, the alarm table,
 * the history, peripheral states and the search for the alarm behind a synthetic one. Until
 * WORKING_MODE_FORWARD is set a change is held or lost as its rule says, and the switch releases
 * what is held. The user type of a forwarded event tells 0 for a direct change, 1 for a synthetic
 * one and 2 for a released one. Sends are asynchronous, so tests signal 12:5, which is not
 * forwarded, as a marker and wait for its table change.
 */
#include "Monitoring/CAlarmManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "KivBase/CDispatcher.h"
#include "Monitoring/CAlarmMngrFactory.h"
#include "platform/Clock.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Monitoring/AlarmTestSupport.h"

using namespace alarmtest;

namespace {

// 12:3 forwarded, held while not working, history; 12:4 forwarded but never held;
// 12:5 not forwarded; 13:x history alarms on peripherals.
constexpr const char* kRules =
    "[ALARM_MANAGER]\ntrace_level=5\n"
    "[12]\n"
    "3=1,0,1,1,2,15,4,3,7,0,Coin jam\n"
    "4=1,0,0,0,0,0,0,0,0,0\n"
    "5=0,0,1,1,0,0,0,0,0,1\n"
    "[13]\n"
    "default=1,1,1,1,0,0,0,0,0,0\n"
    "4=1,0,1,1,3,16,5,5,7,0\n"
    "[28]\n"
    "default=0,0,0,0,0,0,0,0,0,0\n"
    "[ALARM_SYNTH_RULES]\n"
    "9=& 12:3 12:4\n"
    "10=^ 28:9 11:0, trailing field\n"
    "11=& 12:3\n";

TEST_F(AlarmFixture, ForwardsAChangeOnceWhenWorkingAndIgnoresAnUnchangedValue) {
    // The fields of a rule are, in order, forward, reset at start, emit on next start, history,
    // severity, description text, source text, peripheral, clear function, flag and label. For
    // 12:3 this gives severity 2, description 15, source 4, peripheral 3 and clear function 7.
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    ASSERT_EQ(manager.SetWorkingMode(WORKING_MODE_FORWARD), 0);

    EXPECT_EQ(manager.SignalAlarm(12, 3, 1), 0);
    // The event comes through the dispatcher, so Alarms may be read only after this wait.
    ASSERT_TRUE(WaitForChanges(1));
    auto alarms = Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].userType, 0);
    EXPECT_EQ(alarms[0].component, 12);
    EXPECT_EQ(alarms[0].alarm, 3);
    EXPECT_EQ(alarms[0].value, 1);
    EXPECT_NE(alarms[0].time, 0);

    SAlarmRecord record;
    ASSERT_EQ(manager.GetAlarmState(12, 3, record), 0);
    EXPECT_EQ(record.value, 1);
    // The change was forwarded at once, so nothing is left to release later.
    EXPECT_EQ(record.held, 0);
    EXPECT_EQ(record.descriptionTextId, 15);
    EXPECT_EQ(record.sourceTextId, 4);
    EXPECT_EQ(record.severity, 2);

    // The same value again changes nothing; a marker change shows the queue has drained.
    EXPECT_EQ(manager.SignalAlarm(12, 3, 1), 0);
    EXPECT_EQ(manager.SignalAlarm(12, 5, 1), 0);  // not forwarded, but a table change
    ASSERT_TRUE(WaitForChanges(2));
    EXPECT_EQ(Alarms().size(), 1u);
}

TEST_F(AlarmFixture, HoldsChangesUntilWorkingThenForwardsTheLatestOnce) {
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    manager.SignalAlarm(12, 3, 1);
    manager.SignalAlarm(12, 3, 0);
    manager.SignalAlarm(12, 3, 5);
    manager.SignalAlarm(12, 4, 1);  // forwarded rule without hold: lost while not working
    manager.SignalAlarm(12, 5, 1);  // not forwarded at all
    // All five signals change the table, three of them on 12:3, and each one counts even though
    // nothing is forwarded yet.
    ASSERT_TRUE(WaitForChanges(5));
    EXPECT_TRUE(Alarms().empty());
    SAlarmRecord record;
    manager.GetAlarmState(12, 3, record);
    EXPECT_EQ(record.held, 1);
    manager.GetAlarmState(12, 4, record);
    EXPECT_EQ(record.held, 0);

    ASSERT_EQ(manager.SetWorkingMode(WORKING_MODE_FORWARD), 0);
    manager.SignalAlarm(12, 5, 0);  // marker
    ASSERT_TRUE(WaitForChanges(6));
    auto alarms = Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    // Of the values 1, 0 and 5 only the last is sent, once: the table keeps the current value and
    // a held mark, not a queue of changes.
    EXPECT_EQ(alarms[0].userType, 2);
    EXPECT_EQ(alarms[0].component, 12);
    EXPECT_EQ(alarms[0].alarm, 3);
    EXPECT_EQ(alarms[0].value, 5);

    // Released once: a second switch sends nothing more.
    manager.SetWorkingMode(WORKING_MODE_FORWARD);
    manager.SignalAlarm(12, 5, 1);
    ASSERT_TRUE(WaitForChanges(7));
    EXPECT_EQ(Alarms().size(), 1u);
}

// Rules run once per event in the text order of their keys, so "10" comes before "9" and rule 10
// sees the value 28:9 had after the previous event. 28:9 therefore rises on the second signal and
// 28:10 on the third. The [28] default has forward 0, yet both changes are sent.
TEST_F(AlarmFixture, SynthesisFollowsRuleOrderAndIgnoresTheForwardFlag) {
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    manager.SetWorkingMode(WORKING_MODE_FORWARD);
    manager.SignalAlarm(12, 3, 1);
    manager.SignalAlarm(12, 4, 1);  // 28:9 rises; 28:10 ("10" is evaluated before "9") not yet
    SAlarmRecord record;
    // The table is already changed when SignalAlarm returns, so reading a state needs no wait.
    manager.GetAlarmState(28, 9, record);
    EXPECT_EQ(record.value, 1);
    manager.GetAlarmState(28, 10, record);
    EXPECT_EQ(record.value, 0);

    manager.SignalAlarm(12, 5, 1);  // any event re-evaluates every rule
    manager.GetAlarmState(28, 10, record);
    EXPECT_EQ(record.value, 1);
    // "& 12:3" lacks its second operand, so 28:11 stays 0 although 12:3 is active.
    manager.GetAlarmState(28, 11, record);  // its text did not parse: dropped
    EXPECT_EQ(record.value, 0);

    manager.SignalAlarm(12, 4, 0);  // 28:9 falls; 28:10 follows on the next event
    manager.SignalAlarm(12, 5, 0);
    manager.GetAlarmState(28, 10, record);
    EXPECT_EQ(record.value, 0);

    // Changes: 12:3, 12:4, 28:9, 12:5, 28:10, 12:4, 28:9, 12:5, 28:10.
    ASSERT_TRUE(WaitForChanges(9));
    std::vector<std::tuple<int, int, int, int>> synthetic;
    for (const SSent& s : Alarms()) {
        // Leaves out the direct forwards of 12:3 and 12:4, which carry user type 0.
        if (s.userType == 1) synthetic.emplace_back(s.component, s.alarm, s.value, s.userType);
    }
    const std::vector<std::tuple<int, int, int, int>> expected{
        {28, 9, 1, 1}, {28, 10, 1, 1}, {28, 9, 0, 1}, {28, 10, 0, 1}};
    EXPECT_EQ(synthetic, expected);
}

TEST_F(AlarmFixture, AlarmEventsThroughTheDispatcherChangeTheTable) {
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    // The source gives the component, the user type the alarm and the status the new value, so
    // this event sets 12:3 to -2.
    CKIVEvent event(SERVITUDE_COMP, ALARM_EVENT);
    event.SetUserType(3);
    event.SetStatus(-2);
    CDispatcher::GetInstance().OnEvent(event);
    // Unlike a direct SignalAlarm call, the event changes the table only when the dispatcher
    // delivers it.
    ASSERT_TRUE(WaitForChanges(1));
    SAlarmRecord record;
    manager.GetAlarmState(12, 3, record);
    EXPECT_EQ(record.value, -2);  // the status is sign-extended
}

TEST_F(AlarmFixture, RefusesPairsOutOfRange) {
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    // Valid components are 0 to 49 and valid alarms 0 to 299, so 50 and 300 are the first values
    // refused. Each method has its own answer: kOutOfRange for a signal, 2 for a state, 5 for a
    // rule value and false for the flag.
    EXPECT_EQ(manager.SignalAlarm(50, 0, 1), CAlarmManager::kOutOfRange);
    EXPECT_EQ(manager.SignalAlarm(-1, 0, 1), CAlarmManager::kOutOfRange);
    EXPECT_EQ(manager.SignalAlarm(12, 300, 1), CAlarmManager::kOutOfRange);
    EXPECT_EQ(manager.SignalAlarm(12, -1, 1), CAlarmManager::kOutOfRange);
    SAlarmRecord record;
    EXPECT_EQ(manager.GetAlarmState(50, 0, record), 2);
    EXPECT_EQ(manager.GetAlarmState(0, 300, record), 2);
    std::int32_t value = 9;
    EXPECT_EQ(manager.GetAlarmRuleValue(0, 0, value), 0);
    // No rule is written for 0:0, which is in range, so the call succeeds with 0.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(manager.GetAlarmRuleValue(0, 300, value), 5);
    EXPECT_EQ(manager.GetAlarmRuleValue(12, 3, value), 0);
    // The rule value is the description text id, the sixth field of 12:3.
    EXPECT_EQ(value, 15);
    EXPECT_FALSE(manager.IsAlarmRuleFlagSet(-1, 5));
    // The flag is the tenth field: 12:5 ends in 1, 12:3 has 0 there.
    EXPECT_TRUE(manager.IsAlarmRuleFlagSet(12, 5));
    EXPECT_FALSE(manager.IsAlarmRuleFlagSet(12, 3));
}

TEST_F(AlarmFixture, TableHistoryAndHeldResetSurviveARestart) {
    WriteSettings(kRules);
    {
        CAlarmManager& manager = StartManager();
        manager.SignalAlarm(12, 3, 1);
        manager.SignalAlarm(13, 8, 1);  // resetAtStart 1, emitOnNextStart 1 by the section default
        manager.SignalAlarm(13, 8, 0);
        manager.SignalAlarm(13, 8, 1);
        manager.SignalAlarm(12, 4, 1);  // no history
        // Stopping also destroys the manager, so the reference is dead from here on; the block
        // keeps it out of reach of the rest of the test.
        StopManager();
    }
    CAlarmManager& manager = StartManager();
    SAlarmRecord record;
    manager.GetAlarmState(12, 3, record);
    EXPECT_EQ(record.value, 1);
    EXPECT_EQ(record.held, 1);
    manager.GetAlarmState(13, 8, record);
    // Reset at start clears the value, and emit on next start keeps the alarm held, so the cleared
    // value still has to be sent.
    EXPECT_EQ(record.value, 0);  // cleared at start
    EXPECT_EQ(record.held, 1);

    std::vector<SAlarmRecord> history;
    ASSERT_EQ(manager.ReadAlarmHistory(history), 0);
    // Three changes of 13:8 and one of 12:3. 12:4 has history 0, and clearing 13:8 at the start
    // adds no entry.
    ASSERT_EQ(history.size(), 4u);  // newest first
    EXPECT_EQ(history[0].componentNumber, 13);
    EXPECT_EQ(history[0].value, 1);
    EXPECT_EQ(history[1].value, 0);
    EXPECT_EQ(history[3].componentNumber, 12);
    EXPECT_EQ(history[3].alarmNumber, 3);

    manager.SetWorkingMode(WORKING_MODE_FORWARD);
    manager.SignalAlarm(12, 5, 1);  // marker
    // The first manager was not in forwarding mode, so the recorder holds no alarm from it: the
    // three are 12:3 and 13:8 released from hold, then 28:10. 28:9 had already risen in the first
    // run and its rule does not hold it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Alarms().size() >= 3; }));
    auto alarms = Alarms();
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[0].userType, 2);
    EXPECT_EQ(alarms[0].component, 12);
    EXPECT_EQ(alarms[1].component, 13);
    EXPECT_EQ(alarms[1].value, 0);     // the cleared state is forwarded
    EXPECT_EQ(alarms[2].userType, 1);  // 28:10 follows 28:9 on this first event
    EXPECT_EQ(alarms[2].alarm, 10);

    manager.ResizeAlarmHistory(0);
    manager.ResizeAlarmHistory(10000);
    manager.ResizeAlarmHistory(2);
    manager.ReadAlarmHistory(history);
    // The last size set is the one that counts, and it cuts the four stored entries down to two.
    EXPECT_EQ(history.size(), 2u);
}

TEST_F(AlarmFixture, BothContextCopiesDamagedResetTheTableWithAnError) {
    WriteSettings(kRules);
    StartManager().SignalAlarm(12, 3, 1);
    StopManager();
    // Both copies are overwritten, so that neither can supply the table in place of the other.
    for (const char* copy : {"Data/Context/AlarmManager.dat", "D/KIV/Data/AlarmManager.dat"}) {
        m_root.WriteFile(copy, "damaged");
    }
    SAlarmRecord record;
    StartManager().GetAlarmState(12, 3, record);
    EXPECT_EQ(record.value, 0);
    const std::string trace = tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/AlarmManager.txt");
    EXPECT_NE(trace.find("Alarm Context file unreadable, alarm table reset"), std::string::npos);
}

TEST_F(AlarmFixture, PeripheralStatesMoveAClearFunctionToItsHighestSeverity) {
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    manager.SignalAlarm(12, 3, 1);  // peripheral 3, severity 2, Fx 7
    manager.SignalAlarm(13, 4, 1);  // peripheral 5, severity 3, Fx 7

    SeverityFunctions state;
    ASSERT_EQ(manager.GetPeripheralState(3, state), 0);
    // Clear function 7 belongs to both alarms and is listed only under the higher severity, 3.
    // Peripheral 3 gets that entry too, although its own alarm has severity 2, and the set left
    // under 2 is empty.
    EXPECT_EQ(state, (SeverityFunctions{{0, {0}}, {2, {}}, {3, {7}}}));
    state.clear();
    manager.GetPeripheralState(4, state);
    // With no active alarm on peripheral 4, only the base entry remains: severity 0 with function
    // 0.
    EXPECT_EQ(state, (SeverityFunctions{{0, {0}}}));
    EXPECT_EQ(manager.GetPeripheralState(22, state), 2);

    PeripheralStates states;
    ASSERT_EQ(manager.GetPeripheralStates(states), 0);
    // Peripherals 3 and 5 have an active alarm; entry 0 covers both of them together, with
    // severities 2 and 3.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], (SeverityFunctions{{0, {0}}, {2, {}}, {3, {7}}}));
    EXPECT_EQ(states[5], (SeverityFunctions{{0, {0}}, {3, {7}}}));
}

TEST_F(AlarmFixture, ActiveHistoryIsSortedByTimeAndLeavesOutSyntheticAlarms) {
    std::string rules = kRules;
    // This text gives 28:9 a history of 1, so its absence from the list comes from being synthetic
    // and not from a rule without history.
    rules += "[28]\n9=1,0,0,1,1,0,0,0,0,0\n";
    WriteSettings(rules);
    CAlarmManager& manager = StartManager();
    manager.SignalAlarm(12, 3, 1);
    // The clock goes back 100 seconds, so 13:4 is signalled after 12:3 but carries the earlier
    // time. Signal order and time order now differ, and the list must follow time.
    platform::ShiftBy(std::chrono::seconds(-100));
    manager.SignalAlarm(13, 4, 1);
    manager.SignalAlarm(12, 4, 1);  // raises 28:9
    platform::ResetClockOffsets();

    std::vector<SAlarmRecord> list;
    ASSERT_EQ(manager.GetAlarmHistory(0, list), 0);
    // 12:4 is active too, but its rule has history 0.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].componentNumber, 13);
    EXPECT_EQ(list[1].componentNumber, 12);
    // A number other than 0 selects one peripheral: 3 leaves only 12:3.
    manager.GetAlarmHistory(3, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].alarmNumber, 3);
    manager.GetAlarmHistory(22, list);
    EXPECT_EQ(list.size(), 1u);  // untouched
}

TEST_F(AlarmFixture, FindUnitaryAlarmFollowsSyntheticAlarmsAndStopsOnACycle) {
    WriteSettings(
        "[ALARM_SYNTH_RULES]\n"
        "5=^ 13:7 14:2\n"
        "6=^ 12:3 28:5\n"
        "1=^ 28:2 12:9\n"
        "2=^ 28:1 12:9\n"
        "7=& 14:2 14:2\n");
    CAlarmManager& manager = StartManager();
    manager.SignalAlarm(14, 2, 1);
    manager.SignalAlarm(12, 9, 1);
    manager.SignalAlarm(12, 8, 0);  // lets 28:1 and 28:2 see each other
    SAlarmRecord record;
    manager.GetAlarmState(28, 1, record);
    ASSERT_EQ(record.value, 1);
    manager.GetAlarmState(28, 2, record);
    ASSERT_EQ(record.value, 1);

    std::int16_t component = -1;
    std::int16_t alarm = -1;
    // 12:3 is inactive, so rule 6 leads to 28:5; in that rule 13:7 is inactive, which leaves 14:2.
    ASSERT_EQ(manager.FindUnitaryAlarm(6, component, alarm), 0);
    EXPECT_EQ(component, 14);
    EXPECT_EQ(alarm, 2);

    // 1 and 2 refer to each other: the search ends on the synthetic alarm met twice.
    ASSERT_EQ(manager.FindUnitaryAlarm(1, component, alarm), 0);
    EXPECT_EQ(component, 28);

    // No rule, or an AND root: the last alarm raised to 1.
    manager.SignalAlarm(15, 4, 1);
    // There is no rule 99, so the answer is 15:4, signalled just above.
    manager.FindUnitaryAlarm(99, component, alarm);
    EXPECT_EQ(std::make_pair(component, alarm), (std::pair<std::int16_t, std::int16_t>{15, 4}));
    // Rule 7 is true through 14:2, but under an & no single leaf decides, so 15:4 is given again.
    manager.FindUnitaryAlarm(7, component, alarm);
    EXPECT_EQ(std::make_pair(component, alarm), (std::pair<std::int16_t, std::int16_t>{15, 4}));
}

TEST_F(AlarmFixture, HistoryTextsComeFromTheAgentScreenSettings) {
    WriteSettings(kRules);
    m_root.WriteFile("Data/MMI/MMI Agent/MMI_Maint_English.ini",
                     "[ALARM_HISTORY_DESCRIPTION_TEXT]\nALARM_HISTORY_DESCRIPTION_TEXT_15=Coin jam\n"
                     "[ALARM_HISTORY_SOURCE_TEXT]\nALARM_HISTORY_SOURCE_TEXT_4=Coin module\n");
    CAlarmManager& manager = StartManager();
    std::string description;
    std::string source;
    // The rule of 12:3 holds text ids 15 and 4, which end the two keys written above.
    EXPECT_EQ(manager.GetAlarmHistoryTexts(12, 3, true, description, source), 0);
    EXPECT_EQ(description, "Coin jam");
    EXPECT_EQ(source, "Coin module");
    // The settings written here serve only the call with true, so the other choice finds no text.
    EXPECT_EQ(manager.GetAlarmHistoryTexts(12, 3, false, description, source), 5);
    EXPECT_EQ(manager.GetAlarmHistoryTexts(50, 3, true, description, source), 5);
}

TEST_F(AlarmFixture, SignalAlarmFromManyThreadsKeepsEveryChange) {
    WriteSettings(kRules);
    CAlarmManager& manager = StartManager();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own component, 20 to 23, and alternates 1 and 0, so every signal is
        // a real change whatever the interleaving: 4 * 10 = 40. The loop variable t is captured by
        // value because it moves on while the threads run.
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 10; ++i) manager.SignalAlarm(static_cast<std::int16_t>(20 + t), 1, i % 2 ? 0 : 1);
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(WaitForChanges(40));
    // WaitForChanges accepts more than 40, so the exact count is checked again to catch a change
    // reported twice.
    EXPECT_EQ(m_recorder.Count(ALARM_COMP, AUTO_EVENT), 40u);
}

TEST(AlarmMngrFactory, CreatesAnAlarmManagerReachableAsItsInterface) {
    testsupport::TestRoot root;
    CAlarmMngrFactory factory;
    const ComponentPtr component = factory.Create(ALARM_COMP);
    // The factory returns the general component type; the cast shows that the same object also
    // carries the alarm interface.
    EXPECT_NE(dynamic_cast<IAlarmManager*>(component.get()), nullptr);
}

}  // namespace
