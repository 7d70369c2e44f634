// The time watcher on the programs' clock, against the simulated time server
// (over a loopback UDP socket) and against chronyd.
#include "Peripherals/CTimeWatcher.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "KivBase/CDispatcher.h"
#include "KivCore/CentralProxyEvents.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "sim/central/NtpResponder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestRoot.h"

namespace fs = std::filesystem;
using sim::central::SNtpReplyPlan;
using testsupport::WaitFor;
using namespace std::chrono_literals;

namespace {

// The fields of an event that the tests compare, copied while OnEvent runs so that they can be
// read after the event is gone.
struct SSeen {
    EEventType type;
    std::int16_t userType;
    std::int16_t status;
    std::int32_t difference;
};

// Records the watcher's events for the tests, which poll it with WaitFor. The list is not cleared
// between the cases of a loop, so such tests note the size beforehand and look at what was added.
class WatcherEvents : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        SSeen seen{event.GetType(), event.GetUserType(), event.GetStatus(), 0};
        event.GetLong(kTimdisDifferenceTag, seen.difference);
        // Held just for the append; the event's fields are read before it, and Of takes the same
        // mutex when a test polls.
        std::lock_guard guard(m_mutex);
        m_seen.push_back(seen);
        return 0;
    }
    // (value, difference) of each TIMDIS.
    std::vector<std::pair<int, int>> Timdis() const { return Of(AUTO_EVENT, 0); }
    // The states posted for an alarm.
    std::vector<int> Alarm(int alarm) const {
        // For an alarm event the user type is the alarm's number and the status its new state, in
        // order of arrival; the difference is dropped.
        std::vector<int> out;
        for (const auto& [status, ignored] : Of(ALARM_EVENT, alarm)) out.push_back(status);
        return out;
    }

private:
    // Filters under the lock and returns a copy, so a caller can go through the result while
    // further events arrive.
    std::vector<std::pair<int, int>> Of(EEventType type, int userType) const {
        std::lock_guard guard(m_mutex);
        std::vector<std::pair<int, int>> out;
        for (const SSeen& s : m_seen)
            if (s.type == type && s.userType == userType) out.emplace_back(s.status, s.difference);
        return out;
    }
    mutable std::mutex m_mutex;
    std::vector<SSeen> m_seen;
};

// Plays the alarm manager's memory. A test sets the stored state of the time shift alarm before
// the watcher starts, and the watcher's decision to post a clearing 0 depends on it. The value is
// atomic because the test and the watcher may use it from different threads.
class StoredAlarms : public testsupport::NullAlarmComponent {
public:
    std::atomic<int> timeShift{0};
    // Other components and other alarms read as 0, so a test that sets timeShift affects one alarm
    // of the watcher and nothing else.
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record = SAlarmRecord{};
        record.value = component == TIMEWATCHER_COMP && alarm == kTimeShiftAlarm ? timeShift.load() : 0;
        return 0;
    }
};

// Surrounds a real watcher with the real dispatcher, a simulated time server on a loopback port
// and fakes for the parameters and alarms. A test writes the settings, makes the watcher, sets the
// server's plan and starts the first exchange; further exchanges are triggered by hand. The
// outcome is read from m_events, m_shifts and the server's request count.
class CTimeWatcherTest : public ::testing::Test {
protected:
    CTimeWatcherTest() {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("..\\Data\\ContextBackup");
        // The port is known once the server has started, so the environment variable follows this
        // line, and both come before any watcher exists.
        m_port = m_server.Start();
        ::setenv("KIV_NTP_PORT", std::to_string(m_port).c_str(), 1);
        m_mode.components[PARAM_COMP] = &m_parameters;
        m_mode.components[ALARM_COMP] = &m_alarms;
        CDispatcher::GetInstance().Start();
        for (const EEventType type : {AUTO_EVENT, ALARM_EVENT})
            CDispatcher::GetInstance().Subscribe(TIMEWATCHER_COMP, type, &m_events);
    }
    ~CTimeWatcherTest() override {
        // The watcher goes first, while the dispatcher and the server it works with are still
        // running. Stopping the dispatcher next comes before m_events is destroyed. The
        // environment variable and the clock offsets belong to the whole process and would
        // otherwise carry over into the next test.
        m_watcher.reset();
        CDispatcher::GetInstance().Stop();
        m_server.Stop();
        ::unsetenv("KIV_NTP_PORT");
        platform::ResetClockOffsets();
    }

