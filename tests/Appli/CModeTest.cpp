/*
 * Runs CMode as a whole against fake components, with files under a temporary root. A test writes
 * settings and prepares the factories, calls Create, registers neighbours, and then starts the
 * main loop, which runs alongside the test. From there it posts events and polls with WaitFor,
 * because modes and levels change on the loop's side and not within the call. Results are read
 * from the shared journal of starts, stops and neighbour calls, from the power requests and from
 * the mode getters.
 */
#include "Appli/CMode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Appli/CFactoryDirectory.h"
#include "Appli/IModeNeighbours.h"
#include "Data/CHistories.h"
#include "Data/CLog.h"
#include "KivBase/CDispatcherFactory.h"
#include "KivBase/CThreadedComponent.h"
#include "platform/Clock.h"
#include "tests/Appli/ModeNeighbourFakes.h"
#include "tests/Appli/ModeTestSupport.h"
#include "tests/Data/LogTestSupport.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace modetest;

TEST_F(ModeFixture, StartsTheLevelsInOrderAndWaitsForEveryStartReportOfALevel) {
    // Both components of level 4 report late; the walk resumes only after the second.
    m_factory.HoldOnCreate(LOG_COMP);
    // Holding must be arranged before Create, which is where the components come into being. A
    // held component keeps back its start report until Release.
    m_factory.HoldOnCreate(COM_FILE_COMP);
    CMode& mode = Create(kKeys);
    RunLoop();

    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetStartedLevel() == 4; }));
    m_factory.Get(COM_FILE_COMP)->Release();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !Ids(m_journal, "reported").empty() && Ids(m_journal, "reported").back() == COM_FILE_COMP; }));
    // A level counts as started once its components have been told to start, so 4 is already
    // visible while both reports are outstanding. The wait above makes sure the first report has
    // been journalled, so an unchanged level means the walk is really waiting for the second.
    EXPECT_EQ(mode.GetStartedLevel(), 4);
    EXPECT_EQ(mode.GetCurrentMode(), INIT);
    EXPECT_EQ(Ids(m_journal, "start"),
              (std::vector<int>{ALARM_COMP, MAINTENANCE_COUNTER_COMP, LOG_COMP, COM_FILE_COMP}));

    m_factory.Get(LOG_COMP)->Release();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    EXPECT_EQ(mode.GetStartedLevel(), kLevelCount);
    EXPECT_EQ(Ids(m_journal, "start"), (std::vector<int>{ALARM_COMP, MAINTENANCE_COUNTER_COMP, LOG_COMP, COM_FILE_COMP,
                                                         APPLICATION_COMP, VERSION_COMP}));
}

TEST_F(ModeFixture, ConsoleCloseStopsTheLevelsFromTheHighestDownAndRequestsAReboot) {
    // The life watch, driven round by round: the watched components that answer stay alive.
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nMode Life Message Delay=100000000\n");
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    constexpr int kWatched = 5;  // the dispatcher, alarms, log, file transfer and application
    // The long delay in Mode.ini keeps the real timer out of the way, so rounds happen only here.
    // Each round waits for its answers, 5, 10 and then 15 in total, before the next begins;
    // otherwise a slow component could look like one that had stopped answering.
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_LIFE_WATCH)));
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_lifeAnswers.load() >= kWatched * round; }));
    }
    EXPECT_EQ(mode.GetCurrentMode(), IN_SERVICE);

    EXPECT_TRUE(mode.HandlerRoutine(2));
    ASSERT_TRUE(WaitLoopEnd());
    // Levels are stopped from the top down, but within a level the start order is kept: LOG_COMP
    // comes before COM_FILE_COMP here just as it did at the start.
    EXPECT_EQ(Ids(m_journal, "stop"), (std::vector<int>{VERSION_COMP, APPLICATION_COMP, LOG_COMP, COM_FILE_COMP,
                                                        MAINTENANCE_COUNTER_COMP, ALARM_COMP}));
    EXPECT_EQ(mode.GetStartedLevel(), 0);
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
    EXPECT_NE(PowerRequests().find("REBOOT\t10"), std::string::npos);
}

