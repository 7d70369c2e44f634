// The application's timers on the programs' clock: the daily reboot, the UPS
// time-out, the automatic dumping and the standalone alarms.
#include <gtest/gtest.h>

#include "Appli/ModeEventTypes.h"
#include "Appli/src/application/AutoReboot.h"
#include "tests/Appli/ApplicationFixture.h"

using namespace apptest;
using namespace std::chrono_literals;

namespace {

platform::SystemTime At(int hour, int minute, int second, int milliseconds = 0) {
    platform::SystemTime time;
    time.wHour = static_cast<std::uint16_t>(hour);
    time.wMinute = static_cast<std::uint16_t>(minute);
    time.wSecond = static_cast<std::uint16_t>(second);
    time.wMilliseconds = static_cast<std::uint16_t>(milliseconds);
    return time;
}

class ApplicationTimersTest : public ApplicationTest {
protected:
    // Sets the programs' clock so that the next whole minute is `aheadMs` away; its hour and minute.
    // How far ahead of the clock the reboot minute is set: the application arms the timer when it is
    // constructed, and a minute that passed before gives a delay of a day (a start under the thread
    // sanitizer takes over 200 ms).
    static constexpr int kRebootAheadMs = 2000;
    std::pair<int, int> NextMinuteIn(int aheadMs) {
        const platform::SystemTime now = platform::LocalTimeNow();
        const int toMinute = (60 - now.wSecond) * 1000 - now.wMilliseconds;
        platform::ShiftBy(std::chrono::milliseconds(toMinute - aheadMs));
        const platform::SystemTime shifted = platform::LocalTimeNow();
        const int minutes = (shifted.wHour * 60 + shifted.wMinute + 1) % (24 * 60);
        return {minutes / 60, minutes % 60};
    }
    // Moves the programs' clock forward to the next hour:minute:00.000 of local time.
    static void SetLocalTime(int hour, int minute) {
        const platform::SystemTime now = platform::LocalTimeNow();
        const long long day = 24LL * 3600 * 1000;
        const long long at = ((now.wHour * 60LL + now.wMinute) * 60 + now.wSecond) * 1000 + now.wMilliseconds;
        long long ahead = (hour * 60LL + minute) * 60 * 1000 - at;
        if (ahead < 0) ahead += day;
        platform::ShiftBy(std::chrono::milliseconds(ahead));
    }
    std::size_t ExpiriesOf(int id) const { return timerTrace.Expiries(id).size(); }
    // After the first expiry, the timer was armed again with a second each time.
    static void ExpectASecondApart(const std::vector<platform::TimePoint>& expiries) {
        for (std::size_t i = 1; i < expiries.size(); ++i)
            EXPECT_GE(expiries[i] - expiries[i - 1], std::chrono::milliseconds(990)) << i;
    }
    bool PowerRequest(const std::string& word) const {
        const fs::path log = root.Path() / "Registry" / "power-requests.log";
        return fs::exists(log) && root.ReadFile("Registry/power-requests.log").find(word) != std::string::npos;
    }
};

}  // namespace