    // Writes the settings file, so it comes before Make. The extra text replaces the default as a
    // whole: a test that passes its own must repeat the Name Server line if it wants one. With the
    // period at 0 the tests trigger each later exchange themselves.
    void Settings(int threshold, const std::string& extra = "Name Server=127.0.0.1\n") {
        m_root.WriteFile("Data/Parameters/TimeWatcher.ini",
                         "[TimeWatcher Component]\nTimeWatcher Synchro Period=0\n"
                         "TimeWatcher Trace Level=5\nTime Delta Threshold=" +
                             std::to_string(threshold) + "\n" + extra);
    }
    // The long default wait keeps a slow machine from ending an exchange early; tests that expect
    // no usable reply pass a shorter one. Callers reset m_watcher before making another, since the
    // assignment would construct the new watcher while the old one still lives.
    void Make(std::chrono::milliseconds replyWait = 60s) {
        STimeWatcherOptions options;
        options.replyWait = replyWait;
        // Records the shift in milliseconds instead of moving timers: a clock set back by 5 s
        // arrives as -5000. The mutex covers calls from a thread other than the test's.
        options.shiftTimers = [this](std::int32_t shift) {
            std::lock_guard guard(m_shiftMutex);
            m_shifts.push_back(shift);
        };
        m_watcher = std::make_unique<CTimeWatcher>(TIMEWATCHER_COMP, options);
    }
    // Starts the watcher (its first exchange) and waits for the exchange to end.
    void StartAndWait() {
        // The wait relies on the exchange being marked as running by the time Start returns;
        // otherwise it would end at once. Its 120 s exceed the default reply wait of 60 s, so an
        // unanswered exchange can still end by itself.
        m_watcher->Start();
        ASSERT_TRUE(WaitFor([&] { return !m_watcher->IsExchanging(); }, 120s));
    }
    void ExchangeAgain(const SNtpReplyPlan& plan) {
        // The plan has to be in place before the request goes out, because the server answers
        // according to the plan it holds.
        m_server.SetPlan(plan);
        CTimeWatcher::CheckSyncCallback(m_watcher.get(), 0, 0);
        // The end of the exchange does not mean that its events have been delivered, so callers
        // wait for those separately.
        ASSERT_TRUE(WaitFor([&] { return !m_watcher->IsExchanging(); }, 120s));
    }
    std::vector<std::int32_t> Shifts() {
        std::lock_guard guard(m_shiftMutex);
        return m_shifts;
    }
    // Seconds are server minus programs' clock, the opposite sign of the difference in a TIMDIS:
    // Offset(-5) is reported as 5 and corrected by -5000 ms. The offset counts from the programs'
    // clock as already shifted, which is why Offset(0) gives agreement even after a clock set.
    // Aligning to the start of a second keeps the whole-second differences exact.
    static SNtpReplyPlan Offset(std::int64_t seconds) {
        SNtpReplyPlan plan;
        plan.offsetSeconds = seconds;
        plan.alignToSecond = true;
        return plan;
    }
    // Gives a case of a loop a fresh start. The old watcher is destroyed before its saved context
    // is removed, so it cannot write there afterwards. Both directories go, as a remaining backup
    // could bring the old state back. The recorded events stay.
    void ResetCase() {
        m_watcher.reset();
        platform::ResetClockOffsets();
        std::lock_guard guard(m_shiftMutex);
        m_shifts.clear();
        fs::remove_all(m_root.Path() / "Data" / "Context");
        fs::remove_all(m_root.Path() / "Data" / "ContextBackup");
    }