TEST_F(ModeFixture, OwnsWhatTheFactoriesCreateAndDestroysItAfterTheStopInReverseOrder) {
    // From here the components belong to the mode manager and no longer to the factory, so their
    // destruction shows when CMode lets them go.
    m_factory.HandOverOwnership();
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    EXPECT_TRUE(mode.HandlerRoutine(2));
    ASSERT_TRUE(WaitLoopEnd());
    // Kept for the whole life of the mode manager.
    EXPECT_TRUE(Ids(m_journal, "destroyed").empty());
    EXPECT_NE(mode.GetComponent(LOG_COMP), nullptr);

    // Taken before DeleteInstance, after which the mode reference is dead and only the journal may
    // be used. Destruction is a strict reversal, so COM_FILE_COMP goes before LOG_COMP, unlike in
    // the stop order.
    const std::vector<int> created = Ids(m_journal, "start");
    CMode::DeleteInstance();
    EXPECT_EQ(Ids(m_journal, "destroyed"), std::vector<int>(created.rbegin(), created.rend()));
}

TEST_F(ModeFixture, AComponentThatStopsAnsweringLifeRequestsRebootsTheMachine) {
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nMode Life Message Delay=20\n");
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    // No shutdown is requested anywhere in this test. The short delay lets the life watch run by
    // itself, and one silent component is enough to end the loop. The silent one is still stopped
    // along with the other five.
    m_factory.Get(LOG_COMP)->Silence();

    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
    EXPECT_NE(PowerRequests().find("REBOOT"), std::string::npos);
    EXPECT_EQ(Ids(m_journal, "stop").size(), 6u);
}

TEST_F(ModeFixture, ShutdownDuringAStartThatNeverReportsStopsOnlyTheLevelsStarted) {
    m_factory.HoldOnCreate(LOG_COMP);
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetStartedLevel() == 4; }));
    // The shutdown is posted before the held component is released, so the start cannot carry on
    // to the next level first. APPLICATION_COMP and VERSION_COMP were never started and so must
    // not appear among the stops.
    mode.PostShutdown(STOP);
    m_factory.Get(LOG_COMP)->Release();  // lets its thread end
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(Ids(m_journal, "stop"),
              (std::vector<int>{LOG_COMP, COM_FILE_COMP, MAINTENANCE_COUNTER_COMP, ALARM_COMP}));
    EXPECT_NE(PowerRequests().find("POWEROFF\t10"), std::string::npos);
}

TEST_F(ModeFixture, SoftwareErrorOfTicketProcessingRebootsEvenWhenInhibitedOthersOnlyAfterAnUpdate) {
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nRebootOnSoftwareError=0\n");
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));

    // With RebootOnSoftwareError=0 an error of LOG_COMP leaves no mark, while one of TT_COMP
    // counts all the same. The flag is read straight after each call, so it has to be set within
    // the call and not later by the loop.
    CMode::SignalSoftwareError(LOG_COMP);
    EXPECT_FALSE(mode.IsSoftwareErrorSignalled());
    CMode::SignalSoftwareError(TT_COMP);
    EXPECT_TRUE(mode.IsSoftwareErrorSignalled());
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
}

