/*
 * Drives CModeSwitch on its own, with fakes in place of the components and hooks around it. The
 * fixture owns the current mode, desired mode, shutdown type and agent session, and the switch
 * works on those same variables, so a test can both set them and read the outcome there. The fakes
 * and hooks write into one CallLog, which makes the order of calls across different neighbours
 * checkable. Tests either fill in the causes and ask for the desired mode, or feed alarms and
 * events and watch a switch being announced first and completed later.
 */
#include "Appli/CModeSwitch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Appli/ModeAlarms.h"
#include "Appli/ModeEventTypes.h"
#include "KivCore/ComponentIds.h"
#include "Monitoring/IAlarmManager.h"
#include "tests/Appli/ModeNeighbourFakes.h"
#include "tests/Appli/ModeTestSupport.h"
#include "tests/support/NullAlarmManager.h"

namespace {

using namespace modealarm;
using modetest::CallLog;
using Calls = std::vector<std::string>;

constexpr std::int64_t kSecondsPerDay = 86400;
// Agent session values 0 to 3 hold the desired mode; the sales side's does not.
constexpr std::int32_t kAgentSession = 2;
constexpr std::int32_t kOtherAgentSession = 1;
constexpr std::int32_t kFirstAgentSession = 0;
constexpr int kEntryIndicator = servitudeindicator::kLeavingServiceFirst;

class FakeApplication : public IModeApplication {
public:
    explicit FakeApplication(CallLog& log) : m_log(log) {}
    void SetNewMode(EMode mode) override { m_log.Add("app.SetNewMode", mode); }
    void StartLogIn() override { m_log.Add("app.StartLogIn"); }
    void StartAutoDumping() override { m_log.Add("app.StartAutoDumping"); }
    // Kept as plain state and not logged, so the exact call lists compared in the tests do not
    // contain it.
    void SetLoginStarted(bool started) override { loginStarted = started; }
    bool IsLoginStarted() override { return loginStarted; }
    bool IsRebootRequested() override { return false; }
    bool IsDebugStopRequested() override { return false; }
    bool IsTransactionInProgress() override { return false; }
    bool loginStarted = false;

private:
    CallLog& m_log;
};

class FakeServitude : public IModeServitude {
public:
    explicit FakeServitude(CallLog& log) : m_log(log) {}
    int IndicUseMode(int) override { return 0; }
    int IndicStartSoundSignal(int, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int IndicStopSignal(int indicator) override {
        m_log.Add("servitude.IndicStopSignal", indicator);
        return 0;
    }

private:
    CallLog& m_log;
};

// Alarm states by (component, alarm); records the lock and raised alarms.
class LockCheckingAlarms : public testsupport::NullAlarmManager {
public:
    explicit LockCheckingAlarms(CallLog& log) : m_log(log) {}
    // An unlocked read is logged instead of failing here, and the finder test then expects a count
    // of zero. The map's operator[] inserts 0 for a pair no test has set, so an unlisted alarm
    // reads as not raised.
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        if (!locked) m_log.Add("alarm state read without the lock");
        record.value = states[{component, alarm}];
        return kOk;
    }
    int SetWorkingMode(EWorkingMode mode) override {
        m_log.Add("alarms.SetWorkingMode", static_cast<int>(mode));
        return kOk;
    }
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        m_log.Add(Signalled(component, alarm, value));
        return kOk;
    }
    // Builds the log text for both the fake and the expectations, so the two cannot drift apart in
    // format.
    static std::string Signalled(int component, int alarm, int value) {
        return "alarms.Signal " + std::to_string(component) + "/" + std::to_string(alarm) + "=" + std::to_string(value);
    }

    std::map<std::pair<int, int>, std::int32_t> states;
    bool locked = false;

private:
    CallLog& m_log;
};

std::string Call(const char* who, int value) { return std::string(who) + " " + std::to_string(value); }

class ModeSwitchFixture : public ::testing::Test {
protected:
    // The switch is given the fixture's own variables, and Hooks() runs before this constructor's
    // body. Both work because m_switch is the last member declared: everything it refers to is
    // already built, and is destroyed after it. Move a member below it and the switch would refer
    // to something not yet constructed.
    ModeSwitchFixture() : m_switch(nullptr, {current, desired, shutdownType, agentSession}, Hooks()) {
        ModeNeighbours& n = m_switch.Neighbours();
        n.application = &application;
        n.version = &version;
        n.centralProxy = &proxy;
        n.servitude = &servitude;
        n.parameters = &parameters;
    }