    testsupport::TestRoot m_root;
    sim::central::NtpResponder m_server;
    std::uint16_t m_port = 0;
    testsupport::FakeModeAccess m_mode;
    testsupport::FakeParameters m_parameters;
    StoredAlarms m_alarms;
    WatcherEvents m_events;
    // Guards m_shifts, which the watcher's callback fills and the tests read through Shifts.
    std::mutex m_shiftMutex;
    std::vector<std::int32_t> m_shifts;
    std::unique_ptr<CTimeWatcher> m_watcher;
};

TEST_F(CTimeWatcherTest, DecidesEachDifferenceAsTheFirstOrALaterSynchronisation) {
    // The rules behind the rows: a difference up to and including the deviation gives value 0 and
    // a clock shift, unless it is 0 and there is nothing to shift. Above the deviation alarm 1 is
    // posted; the first synchronisation then still sets the clock (value 2), while a later one
    // leaves it alone (value 1). So 10 s with deviation 10 passes, and 1 s with deviation 0 does
    // not.
    const struct {
        const char* name;
        std::int64_t offset;  // server minus local
        int threshold;
        bool later;  // after a first exchange in the same second
        // The stored state of the time shift alarm. An agreeing exchange posts 0 if this was 1, as
        // in the first row; with 0 stored it posts nothing.
        int alarmBefore;
        // When present it takes precedence over the threshold in the settings file: 60 s passes
        // with 100 here although the file says 10.
        std::optional<int> parametersDeviation;
        std::pair<int, int> timdis;
        std::vector<int> alarms;
        std::vector<std::int32_t> shifts;
    } cases[] = {
        {"the same second", 0, 10, false, 1, {}, {0, 0}, {0}, {}},
        {"5 s ahead", -5, 10, false, 0, {}, {0, 5}, {}, {-5000}},
        {"5 s ahead later", -5, 10, true, 0, {}, {0, 5}, {}, {-5000}},
        {"7 s behind", 7, 10, false, 0, {}, {0, -7}, {}, {7000}},
        {"60 s ahead first", -60, 10, false, 0, {}, {2, 60}, {1}, {-60000}},
        {"60 s ahead later", -60, 10, true, 0, {}, {1, 60}, {1}, {}},
        {"equal to the deviation", -10, 10, false, 0, {}, {0, 10}, {}, {-10000}},
        {"deviation 0 first", -1, 0, false, 0, {}, {2, 1}, {1}, {-1000}},
        {"deviation 0 later", -1, 0, true, 0, {}, {1, 1}, {1}, {}},
        {"the parameters' deviation", -60, 10, false, 0, 100, {0, 60}, {}, {-60000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCase();
        Settings(c.threshold);
        m_alarms.timeShift = c.alarmBefore;
        m_parameters.fieldLoaded = c.parametersDeviation.has_value();
        m_parameters.maxTimeDeviation = c.parametersDeviation.value_or(0);
        // m_events still holds the events of the earlier rows, so the counts from before this row
        // mark where its own begin.
        const std::size_t timdisBefore = m_events.Timdis().size();
        const std::size_t alarmsBefore = m_events.Alarm(kTimeShiftAlarm).size();
        Make();
        // A later row needs a first exchange that agrees, so that its real offset meets a watcher
        // that has already synchronised. For the other rows the next line replaces this plan
        // before anything is sent.
        m_server.SetPlan(Offset(0));
        if (!c.later) m_server.SetPlan(Offset(c.offset));
        StartAndWait();
        if (c.later) {
            ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == timdisBefore + 1; }));
            ASSERT_EQ(m_events.Timdis().back(), std::make_pair(0, 0));
        }
        // Used by the later rows alone: in the others the clock has already been shifted during
        // StartAndWait.
        const std::int64_t before = platform::NowSeconds();
        if (c.later) ExchangeAgain(Offset(c.offset));
        const std::size_t expected = timdisBefore + (c.later ? 2 : 1);
        ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == expected; }));
        EXPECT_EQ(m_events.Timdis().back(), c.timdis);
        ASSERT_TRUE(WaitFor([&] { return m_events.Alarm(kTimeShiftAlarm).size() >= alarmsBefore + c.alarms.size(); }));
        const auto alarms = m_events.Alarm(kTimeShiftAlarm);
        // The wait above ends at once when no alarm is expected, so it is this comparison of
        // everything added since the row began that catches an unwanted one.
        EXPECT_EQ(std::vector<int>(alarms.begin() + static_cast<long>(alarmsBefore), alarms.end()), c.alarms);
        EXPECT_EQ(Shifts(), c.shifts);
        if (c.later) {
            const std::int64_t moved = platform::NowSeconds() - before;
            // Shifts are in milliseconds and the clock is read in seconds, so -5000 becomes -5 and
            // a movement from -6 to -4 is accepted. The second of play covers the time the
            // exchange takes and the cut to whole seconds.
            const std::int64_t clockMove = c.shifts.empty() ? 0 : c.shifts.front() / 1000;
            EXPECT_GE(moved, clockMove - 1);
            EXPECT_LE(moved, clockMove + 1);
        }
    }
}