TEST_F(ModeFixture, AbsentPeripheralsAndKeysWithoutFactoryAreNotCreated) {
    m_root.WriteFile("Data/Parameters/Hardware.ini",
                     "[Peripherals]\nRororoduz Present=0\nFront CSC Reader Present=1\n");
    // The main loop is not run: which components exist is settled by Create alone. The dispatcher
    // exists without being named in the keys.
    CMode& mode = Create({"CServicesFactory"});
    EXPECT_EQ(mode.GetComponent(RORORODUZ_COMP), nullptr);
    EXPECT_NE(mode.GetComponent(FRONT_READER_COMP), nullptr);
    EXPECT_NE(mode.GetComponent(SERVITUDE_COMP), nullptr);  // no presence key
    EXPECT_EQ(mode.GetComponent(ALARM_COMP), nullptr);      // no factory
    EXPECT_EQ(mode.GetComponent(DATABASE_COMP), nullptr);   // no level
    EXPECT_NE(mode.GetComponent(DISPATCHER_COMP), nullptr);
}

TEST_F(ModeFixture, ContextIsSavedAndReloadedAndRebuiltFromDefaultsWhenCorrupt) {
    {
        CMode& mode = Create({});
        EXPECT_EQ(mode.GetStationId(), 1);
        mode.SetLogicalId(0x1234);
        CMode::DeleteInstance();
    }
    {
        CMode& mode = Create({});
        EXPECT_EQ(mode.GetLogicalId(), 0x1234);
        CMode::DeleteInstance();
    }
    // Both copies are spoiled so that neither can supply the saved logical id 0x1234. The values
    // then fall back to 0 for the logical id and 1 for the station.
    for (const char* copy : {"Data/Context/Mode.dat", "D/KIV/Data/Mode.dat"}) m_root.WriteFile(copy, "garbage");
    CMode& mode = Create({});
    EXPECT_EQ(mode.GetLogicalId(), 0);
    EXPECT_EQ(mode.GetStationId(), 1);
    // The bare word written above is gone, and the new file is longer than the structure, so it
    // holds more than the raw context.
    EXPECT_TRUE(std::filesystem::file_size(m_root.Path() / "Data/Context/Mode.dat") > sizeof(ModeContext));
}

TEST_F(ModeFixture, ALogicalIdAsksForTheLogFilesAndRenamesTheLogsXxxFilesAtOnce) {
    logtest::WriteLogSettings(m_root);
    CLog log(LOG_COMP);
    ASSERT_EQ(log.Activate(), 0);
    m_root.WriteFile("Data/logs/AXXX1D.004", "closed");
    OneComponentFactory logFactory{log};
    // Puts the test's own, already activated log behind the CLog key. It must be in place before
    // Create looks the factory up.
    m_givenFactories["CLog"] = &logFactory;
    RecordingProxy proxy{m_journal};
    CMode& mode = Create({"CLog"});
    mode.RegisterNeighbours({.centralProxy = &proxy});

    mode.SetLogicalId(0x12);
    EXPECT_EQ(m_journal.Entries(), std::vector<std::string>{"proxy.logs 22"});
    EXPECT_EQ(mode.GetLogicalId(), 0x12);
    // The id goes into the name as three hexadecimal digits: 0x12 becomes 012, so AXXX1D turns
    // into A0121D. The closed file is also found in the archive folder, and the open .tmp file
    // changes its name as well.
    EXPECT_TRUE(std::filesystem::exists(m_root.Path() / "Data/logs/A0121D.004"));
    EXPECT_TRUE(std::filesystem::exists(m_root.Path() / "Data/Log_archive/A0121D.004"));
    EXPECT_TRUE(std::filesystem::exists(m_root.Path() / "Data/logs/A0121D.tmp"));
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "Data/logs/AXXX1D.tmp"));
}

TEST_F(ModeFixture, ServiceProviderIsZeroWhileTheParametersComponentIsAbsent) {
    EXPECT_EQ(Create({}).GetServiceProviderID(), 0);
}

TEST_F(ModeFixture, BypassedStationIdComesFromTheSettings) {
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nBypass StationId=1\n");
    // The bypass gives 0 instead of the default station 1 seen in the context test.
    EXPECT_EQ(Create({}).GetStationId(), 0);
}