    // The lambdas capture the fixture and read now and testMode at each call, so a test may change
    // either after the switch has been constructed. Locking only flips a flag that GetAlarmState
    // looks at; it does not block.
    ModeSwitchHooks Hooks() {
        ModeSwitchHooks hooks;
        hooks.alarms = &alarms;
        hooks.lockAlarms = [this] { alarms.locked = true; };
        hooks.unlockAlarms = [this] { alarms.locked = false; };
        hooks.calcModsta = [this] { calls.Add("CalcModsta"); };
        hooks.broadcast = [this](EMode mode) { calls.Add("broadcast", mode); };
        hooks.now = [this] { return now; };
        hooks.testMode = [this] { return testMode; };
        return hooks;
    }

    static CKIVEvent Event(int source, EEventType type, int userType, int status = 0) {
        CKIVEvent event(static_cast<std::uint32_t>(source), type);
        event.SetUserType(static_cast<std::int16_t>(userType));
        event.SetStatus(static_cast<std::int16_t>(status));
        return event;
    }
    static CKIVEvent Session(int userType, std::int32_t value) {
        CKIVEvent event = Event(APPLICATION_COMP, AUTO_EVENT, userType);
        event.AddLong(0, value);
        return event;
    }
    // An alarm event names the component in field 0, the alarm in field 1 and the value in field
    // 2. A value of 1 raises the alarm and 0 clears it.
    static CKIVEvent Synthetic(std::int16_t alarm, std::uint32_t value) {
        CKIVEvent event = Event(ALARM_COMP, ALARM_EVENT, alarm, 1);
        event.AddShort(0, ALARM_COMP);
        event.AddShort(1, alarm);
        event.AddULong(2, value);
        return event;
    }
    // Settles the machine in a mode without recording the calls that got it there.
    void Settle(EMode mode) {
        // Current and desired must be set together, since a difference between them is a switch
        // still to be completed.
        current = mode;
        desired = mode;
        calls.Clear();
    }
    int Count(const std::string& call) const { return calls.Count(call); }

    CallLog calls;
    std::atomic<EMode> current{INIT};
    EMode desired = INIT;
    std::atomic<EShutdownType> shutdownType{SHUTDOWN_NONE};
    std::atomic<std::int32_t> agentSession{agentsession::kNone};
    std::int64_t now = 1'000'000;
    bool testMode = false;
    FakeApplication application{calls};
    modetest::RecordingVersion version{calls};
    modetest::RecordingProxy proxy{calls};
    FakeServitude servitude{calls};
    LockCheckingAlarms alarms{calls};
    modetest::FakeParameters parameters;
    CModeSwitch m_switch;
};

// One row of the finder table: causes, alarm states and session go in; the desired mode, the
// reported cause and the shutdown type come out. The last two are checked separately because a
// session can hold back the mode while both are still set.
struct FinderCase {
    const char* name;
    ModeCauses causes;
    std::map<std::pair<int, int>, std::int32_t> alarmStates;
    std::int32_t agentSession;
    EMode expected;
    std::int32_t cause;
    EShutdownType shutdownType;
};