TEST_F(CTimeWatcherTest, AClockSetMovesTheProgramsClock) {
    Settings(10);
    Make();
    m_server.SetPlan(Offset(0));
    StartAndWait();
    ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == 1; }));
    const std::int64_t before = platform::NowSeconds();
    ExchangeAgain(Offset(-8));
    ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == 2; }));
    // Checks the clock itself and not just the reported shift: -8 s, with one second of play
    // either way.
    const std::int64_t moved = platform::NowSeconds() - before;
    EXPECT_GE(moved, -9);
    EXPECT_LE(moved, -7);
    // The server now agrees.
    ExchangeAgain(Offset(0));
    ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == 3; }));
    EXPECT_EQ(m_events.Timdis().back(), std::make_pair(0, 0));
}

TEST_F(CTimeWatcherTest, RefusesEveryReplyThatIsNotTheServersAnswer) {
    // Builds a good reply and lets the case change one property, so that a refusal can be due to
    // that property alone.
    const auto with = [](auto change) {
        SNtpReplyPlan plan;
        plan.alignToSecond = true;
        change(plan);
        return plan;
    };
    const std::vector<std::pair<const char*, SNtpReplyPlan>> cases = {
        {"47 bytes", with([](SNtpReplyPlan& p) { p.size = 47; })},
        {"49 bytes", with([](SNtpReplyPlan& p) { p.size = 49; })},
        {"from another port", with([](SNtpReplyPlan& p) { p.fromOtherPort = true; })},
        {"client mode", with([](SNtpReplyPlan& p) { p.mode = 3; })},
        {"broadcast mode", with([](SNtpReplyPlan& p) { p.mode = 5; })},
        {"version 2", with([](SNtpReplyPlan& p) { p.version = 2; })},
        {"version 5", with([](SNtpReplyPlan& p) { p.version = 5; })},
        {"stratum 0", with([](SNtpReplyPlan& p) { p.stratum = 0; })},
        {"stratum 16", with([](SNtpReplyPlan& p) { p.stratum = 16; })},
        {"leap indicator 3", with([](SNtpReplyPlan& p) { p.leap = 3; })},
        {"origin zero", with([](SNtpReplyPlan& p) { p.origin = SNtpReplyPlan::EOrigin::Zero; })},
        {"another origin", with([](SNtpReplyPlan& p) { p.origin = SNtpReplyPlan::EOrigin::Other; })},
        {"transmit zero", with([](SNtpReplyPlan& p) { p.zeroTransmit = true; })},
        {"silence", with([](SNtpReplyPlan& p) { p.silent = true; })},
    };
    Settings(10);
    for (const auto& [name, plan] : cases) {
        SCOPED_TRACE(name);
        ResetCase();
        Make(2s);  // longer than the server's wait for the start of a second
        SNtpReplyPlan refused = plan;
        // A reply accepted by mistake would be easy to see: 60 s is beyond the deviation of 10 and
        // would post an event and shift the clock.
        refused.offsetSeconds = -60;
        m_server.SetPlan(refused);
        const int requests = m_server.Requests();
        const std::size_t timdis = m_events.Timdis().size();
        StartAndWait();
        // One request per exchange: a refused reply does not make the watcher ask again by itself.
        EXPECT_EQ(m_server.Requests(), requests + 1);
        // A good reply afterwards is the only one that counts, and still as the first synchronisation.
        ExchangeAgain(Offset(-60));
        ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == timdis + 1; }));
        // Value 2 is given to a first synchronisation alone; a refused reply that had counted as
        // the first would turn this into 1 and leave the clock unshifted.
        EXPECT_EQ(m_events.Timdis().back(), std::make_pair(2, 60));
        EXPECT_EQ(Shifts(), std::vector<std::int32_t>{-60000});
    }
}