TEST_F(ModeFixture, AgentShutdownAndApplyModeReachTheMainLoopWhileItIsBusyWithTheApplication) {
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &m_application});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_application.Modes().size() == 1; }));
    mode.OnEvent(SessionEvent(0, -1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));

    // The main loop blocks inside the application while it announces OUT_OF_SERVICE.
    m_application.Close();
    mode.OnEvent(SyntheticAlarm(34, 1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_application.Modes().size() >= 3; }));
    EXPECT_EQ(m_application.Modes()[2], OUT_OF_SERVICE);

    std::atomic<bool> returned{false};
    // The calls run on a thread of their own, so that one which waited for the busy loop would
    // show up as a time-out instead of hanging the test. The result is stored first and checked
    // only after Open and join, so the thread is finished in either case.
    std::thread caller([&] {
        mode.SetAgentShutdown(STOP);
        mode.ApplyMode(SHUTDOWN_FORCED);
        returned.store(true);
    });
    const bool returnedWhileBusy = testsupport::WaitFor([&] { return returned.load(); });
    m_application.Open();
    caller.join();
    EXPECT_TRUE(returnedWhileBusy);

    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetCurrentMode(), SHUTDOWN);
    EXPECT_EQ(mode.GetDesiredMode(), SHUTDOWN);
    EXPECT_EQ(mode.GetShutdownType(), STOP);
}

TEST_F(ModeFixture, ModeNamesTheEquipmentKindAndTheModeCause) {
    CMode& mode = Create({});
    EXPECT_EQ(mode.GetEquipmentKind(), 2);
    EXPECT_EQ(mode.GetModeCause(), 0);
    std::string name;
    CMode::GetModeName(OUT_OF_ORDER_FORCED, name);
    EXPECT_EQ(name, "OUT_OF_ORDER_FORCED");
    // The casts make values without a name. Both 7 and -1 must give the fixed text and not index
    // outside the table.
    CMode::GetModeName(static_cast<EMode>(7), name);
    EXPECT_EQ(name, ".......U N K N O W N........");
    CMode::GetModeName(static_cast<EMode>(-1), name);
    EXPECT_EQ(name, ".......U N K N O W N........");
}

// A console close after every level started but before the first mode still ends the program.
TEST_F(ModeFixture, AConsoleCloseBeforeTheFirstModeEndsTheProgram) {
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &m_application});
    // Closed before the loop starts, so the very first announcement blocks and the mode is still
    // INIT when the close arrives.
    m_application.Close();
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_application.Modes().size() == 1; }));
    EXPECT_EQ(mode.GetCurrentMode(), INIT);
    // The call has its own thread because the loop is held up until Open. Which of the two happens
    // first is not fixed, and the end must be the same either way.
    std::thread console([&] { EXPECT_TRUE(mode.HandlerRoutine(2)); });
    m_application.Open();
    console.join();
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
}

// The application's debug stop (the UPS time-out) turns any stop into a power-off.
TEST_F(ModeFixture, TheApplicationsDebugStopMakesTheEndAPowerOff) {
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &m_application});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_application.Modes().size() == 1; }));
    // Set before the forced shutdown so that it is seen when the end is decided. The agent asks
    // for REBOOT and the result is STOP; the last check shows that a power request was made at
    // all, so the missing REBOOT is not just an empty file.
    m_application.debugStop.store(true);
    mode.SetAgentShutdown(REBOOT);
    mode.ApplyMode(SHUTDOWN_FORCED);
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetShutdownType(), STOP);
    EXPECT_EQ(PowerRequests().find("REBOOT"), std::string::npos);
    EXPECT_NE(PowerRequests(), "");
}