// Standalone time is counted from standaloneStart to now, which is 1,000,000 here as in the
// fixture. A start at 913,600 is 86,400 seconds old and stays in service; one at 827,200 is
// 172,800 seconds old and is already out of order, so the limit itself counts as reached. The
// agent rows include session 0, the lowest value that holds the mode, and the sales row shows a
// session that does not.
TEST_F(ModeSwitchFixture, FinderTableOfCausesGivesTheDesiredMode) {
    const std::int64_t t = 1'000'000;
    const std::vector<FinderCase> cases = {
        {"nothing", {}, {}, agentsession::kNone, IN_SERVICE, OOS_STANDALONE, SHUTDOWN_NONE},
        {"synthetic oos",
         {.syntheticOutOfService = true},
         {},
         agentsession::kNone,
         OUT_OF_SERVICE,
         SYNTH_OOS,
         SHUTDOWN_NONE},
        {"ooo before oos",
         {.syntheticOutOfOrder = true, .syntheticOutOfService = true},
         {},
         agentsession::kNone,
         OUT_OF_ORDER,
         SYNTH_OOO,
         SHUTDOWN_NONE},
        {"forced shutdown powers off through SHUTDOWN",
         {.syntheticForcedShutdown = true},
         {},
         agentsession::kNone,
         SHUTDOWN,
         OOS_SHUTDOWN,
         STOP},
        {"software error reboots",
         {.syntheticShutdown = true, .softwareError = true},
         {},
         agentsession::kNone,
         SHUTDOWN,
         OOS_SHUTDOWN,
         REBOOT},
        {"new parameter files reboot",
         {.needParamReboot = true},
         {},
         agentsession::kNone,
         SHUTDOWN,
         OOS_SHUTDOWN,
         REBOOT},
        {"standalone within two days",
         {.standalone = true, .standaloneStart = t - kSecondsPerDay},
         {},
         agentsession::kNone,
         IN_SERVICE,
         OOS_STANDALONE,
         SHUTDOWN_NONE},
        {"standalone delay reached",
         {.standalone = true, .standaloneStart = t - 2 * kSecondsPerDay},
         {},
         agentsession::kNone,
         OUT_OF_ORDER,
         OOS_STANDALONE_MAX_DELAY,
         SHUTDOWN_NONE},
        {"standalone transactions",
         {.standalone = true, .standaloneStart = t},
         {{{APPLICATION_COMP, kStandaloneMaxTransactions}, 1}},
         agentsession::kNone,
         OUT_OF_ORDER,
         OOS_STANDALONE_MAX_TRANSACTION,
         SHUTDOWN_NONE},
        {"standalone payment",
         {.standalone = true, .standaloneStart = t},
         {{{APPLICATION_COMP, kStandaloneMaxPayment}, 1}},
         agentsession::kNone,
         OUT_OF_ORDER,
         OOS_STANDALONE_MAX_PAYMENT,
         SHUTDOWN_NONE},
        {"counts ignored outside standalone",
         {},
         {{{APPLICATION_COMP, kStandaloneMaxTransactions}, 1}},
         agentsession::kNone,
         IN_SERVICE,
         OOS_STANDALONE,
         SHUTDOWN_NONE},
        {"agent keeps the desired mode",
         {.syntheticOutOfOrder = true},
         {},
         kAgentSession,
         IN_SERVICE,
         SYNTH_OOO,
         SHUTDOWN_NONE},
        {"agent holds back a forced shutdown too",
         {.syntheticForcedShutdown = true},
         {},
         kFirstAgentSession,
         IN_SERVICE,
         OOS_SHUTDOWN,
         STOP},
        {"sales session does not hold",
         {.syntheticOutOfOrder = true},
         {},
         agentsession::kSales,
         OUT_OF_ORDER,
         SYNTH_OOO,
         SHUTDOWN_NONE},
    };
    // The rows share one switch, so each input is put back first; a REBOOT left over from one row
    // would otherwise show up in the next one that expects SHUTDOWN_NONE. Settle also empties the
    // log, which makes the count of unlocked reads belong to this row alone.
    for (const FinderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settle(IN_SERVICE);
        shutdownType = SHUTDOWN_NONE;
        agentSession = c.agentSession;
        alarms.states = c.alarmStates;
        m_switch.Causes() = c.causes;
        EXPECT_EQ(m_switch.FindDesiredMode(), c.expected);
        EXPECT_EQ(m_switch.Cause(), c.cause);
        EXPECT_EQ(shutdownType.load(), c.shutdownType);
        EXPECT_FALSE(alarms.locked);
        EXPECT_EQ(Count("alarm state read without the lock"), 0);
    }
}

// Standalone begins at now, so no time has passed at all. A missing days field therefore acts as a
// limit of zero and not as no limit.
TEST_F(ModeSwitchFixture, StandaloneWithoutTheDaysFieldIsOutOfOrderAtOnceAndRaisesTheDelayAlarm) {
    parameters.hasDays = false;
    m_switch.Causes() = {.standalone = true, .standaloneStart = now};
    EXPECT_EQ(m_switch.FindDesiredMode(), OUT_OF_ORDER);
    EXPECT_EQ(Count(LockCheckingAlarms::Signalled(APPLICATION_COMP, kStandaloneMaxDelay, 1)), 1);
}