TEST_F(CTimeWatcherTest, ABadServerNameSendsNothing) {
    Settings(10);
    Make();
    m_server.SetPlan(Offset(0));
    StartAndWait();
    // A working exchange comes first, so the later silence is due to the names and not to the
    // setup. Its request is the one counted at the end.
    ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == 1; }));
    for (const std::u16string& name :
         {std::u16string(u"no-such-host.invalid"), std::u16string(300, u'a'), std::u16string(u"127.0.0.1\n"),
          std::u16string(u"127.0.0.1 ; x"), std::u16string()}) {
        // The central system's way of changing the server: a status event of the central proxy
        // that carries the name as text.
        CKIVEvent context(CENTRAL_PROXY_COMP, STATUS_EVENT);
        context.SetUserType(CENTRAL_EVT_SET_CTX);
        context.AddStdWString(CENTRAL_CTX_NTP_SERVER_NAME_TAG, name);
        m_watcher->OnEvent(context);
        // An offset of 5 s would produce an event and a shift if a request went out, whether to
        // the new name or back to the earlier 127.0.0.1.
        ExchangeAgain(Offset(-5));
    }
    EXPECT_EQ(m_server.Requests(), 1);
    EXPECT_EQ(m_events.Timdis().size(), 1u);
    EXPECT_TRUE(Shifts().empty());
}

TEST_F(CTimeWatcherTest, TheCentralServerNameOutlivesARestartUntilTheSerialIsRaised) {
    // The settings name a host that cannot be resolved, as .invalid is reserved for that. The
    // server's request count therefore shows which name is in use: it rises with the central name
    // and stands still with the settings' name.
    Settings(10, "Name Server=no-such-host.invalid\nTimewatcher Parameter Serial=1\n");
    Make();
    m_server.SetPlan(Offset(0));
    StartAndWait();
    EXPECT_EQ(m_server.Requests(), 0);
    CKIVEvent context(CENTRAL_PROXY_COMP, STATUS_EVENT);
    context.SetUserType(CENTRAL_EVT_SET_CTX);
    context.AddStdWString(CENTRAL_CTX_NTP_SERVER_NAME_TAG, u"127.0.0.1");
    m_watcher->OnEvent(context);
    ExchangeAgain(Offset(0));
    EXPECT_EQ(m_server.Requests(), 1);

    // The first watcher is gone before the second is made, as in a restart; what remains is the
    // context on disk. The server keeps its Offset(0) plan.
    m_watcher.reset();
    Make();
    StartAndWait();
    EXPECT_EQ(m_server.Requests(), 2) << "the saved central name";

    m_watcher.reset();
    // Same name, higher serial: from 1 to 2 is what makes the settings win over the saved central
    // name.
    Settings(10, "Name Server=no-such-host.invalid\nTimewatcher Parameter Serial=2\n");
    Make();
    StartAndWait();
    EXPECT_EQ(m_server.Requests(), 2) << "the settings' name again";
}