TEST_F(ModeFixture, SynthethicOutOfOrderSwitchesWhenTheApplicationEndsItsSession) {
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &m_application});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_application.Modes().size() == 1; }));
    mode.OnEvent(SessionEvent(0, -1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));

    mode.OnEvent(SyntheticAlarm(33, 1));
    // The alarm changes only the desired mode. The current one follows when the application
    // reports the end of its session, here with -2 as the new session value.
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetDesiredMode() == OUT_OF_ORDER; }));
    EXPECT_EQ(mode.GetCurrentMode(), IN_SERVICE);
    mode.OnEvent(SessionEvent(1, -2));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == OUT_OF_ORDER; }));
    EXPECT_EQ(mode.GetAgentSession(), -2);
}

TEST_F(ModeFixture, BusinessDayRequestsWaitWhileAnAgentIsLoggedOnAndRunInOrderAfterwards) {
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &m_application, .frontReader = &m_reader});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_application.Modes().size() == 1; }));
    mode.OnEvent(SessionEvent(0, 1));  // an agent's session
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.IsAgentSessionOpen(); }));

    mode.OnEvent(TimerEvent(CMode::TIMER_END_OF_DAY));
    mode.OnEvent(TimerEvent(CMode::TIMER_START_OF_DAY));
    // Waiting until both timer events have been handled gives the empty journal its meaning: the
    // requests are being held back, not merely late. After the session end they run in the order
    // posted, end of day first.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_timerEvents.load() == 2; }));
    EXPECT_TRUE(m_journal.Starting("reader ").empty());

    mode.OnEvent(SessionEvent(1, -2));
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_journal.Starting("reader ").size() == 2; }));
    EXPECT_EQ(m_journal.Starting("reader "),
              (std::vector<std::string>{"reader 0500/900099", "reader 0800/881999/000001"}));
}

// Business-day times around the local time of now.
void SetDayAroundNow(FakeParameters& parameters, std::int32_t startOffset, std::int32_t endOffset) {
    const std::time_t now = platform::NowSeconds();
    std::tm local{};
    localtime_r(&now, &local);
    const std::int32_t t = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // Adding a whole day keeps the sum positive, and the remainder wraps it past midnight. At
    // 00:30, which is 1800, an offset of -3600 gives 84600, or 23:30 of the day before; at 23:30
    // an offset of 3600 gives 1800.
    parameters.start = static_cast<std::uint32_t>((t + startOffset + 86400) % 86400);
    parameters.end = static_cast<std::uint32_t>((t + endOffset + 86400) % 86400);
}

TEST_F(ModeFixture, ABusinessDayUnderWayAtTheStartIsCaughtUpWithASignOn) {
    // The day began an hour ago and ends in an hour. No timer event is posted, so the single
    // sign-on must come from the start itself.
    SetDayAroundNow(m_parameters, -3600, 3600);
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.parameters = &m_parameters, .frontReader = &m_reader});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !m_journal.Starting("reader ").empty(); }));
    EXPECT_EQ(m_journal.Starting("reader "), (std::vector<std::string>{"reader 0800/881999/000001"}));
}

TEST_F(ModeFixture, LostCentralLinkBeyondTheStandaloneLimitTakesTheMachineOutOfOrder) {
    // The business day lies wholly ahead, so no day is under way at the start.
    SetDayAroundNow(m_parameters, 3600, 7200);
    m_parameters.hasDays = false;  // no maximum standalone days: the limit is reached at once
    CMode& mode = Create(kKeys);
    // No application is registered, so the switches here complete without any session event.
    mode.RegisterNeighbours({.parameters = &m_parameters});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    CKIVEvent linkDown(CENTRAL_PROXY_COMP, STATUS_EVENT);
    linkDown.SetUserType(2);
    linkDown.SetStatus(1);
    mode.OnEvent(linkDown);
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == OUT_OF_ORDER; }));
}

// Records the indicator requests; indicator 24 is missing.
class RecordingServitude : public IModeServitude {
public:
    explicit RecordingServitude(CallLog& log) : m_log(log) {}
    int IndicUseMode(int mode) override {
        m_log.Add("servitude.mode", mode);
        return 0;
    }
    int IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal, std::int32_t sound) override {
        m_log.Add("servitude.light " + std::to_string(indicator) + " " + std::to_string(duration) + " " +
                  std::to_string(signal) + " " + std::to_string(sound));
        // A failing last indicator must not disturb the start; the test still expects to reach
        // IN_SERVICE.
        return indicator == 24 ? 7 : 0;
    }
    int IndicStopSignal(int) override { return 0; }