// Leaving INIT for IN_SERVICE takes three steps, and the log is cleared between them to show what
// each one causes. The desired mode only starts the version check, a version answer with status 0
// only announces the mode to the application, and the session begin finally changes the current
// mode.
TEST_F(ModeSwitchFixture, FirstChoiceInServiceWaitsForTheVersionCheckThenTheSessionBegin) {
    m_switch.SetDesiredMode(IN_SERVICE);
    EXPECT_EQ(current.load(), INIT);
    EXPECT_EQ(calls.Entries(), (Calls{"version.CheckVersions"}));

    calls.Clear();
    m_switch.ProcessEvent(Event(VERSION_COMP, RETURN_EVENT, modeevent::kVersionChecked), false);
    EXPECT_EQ(calls.Entries(), (Calls{"app.SetNewMode 1"}));
    EXPECT_EQ(current.load(), INIT);

    calls.Clear();
    m_switch.ProcessEvent(Session(modeevent::kSessionBegin, agentsession::kSales), false);
    EXPECT_EQ(current.load(), IN_SERVICE);
    EXPECT_EQ(agentSession.load(), agentsession::kSales);
    // The order is part of the check: the neighbours hear the mode first and the broadcast comes
    // last. The application is told a second time here, after the announcement that followed the
    // version check.
    EXPECT_EQ(calls.Entries(), (Calls{"version.SetNewMode 1", "proxy.setMode 1", "app.SetNewMode 1",
                                      "alarms.SetWorkingMode 1", "CalcModsta", "broadcast 1"}));
}

// Status 1 in the version answer asks for a reboot. The switch then goes to SHUTDOWN within the
// same event, without waiting for the application's session.
TEST_F(ModeSwitchFixture, VersionCheckedAskingForARebootShutsDown) {
    m_switch.SetDesiredMode(IN_SERVICE);
    m_switch.ProcessEvent(Event(VERSION_COMP, RETURN_EVENT, modeevent::kVersionChecked, 1), false);
    EXPECT_EQ(shutdownType.load(), REBOOT);
    EXPECT_EQ(current.load(), SHUTDOWN);
}

TEST_F(ModeSwitchFixture, FailedVersionCheckAtStartTellsOutOfOrderAndWaitsForTheSessionEnd) {
    // With this result set, the desired mode drops to OUT_OF_ORDER inside SetDesiredMode itself,
    // before any version answer arrives. The current mode still stays at INIT until the
    // application ends its session.
    version.checkResult = 3;
    m_switch.SetDesiredMode(IN_SERVICE);
    EXPECT_EQ(desired, OUT_OF_ORDER);
    EXPECT_EQ(current.load(), INIT);
    EXPECT_EQ(Count("app.SetNewMode 3"), 1);

    m_switch.ProcessEvent(Session(modeevent::kSessionBegin, agentsession::kSales),
                          false);  // a session begin does not complete an OUT_OF_ORDER switch
    EXPECT_EQ(current.load(), INIT);
    m_switch.ProcessEvent(Session(modeevent::kSessionEnd, agentsession::kNone), false);
    EXPECT_EQ(current.load(), OUT_OF_ORDER);
    EXPECT_EQ(Count("version.SetNewMode 3"), 1);  // told because the current mode was INIT
}

// Each alarm takes two calls: ProcessAlarms records the cause and ProcessEvent works out the mode
// from it. The second pair finds OUT_OF_SERVICE already desired, so neither the application nor
// the indicator is addressed again, although the current mode is still IN_SERVICE.
TEST_F(ModeSwitchFixture, SecondAlarmWithTheSameOutcomeDoesNotAnnounceAgainWhileTheSwitchWaits) {
    Settle(IN_SERVICE);
    m_switch.ProcessAlarms(Synthetic(kSyntheticOutOfService, 1));
    m_switch.ProcessEvent(Synthetic(kSyntheticOutOfService, 1), false);
    m_switch.ProcessAlarms(Synthetic(kSyntheticOutOfService, 1));
    m_switch.ProcessEvent(Synthetic(kSyntheticOutOfService, 1), false);
    EXPECT_EQ(desired, OUT_OF_SERVICE);
    EXPECT_EQ(current.load(), IN_SERVICE);
    EXPECT_EQ(Count("app.SetNewMode 2"), 1);
    EXPECT_EQ(Count(Call("servitude.IndicStopSignal", kEntryIndicator)), 1);

    m_switch.ProcessEvent(Session(modeevent::kSessionEnd, agentsession::kNone), false);
    EXPECT_EQ(current.load(), OUT_OF_SERVICE);
    EXPECT_EQ(Count("proxy.setMode 2"), 1);
}