TEST_F(CTimeWatcherTest, OneExchangeAtATimeAndAStopEndsAPendingOne) {
    Settings(10);
    Make();
    SNtpReplyPlan silent;
    silent.silent = true;
    m_server.SetPlan(silent);
    // Started directly, because StartAndWait would sit out the full reply wait with a silent
    // server.
    m_watcher->Start();
    ASSERT_TRUE(WaitFor([&] { return m_server.Requests() == 1; }));
    // Both calls come while the first exchange is waiting for its reply and must not send a second
    // request, which the count below confirms.
    CTimeWatcher::CheckSyncCallback(m_watcher.get(), 0, 0);
    CTimeWatcher::CheckSyncCallback(m_watcher.get(), 0, 0);
    EXPECT_TRUE(m_watcher->IsExchanging());
    EXPECT_EQ(m_watcher->Stop(), 0);  // the reply wait is 60 s: the stop ends it
    EXPECT_FALSE(m_watcher->IsExchanging());
    EXPECT_EQ(m_server.Requests(), 1);
    EXPECT_TRUE(m_events.Timdis().empty());
}

TEST_F(CTimeWatcherTest, AReplyAfterTheWaitEndedChangesNothing) {
    Settings(10);
    Make(200ms);
    SNtpReplyPlan late = Offset(-30);
    // The wait ends after 200 ms and the reply leaves 700 ms or more after the request, when its
    // exchange is already over.
    late.delay = 700ms;
    m_server.SetPlan(late);
    StartAndWait();
    // Lets the late reply go out before the next exchange begins. If that exchange took it for its
    // own answer, the event would show 30 instead of 0.
    ASSERT_TRUE(WaitFor([&] { return m_server.Replies() == 1; }));
    ExchangeAgain(Offset(0));
    ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == 1; }));
    EXPECT_EQ(m_events.Timdis().back(), std::make_pair(0, 0));
    EXPECT_TRUE(Shifts().empty());
}

TEST_F(CTimeWatcherTest, ServerSecondsOfTheNextEraAreRead) {
    // The programs' clock a month after the 32-bit seconds wrap (2036-02-07 06:28:16).
    const std::int64_t target = 2085978496 + 30 * 86400;
    // Moves the programs' clock directly, so this jump does not appear in Shifts. The server's
    // seconds are then about 2592000, the 30 days since the wrap; read as the first era they would
    // be 2^32 s away from the local time instead of 3.
    platform::ShiftBy(std::chrono::seconds(target - platform::NowSeconds()));
    Settings(10);
    Make();
    m_server.SetPlan(Offset(-3));
    StartAndWait();
    ASSERT_TRUE(WaitFor([&] { return m_events.Timdis().size() == 1; }));
    EXPECT_EQ(m_events.Timdis().back(), std::make_pair(0, 3));
    EXPECT_EQ(Shifts(), std::vector<std::int32_t>{-3000});
}