private:
    CallLog& m_log;
};

TEST_F(ModeFixture, TheServitudeLightsItsIndicatorsOnceStartedAndHearsTheFinalModeBeforeTheStops) {
    RecordingServitude servitude{m_journal};
    std::vector<std::string> keys = kKeys;
    keys.push_back("CServicesFactory");
    CMode& mode = Create(keys);
    mode.RegisterNeighbours({.servitude = &servitude});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    mode.PostShutdown(STOP);
    ASSERT_TRUE(WaitLoopEnd());

    std::vector<std::string> expected;
    for (int indicator = 0; indicator < 25; ++indicator)
        expected.push_back("servitude.light " + std::to_string(indicator) + " -1 0 0");
    EXPECT_EQ(m_journal.Starting("servitude.light "), expected);
    const std::vector<std::string> order = m_journal.Matching({"start 12", "servitude.", "stop "});
    // Entry 0 is the component's start, entries 1 to 25 are the indicators 0 to 24, entry 26 is
    // the final mode and entry 27 the first stop, hence at least 28. As the mode call directly
    // follows the lights, entering IN_SERVICE made none.
    ASSERT_GE(order.size(), 28u);
    EXPECT_EQ(order[0], "start 12");
    EXPECT_EQ(order[1], "servitude.light 0 -1 0 0");
    EXPECT_EQ(order[26], "servitude.mode 5");
    EXPECT_EQ(order[27].rfind("stop ", 0), 0u);
}

// The histories lie in the context folders of Mode.ini, each created there at its first use.
TEST_F(ModeFixture, TheHistoriesLieInTheContextFoldersOfTheSettings) {
    m_root.WriteFile(
        "Data/Parameters/Mode.ini",
        "[KIV Application]\nContext Normal Path=..\\Site\\Context\nContext Backup Path=..\\Site\\Backup\n");
    CMode& mode = Create(kKeys);
    EXPECT_EQ(mode.GetContextNormalPath(), "..\\Site\\Context");
    EXPECT_EQ(mode.GetContextBackupPath(), "..\\Site\\Backup");
    // The getters return the configured text unchanged, while the files appear under Site in the
    // root, so the leading .. is taken from a folder directly below the root. Each first record
    // creates the normal and the backup file, and nothing may land in the default context folder.
    mode.Histories().Events().AddEvent(EventHistoryRecord{}, nullptr);
    mode.Histories().Checkouts().Add(CheckoutHistoryRecord{});
    for (const char* name : {"EventHistory.bin", "CheckoutHistory.bin"}) {
        EXPECT_TRUE(std::filesystem::exists(m_root.Path() / "Site" / "Context" / name)) << name;
        EXPECT_TRUE(std::filesystem::exists(m_root.Path() / "Site" / "Backup" / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "Data" / "Context" / name)) << name;
    }
}

// The component table runs from 0 to 34, and its last entry has a text of its own; 35 and -1 are
// the nearest ids outside. FormatModeName puts the unknown number into its text, which GetModeName
// does not.
TEST(ModeNames, ComponentAndModeNamesOutsideTheTables) {
    EXPECT_EQ(CMode::GetComponentName(-1), u"???");
    EXPECT_EQ(CMode::GetComponentName(35), u"???");
    EXPECT_EQ(CMode::GetComponentName(34), u"INVALID COMPONENT IDENTIFIER");
    EXPECT_EQ(CMode::GetComponentName(2), u"Dispatcher");
    EXPECT_EQ(CMode::FormatModeName(7), u"Undefined : 7");
}

}  // namespace