TEST_F(ModeSwitchFixture, ClearedAlarmAndIgnoredOrTimerEventsLeaveTheModeAlone) {
    Settle(IN_SERVICE);
    m_switch.ProcessAlarms(Synthetic(kSyntheticOutOfOrder, 1));
    m_switch.ProcessAlarms(Synthetic(kSyntheticOutOfOrder, 0));
    m_switch.ProcessEvent(Event(SELF_COMP, TIMER_EVENT, CMode::TIMER_END_OF_DAY), false);
    m_switch.ProcessEvent(Event(PARAM_COMP, AUTO_EVENT, 0), false);
    // The cause is now recorded, but a timer event does not look at the causes, so the desired
    // mode stays as it was. The alarm event that follows carries no fields and status 0, yet it
    // changes the mode: its type alone triggers the evaluation.
    m_switch.ProcessAlarms(Synthetic(kSyntheticOutOfOrder, 1));
    m_switch.ProcessEvent(Event(SELF_COMP, TIMER_EVENT, CMode::TIMER_END_OF_DAY), false);
    EXPECT_EQ(desired, IN_SERVICE);
    m_switch.ProcessEvent(Event(ALARM_COMP, ALARM_EVENT, kSyntheticOutOfOrder), false);
    EXPECT_EQ(desired, OUT_OF_ORDER);
}

// The forced mode is only a way in. The proxy is told 6, the value requested, while current and
// desired both settle on plain SHUTDOWN.
TEST_F(ModeSwitchFixture, ApplyModeShutdownForcedEndsInShutdownAndTellsTheProxyTheForcedMode) {
    Settle(IN_SERVICE);
    m_switch.ApplyMode(SHUTDOWN_FORCED);
    EXPECT_EQ(current.load(), SHUTDOWN);
    EXPECT_EQ(desired, SHUTDOWN);
    EXPECT_EQ(Count("proxy.setMode 6"), 1);
    EXPECT_EQ(Count("alarms.SetWorkingMode 0"), 1);
}

TEST_F(ModeSwitchFixture, EnteringOutOfServiceDuringAnAgentSessionDelaysTheEntryWork) {
    // Each of these three alarms stands for one piece of entry work: the version check, the login
    // and the automatic dumping. With session 1 open none of them may start; with no session each
    // must start exactly once.
    alarms.states = {{{VERSION_COMP, kVersionsPending}, 1},
                     {{RORORODUZ_COMP, kCashWaitingLogin}, 1},
                     {{RORORODUZ_COMP, kCashAutoDumping}, 1}};
    for (const std::int32_t session : {kOtherAgentSession, agentsession::kNone}) {
        SCOPED_TRACE(session);
        Settle(IN_SERVICE);
        application.loginStarted = false;
        agentSession = session;
        desired = OUT_OF_SERVICE;
        m_switch.SetCurrentMode();
        const int expected = agentsession::IsOpen(session) ? 0 : 1;
        EXPECT_EQ(Count("version.CheckVersions"), expected);
        EXPECT_EQ(Count("app.StartLogIn"), expected);
        EXPECT_EQ(Count("app.StartAutoDumping"), expected);
    }
}

// The hook is asked when the mode is entered, so setting the flag after construction is enough.
// Only the CalcModsta step is left out.
TEST_F(ModeSwitchFixture, TestModeSkipsTheModstaButStillBroadcasts) {
    testMode = true;
    Settle(IN_SERVICE);
    desired = OUT_OF_ORDER;
    m_switch.SetCurrentMode();
    EXPECT_EQ(Count("CalcModsta"), 0);
    EXPECT_EQ(Count("broadcast 3"), 1);
}

TEST_F(ModeSwitchFixture, AgentStopRequestWaitsForTheSessionEnd) {
    Settle(IN_SERVICE);
    agentSession = kAgentSession;
    shutdownType = STOP;
    // STOP alone would lead to SHUTDOWN, but session 2 keeps the desired mode. The event has no
    // alarm data and serves only to make the switch evaluate.
    m_switch.ProcessEvent(Event(ALARM_COMP, ALARM_EVENT, 0), false);
    EXPECT_EQ(desired, IN_SERVICE);
    // The session end clears the session value before the step runs.
    agentSession = agentsession::kNone;
    m_switch.ProcessEvent(Session(modeevent::kSessionEnd, agentsession::kNone), false);
    EXPECT_EQ(current.load(), SHUTDOWN);
}

// Index 5 lies inside the cause table; 10 and -1 lie outside and must give a fixed text instead of
// reading past the array.
TEST(ModeSwitchNames, CauseAndModeNamesOutsideTheTables) {
    EXPECT_STREQ(DesiredModeCauseName(5), "OOS_STANDALONE_MAX_DELAY");
    EXPECT_STREQ(DesiredModeCauseName(10), "Unknown");
    EXPECT_STREQ(DesiredModeCauseName(-1), "Unknown");
    EXPECT_EQ(CModeSwitch::GetModeName(9), u".......U N K N O W N........");
}

}  // namespace