TEST_F(CTimeWatcherTest, WatchesTheExternalProgramInsteadOfExchanging) {
    const fs::path program = m_root.Path() / "ExtNtpSync";
    // The program is recognised by the name of its file, so a copy of sleep under that name is
    // enough. The three spellings in this test differ in case and in the .exe ending, and all must
    // match.
    fs::copy_file("/bin/sleep", program);
    auto running = std::make_unique<testsupport::SimProcess>(program.string(), std::vector<std::string>{"600"});
    // Without this wait the first check could come before the process is visible and post 1
    // instead of 0.
    ASSERT_TRUE(WaitFor([] { return platform::IsProgramRunningAnywhere("EXTNTPSYNC.exe"); }));
    Settings(10, "Name Server=127.0.0.1\nExternalProcessingNTP=extntpsync.EXE\n");
    Make();
    m_watcher->Start();
    ASSERT_TRUE(WaitFor([&] { return m_events.Alarm(kExternalProgramAlarm).size() == 1; }));
    // The state is posted at the first check even though the stored alarm is already 0, unlike the
    // time shift alarm, which is then left alone.
    EXPECT_EQ(m_events.Alarm(kExternalProgramAlarm), std::vector<int>{0});
    running.reset();
    // The same callback that would otherwise start an exchange looks for the program here.
    CTimeWatcher::CheckSyncCallback(m_watcher.get(), 0, 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Alarm(kExternalProgramAlarm).size() == 2; }));
    EXPECT_EQ(m_events.Alarm(kExternalProgramAlarm).back(), 1);
    EXPECT_EQ(m_server.Requests(), 0);
    EXPECT_FALSE(m_watcher->IsExchanging());
}

// A free UDP port of the loopback interface.
std::uint16_t FreeUdpPort() {
    // The port in the address is left at 0, which makes the kernel choose a free one; getsockname
    // then tells which. The socket is closed so that chronyd can bind the port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The address holds the port in network order, while the configuration and the environment
    // variable need the plain number.
    return ntohs(address.sin_port);
}

TEST_F(CTimeWatcherTest, AcceptsTheAnswerOfChronyd) {
    if (!fs::exists("/usr/sbin/chronyd")) GTEST_SKIP() << "chrony is not installed (scripts/install-deps.sh)";
    if (::geteuid() != 0) GTEST_SKIP() << "chronyd runs here as root only";
    const std::uint16_t port = FreeUdpPort();
    // Its own configuration: this port on 127.0.0.1, no command port, never the machine's clock (-x).
    m_root.WriteFile("chrony/chrony.conf", "port " + std::to_string(port) +
                                               "\nbindaddress 127.0.0.1\ncmdport 0\nallow 127.0.0.1\nlocal stratum 8\n"
                                               "pidfile " +
                                               (m_root.Path() / "chrony/chronyd.pid").string() + "\n");
    // With -d the daemon stays in the foreground, so this object holds the daemon itself until the
    // test ends. The local stratum in its configuration lets it answer without a time source of
    // its own, with a stratum inside the range the watcher accepts.
    testsupport::SimProcess chronyd("/usr/sbin/chronyd",
                                    {"-x", "-d", "-u", "root", "-f", (m_root.Path() / "chrony/chrony.conf").string()});
    ::setenv("KIV_NTP_PORT", std::to_string(port).c_str(), 1);
    Settings(10);
    // KIV_NTP_PORT now names chronyd's port instead of the simulated server's. The short wait
    // leaves room for several tries within the 60 s below; the default wait would spend them all
    // on one lost request.
    Make(2s);
    m_watcher->Start();
    // chronyd answers once it has bound its port; until then an exchange times out and the next one tries.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!m_watcher->IsExchanging() && m_events.Timdis().empty())
                CTimeWatcher::CheckSyncCallback(m_watcher.get(), 0, 0);
            return !m_events.Timdis().empty();
        },
        60s));
    // The first event is taken because another exchange may have been started while it was still
    // being delivered.
    const auto [value, difference] = m_events.Timdis().front();
    EXPECT_EQ(value, 0);
    // Both sides read the clock of the same machine, so no more than a change of second can lie
    // between them.
    EXPECT_LE(std::abs(difference), 1);
    EXPECT_TRUE(m_events.Alarm(kTimeShiftAlarm).empty()) << "alarm 0 stays clear";
}

}  // namespace