TEST(AutoRebootTest, TheDelayToTheNextRebootTime) {
    struct Case {
        platform::SystemTime now;
        int hour, minute;
        std::uint32_t delay;
    };
    const Case cases[] = {
        {At(3, 0, 0), 4, 30, 5400000},        {At(4, 30, 0), 4, 30, 86400000},  // the same second: the next day
        {At(4, 30, 0, 500), 4, 30, 86399500}, {At(4, 29, 59, 999), 4, 30, 1},
        {At(23, 59, 59), 0, 0, 1000},         {At(12, 0, 0), 4, 30, 59400000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoRebootDelayMs(c.now, c.hour, c.minute), c.delay) << c.now.wHour << ":" << c.now.wMinute;
}

TEST_F(ApplicationTimersTest, RebootSettingsOutOfRangeArmFourThirty) {
    Settings("[AUTO_REBOOT]\nIsAutoReboot=1\nautoRebootHour=25\nautoRebootMin=70\n");
    const AutoRebootSettings settings = ReadAutoRebootSettings();
    EXPECT_TRUE(settings.on);
    EXPECT_EQ(settings.hour, 4);
    EXPECT_EQ(settings.minute, 30);
    ASSERT_TRUE(Create());
    const std::uint32_t delay = AutoRebootDelayMs(platform::LocalTimeNow(), 4, 30);
    // Armed at construction for 04:30, a few milliseconds before our look at the clock.
    bool traced = false;
    for (const auto& [level, line] : trace.lines) {
        unsigned armed = 0;
        if (std::sscanf(line.c_str(), "m_AutoRebootTimer - Set %u", &armed) == 1) {
            traced = true;
            EXPECT_GE(armed, delay);
            EXPECT_LT(armed, delay + 60000);
        }
    }
    EXPECT_TRUE(traced);
}

// On a set clock the reboot is armed for its time of day, for the next day's once that second has
// come; settings out of range mean 04:30.
TEST_F(ApplicationTimersTest, OnASetClockTheRebootIsArmedForItsTimeOfDay) {
    struct Case {
        int hour, minute;  // the programs' local time
        const char* settings;
        std::uint32_t delay;
    };
    const Case cases[] = {
        {3, 0, "autoRebootHour=25\nautoRebootMin=70\n", 5400000},
        {4, 30, "autoRebootHour=4\nautoRebootMin=30\n", 86400000},
        {23, 59, "autoRebootHour=0\nautoRebootMin=0\n", 60000},
        {12, 0, "autoRebootHour=4\nautoRebootMin=30\n", 59400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute);
        platform::ResetClockOffsets();
        SetLocalTime(c.hour, c.minute);
        Settings(std::string("[AUTO_REBOOT]\nIsAutoReboot=1\n") + c.settings);
        const std::size_t before = timerTrace.RebootDelays().size();
        ASSERT_TRUE(Create());
        const std::vector<unsigned> delays = timerTrace.RebootDelays();
        ASSERT_EQ(delays.size(), before + 1);
        // Armed a little after the clock was set: at most the delay, never much less.
        EXPECT_LE(delays.back(), c.delay);
        EXPECT_GT(delays.back() + 60000u, c.delay);
    }
}

// The reboot waits while a sale runs, looking again each second, then asks the mode manager; a
// request that did not end the program is asked again of the platform layer (recorded), never a shell.
TEST_F(ApplicationTimersTest, TheDailyRebootWaitsForTheSaleSecondBySecondThenAsksThroughTheModeManager) {
    const auto [hour, minute] = NextMinuteIn(kRebootAheadMs);
    Settings("[AUTO_REBOOT]\nIsAutoReboot=1\nautoRebootHour=" + std::to_string(hour) +
             "\nautoRebootMin=" + std::to_string(minute) + "\n");
    // The sale runs before the reboot timer can fire, however long the start takes.
    salesActiveAtStart = true;
    ASSERT_TRUE(Create());
    ChangeMode(IN_SERVICE);
    Handle(Mmi(1));
    // The reboot time and two more looks pass during the sale.
    ASSERT_TRUE(WaitFor([&] { return ExpiriesOf(APPLICATION_TIMER_AUTO_REBOOT) >= 3; }, 30s));
    EXPECT_EQ(mode.reboots.load(), 0);
    ExpectASecondApart(timerTrace.Expiries(APPLICATION_TIMER_AUTO_REBOOT));
    sales->activeTransaction = false;
    ASSERT_TRUE(WaitFor([&] { return mode.reboots.load() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return mmi.Count("DisplayRebootInProgress 2") == 1; }));
    EXPECT_EQ(mmi.Count("SendServiceStatus 1 0"), 1);
    EXPECT_TRUE(app->IsRebootRequested());
    EXPECT_FALSE(PowerRequest("REBOOT"));
}

TEST_F(ApplicationTimersTest, ARebootThatDidNotEndTheProgramIsRecordedByThePlatform) {
    const auto [hour, minute] = NextMinuteIn(kRebootAheadMs);
    Settings("[AUTO_REBOOT]\nIsAutoReboot=1\nautoRebootHour=" + std::to_string(hour) +
             "\nautoRebootMin=" + std::to_string(minute) + "\n");
    rebootRetryMs = 100;
    ASSERT_TRUE(Create());
    ASSERT_TRUE(WaitFor([&] { return PowerRequest("REBOOT"); }));
    EXPECT_GE(mode.reboots.load(), 1);
}

// A UPS expiry during a sale looks again a second later until the sale ends.
TEST_F(ApplicationTimersTest, TheUpsTimeOutEndsInTheForcedShutdownOnceNoSaleRuns) {
    Settings("[COMP_APPLICATION]\nUPSTimotPeriod=200\nUPSDeadTimotPeriod=100\n");
    ASSERT_TRUE(Create());
    ChangeMode(IN_SERVICE);
    Handle(Mmi(1));
    sales->activeTransaction = true;
    CKIVEvent powerOff(ALARM_COMP, ALARM_EVENT);
    powerOff.AddShort(0, SERVITUDE_COMP);
    powerOff.AddShort(1, 3);
    powerOff.AddULong(2, 1);
    Handle(powerOff);
    ASSERT_TRUE(WaitFor([&] { return ExpiriesOf(APPLICATION_TIMER_UPS) >= 3; }, 30s));
    EXPECT_EQ(mode.appliedMode.load(), -1);
    EXPECT_FALSE(app->IsDebugStopRequested());
    ExpectASecondApart(timerTrace.Expiries(APPLICATION_TIMER_UPS));
    sales->activeTransaction = false;
    ASSERT_TRUE(WaitFor([&] { return mode.appliedMode.load() == SHUTDOWN_FORCED; }));
    EXPECT_TRUE(app->IsDebugStopRequested());
}

TEST_F(ApplicationTimersTest, AutomaticDumpingByTheRecyclersCounts) {
    root.WriteFile("Data/Parameters/Rororoduz.ini", "[RecyclerConf]\nFull=50\nAutoDumpingNumber=7\n");
    struct Case {
        int first, second;
        const char* call;
    };
    const Case cases[] = {{50, 50, "MoveIntoBox 5 13 7"},
                          {50, 49, "MoveIntoBox 5 11 7"},
                          {0, 60, "MoveIntoBox 5 12 7"},
                          {49, 49, nullptr}};
    ASSERT_TRUE(Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        counters.values[607] = c.first;
        counters.values[608] = c.second;
        const int before = static_cast<int>(cash.Calls().size());
        // The mode manager's request, as the application's thread takes it from its queue.
        CKIVEvent request(MODEMNGR_COMP, STATUS_EVENT);
        request.SetUserType(modeevent::kAutoDumpingRequest);
        Handle(request);
        CKIVEvent dumping(RORORODUZ_COMP, AUTO_EVENT);
        dumping.SetUserType(63);
        Handle(dumping);
        const auto calls = cash.Calls();
        std::vector<std::string> moves;
        for (std::size_t i = static_cast<std::size_t>(before); i < calls.size(); ++i)
            if (calls[i].rfind("MoveIntoBox", 0) == 0) moves.push_back(calls[i]);
        const std::vector<std::string> expected =
            c.call ? std::vector<std::string>(2, c.call) : std::vector<std::string>();
        EXPECT_EQ(moves, expected);
    }
}

TEST_F(ApplicationTimersTest, StandaloneLimitsRaiseTheirAlarmsNeverBeforeTheCentralValues) {
    CDispatcher::GetInstance().Subscribe(APPLICATION_COMP, ALARM_EVENT, &sent);
    parameters.loaded = false;
    ASSERT_TRUE(Create());
    app->IncrementTransactionsCount(100);
    app->IncrementTransactionsCount(100);
    EXPECT_EQ(app->Context().Image().standaloneCount, 2);
    parameters.loaded = true;
    parameters.maxTransactions = 3;
    parameters.maxAmount = 250;
    ReloadConfig();
    (void)TakeSession();  // whatever was sent has passed the dispatcher
    EXPECT_TRUE(sent.Of(ALARM_EVENT).empty());
    app->IncrementTransactionsCount(100);  // 3 sales, 300
    (void)TakeSession();
    const auto raised = sent.Of(ALARM_EVENT);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0].userType, 0);
    EXPECT_EQ(raised[0].status, 1);
    EXPECT_EQ(raised[1].userType, 1);
    EXPECT_EQ(raised[1].status, 1);
    // Answering again clears the counts.
    CKIVEvent link(CENTRAL_PROXY_COMP, STATUS_EVENT);
    link.SetUserType(2);
    link.SetStatus(0);
    Handle(link);
    EXPECT_EQ(app->Context().Image().standaloneCount, 0);
    app->IncrementTransactionsCount(100);
    EXPECT_EQ(app->Context().Image().standaloneCount, 0);
}
