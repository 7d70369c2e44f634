// The mode manager's handlers of the central requests, the other components'
// automatic and return events, the business day and the time table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>

#include "Appli/BusinessDay.h"
#include "platform/Clock.h"
#include "tests/Appli/ModeNeighbourFakes.h"
#include "tests/Appli/ModeTestSupport.h"
#include "tests/kivtools/TraceFileReader.h"

namespace {

using namespace modetest;

constexpr std::int32_t H = 3600;

// A message as the central proxy passes it on; the user type tells the mode manager which request
// it is.
CKIVEvent Central(std::int16_t userType, std::int16_t status = 0) {
    CKIVEvent event(CENTRAL_PROXY_COMP, STATUS_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// The argument byte travels under tag 2. Without a value the tag is left out altogether, which is
// how a request without arguments is tested.
CKIVEvent CentralRequest(std::int16_t userType, std::optional<std::uint8_t> argument) {
    CKIVEvent event = Central(userType);
    if (argument) event.AddByte(2, *argument);
    return event;
}

// The version component's answer: status 1 asks for a reboot, and a byte of 1 under tag 1 asks the
// components to reload.
CKIVEvent VersionChecked(std::int16_t status, std::uint8_t reload) {
    CKIVEvent event(VERSION_COMP, RETURN_EVENT);
    event.SetStatus(status);
    event.AddByte(1, reload);
    return event;
}

// The fakes declared here write their calls into one shared journal, so a test can compare the
// order of calls across several neighbours. The tests feed events in through Handle and then read
// the journal, the alarms and the trace file.
class ModeEventsTest : public ModeFixture {
protected:
    // Runs after TearDown. The clock offsets and TZ belong to the whole process, so they are put
    // back for the tests that follow; m_savedTz has a value only if SetClock changed the zone.
    ~ModeEventsTest() override {
        platform::ResetClockOffsets();
        if (m_savedTz) {
            m_savedTz->empty() ? unsetenv("TZ") : setenv("TZ", m_savedTz->c_str(), 1);
            tzset();
        }
    }

    // Runs a mode manager over the recording neighbours until its start is complete.
    CMode& Start(const std::string& extraSettings = "") {
        // The settings file must exist before Create. Extra settings are appended at the end, so
        // they land in the same section and need no heading of their own.
        m_root.WriteFile("Data/Parameters/Mode.ini",
                         "[Mode Component]\nMode Trace Level=5\n"
                         "Mode Life Message Delay=100000000\n" +
                             extraSettings);
        CMode& mode = Create(kKeys, std::chrono::seconds(30), true);
        mode.RegisterNeighbours({.application = &m_application,
                                 .version = &m_version,
                                 .centralProxy = &m_proxy,
                                 .cash = &m_cash,
                                 .parameters = &m_parameters,
                                 .frontReader = &m_reader,
                                 .cstDispenser = &m_dispenser,
                                 .msgCom = &m_msgCom});
        RunLoop();
        // The checks here are EXPECT and not ASSERT, because ASSERT needs a function returning
        // void and this one returns the manager.
        EXPECT_TRUE(testsupport::WaitFor([&] { return mode.GetStartedLevel() == kLevelCount; }));
        EXPECT_TRUE(Handle(CKIVEvent(SELF_COMP, AUTO_EVENT)));  // after the work at the end of the start
        return mode;
    }
    // Status 0 means that the link to the central is up; status 1 puts the mode manager into
    // standalone.
    void LinkUp() { ASSERT_TRUE(Handle(Central(CENTRAL_EVT_STATUS, 0))); }

    // Local time is UTC and the programs' clock stands at the given time of 2026-03-10.
    void SetClock(int hour, int minute = 0) {
        // A second call in the same test must not save again, or "UTC" would replace the zone to
        // be restored.
        if (!m_savedTz) {  // once, before any thread reads the zone
            m_savedTz = std::getenv("TZ") ? std::getenv("TZ") : "";
            setenv("TZ", "UTC", 1);
            tzset();
        }
        platform::SystemTime t;
        t.wYear = 2026;
        t.wMonth = 3;
        t.wDay = 10;
        t.wHour = static_cast<std::uint16_t>(hour);
        t.wMinute = static_cast<std::uint16_t>(minute);
        ASSERT_TRUE(platform::SetSystemTime(t));
    }
    // Reads the trace file anew on each call. Clearing the journal does not touch it, so trace
    // counts cover everything since the test began.
    std::string ModeTrace() const { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/Mode.txt"); }
    bool Traced(const std::string& text) const { return ModeTrace().find(text) != std::string::npos; }
    int TraceCount(const std::string& text) const {
        const std::string trace = ModeTrace();
        int count = 0;
        for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
        return count;
    }
    // Business-day plans traced open with the given delays to the end and the start of the day, as
    // planned on the set clock up to a minute later (the programs' clock runs on from where it is set).
    int OpenPlanCount(int endHours, int startHours) const {
        // Groups 1 to 3 hold the hours, minutes and seconds to the end of the day, groups 4 to 6
        // those to the start. Plans traced while the day is closed do not match.
        static const std::regex plan(
            R"(Delays from now\[end:(\d+):(\d+):(\d+) start:(\d+):(\d+):(\d+)\] Current state = Open)");
        const std::string trace = ModeTrace();
        // Seconds by which the traced delay is shorter than expected. With 7 h expected, which is
        // 25200 s, a trace of 6:59:58 is 25198 s and gives 2.
        const auto late = [](int expected, const std::smatch& m, int first) {
            return expected - (std::stoi(m[first]) * H + std::stoi(m[first + 1]) * 60 + std::stoi(m[first + 2]));
        };
        int count = 0;
        for (std::sregex_iterator it(trace.begin(), trace.end(), plan), end; it != end; ++it) {
            const int endLate = late(endHours * H, *it, 1), startLate = late(startHours * H, *it, 4);
            // Both delays must be 0 to 59 s short. A negative value means a delay longer than
            // planned, which a clock that runs on cannot explain.
            if (endLate >= 0 && endLate < 60 && startLate >= 0 && startLate < 60) ++count;
        }
        return count;
    }

    // The journal belongs to the base fixture, which is constructed before these members, so the
    // fakes can take it in their initialisers.
    RecordingProxy m_proxy{m_journal};
    RecordingVersion m_version{m_journal};
    RecordingCash m_cash{m_journal};
    RecordingDispenser m_dispenser{m_journal};
    RecordingMsgCom m_msgCom{m_journal};
    std::optional<std::string> m_savedTz;
};

TEST_F(ModeEventsTest, ServiceRequestsSetTheAlarmsAndAnswerUnderTheRequestsCode) {
    struct Case {
        const char* name;
        bool linkUp;
        std::optional<std::uint8_t> argument;  // 0 out of service, 1 in service
        std::int32_t alarm13, alarm45;
        bool pending;
        std::vector<std::string> calls;
    };
    // In "proxy.completion 5 1" the first number is the code answered under and the second the
    // result: 1 done, 2 refused, 3 already in that state. The code is 5 for in service and 4 for
    // out of service, or 36 while a request is pending.
    const std::vector<Case> cases = {
        {"in service while only the end-of-day alarm is raised",
         true,
         1,
         0,
         1,
         false,
         {"alarm 1/13=0", "alarm 27/45=0", "proxy.completion 5 1"}},
        {"out of service", true, 0, 0, 0, false, {"alarm 1/13=1", "proxy.completion 4 1"}},
        {"out of service already", true, 0, 1, 1, false, {"proxy.completion 4 3"}},
        {"in service already", true, 1, 0, 0, false, {"proxy.completion 5 3"}},
        {"in service while pending clears the flag",
         true,
         1,
         1,
         0,
         true,
         {"alarm 1/13=0", "alarm 27/45=0", "proxy.completion 36 1", "proxy.clearPending"}},
        {"out of service while pending keeps the flag", true, 0, 0, 0, true, {"alarm 1/13=1", "proxy.completion 36 1"}},
        {"out of service while standalone is refused under its own code",
         false,
         0,
         0,
         0,
         false,
         {"proxy.completion 4 2"}},
        {"no arguments", true, std::nullopt, 0, 0, false, {"proxy.completion 5 2"}},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link state stays from one case to the next, so it is set anew for each. The journal
        // is cleared after this event so that only the calls made for the request remain.
        ASSERT_TRUE(Handle(Central(CENTRAL_EVT_STATUS, c.linkUp ? 0 : 1)));
        m_alarms.Set(MODEMNGR_COMP, 13, c.alarm13);
        m_alarms.Set(APPLICATION_COMP, 45, c.alarm45);
        m_proxy.pending = c.pending;
        m_journal.Clear();
        ASSERT_TRUE(Handle(CentralRequest(CENTRAL_EVT_ENABLE, c.argument)));
        EXPECT_EQ(m_journal.Matching({"alarm ", "proxy.completion", "proxy.clearPending"}), c.calls);
        // The flag survives only an out-of-service request. Going in service clears it, and the
        // cases that start without it must not set it.
        EXPECT_EQ(m_proxy.pending.load(), c.pending && c.argument == std::optional<std::uint8_t>(0));
    }
}

TEST_F(ModeEventsTest, StationClosingFollowsAlarm14AndIsRefusedWhileStandalone) {
    Start();
    ASSERT_TRUE(Handle(CentralRequest(CENTRAL_EVT_STACLO, 1)));  // still standalone
    LinkUp();
    ASSERT_TRUE(Handle(CentralRequest(CENTRAL_EVT_STACLO, 1)));
    ASSERT_TRUE(Handle(CentralRequest(CENTRAL_EVT_STACLO, 1)));
    ASSERT_TRUE(Handle(CentralRequest(CENTRAL_EVT_STACLO, 0)));
    // The four answers in turn: refused while standalone, closed, already closed, opened again.
    // The repeated request writes no alarm, so alarm 14 changes just twice.
    EXPECT_EQ(m_journal.Starting("proxy.completion"),
              (std::vector<std::string>{"proxy.completion 13 2", "proxy.completion 13 1", "proxy.completion 13 3",
                                        "proxy.completion 13 1"}));
    EXPECT_EQ(m_journal.Starting("alarm 1/14"), (std::vector<std::string>{"alarm 1/14=1", "alarm 1/14=0"}));
}

// The logical number travels under tag 4, the station under tag 11 and a text under tag 5.
CKIVEvent StationContext(std::int32_t logicalNumber, std::int32_t station) {
    CKIVEvent event = Central(CENTRAL_EVT_SET_CTX);
    event.AddLong(4, logicalNumber);
    event.AddLong(11, station);
    event.AddWString(5, u"ftp.central");
    return event;
}

TEST_F(ModeEventsTest, StationContextChecksTheStationListAndReloadsOnAChange) {
    // Station 7 is the one station on the list, so alarm 11 must rise for station 9 and fall again
    // for station 7.
    m_parameters.stations = {7};
    CMode& mode = Start();
    const auto reloads = [&] { return static_cast<int>(m_journal.Starting("reload ").size()); };

    // The first context brings a new station, so the manager takes both numbers and has the
    // components reload.
    ASSERT_TRUE(Handle(StationContext(0x42, 9)));
    EXPECT_EQ(mode.GetStationId(), 9);
    EXPECT_EQ(mode.GetLogicalId(), 0x42);
    EXPECT_EQ(m_alarms.Get(MODEMNGR_COMP, 11), 1);
    const int afterFirst = reloads();
    EXPECT_EQ(afterFirst, static_cast<int>(kKeys.size()) - 1);  // every test component; the alarm fake is not one

    ASSERT_TRUE(Handle(StationContext(0x42, 7)));
    EXPECT_EQ(m_alarms.Get(MODEMNGR_COMP, 11), 0);
    ASSERT_TRUE(Handle(StationContext(0x43, 7)));  // same station: no reload
    // Two reloads for three contexts: the change from 9 to 7 causes the second one. The last
    // context changes just the logical number, which is taken over without a reload.
    EXPECT_EQ(reloads(), 2 * afterFirst);
    EXPECT_EQ(mode.GetLogicalId(), 0x43);
}

TEST_F(ModeEventsTest, BypassedStationIdIsKeptSoNoReloadFollows) {
    m_parameters.stations = {7};
    // With the bypass set, the station from the settings file wins over the 9 sent by the central.
    // As 7 is on the list, alarm 11 stays down too.
    CMode& mode = Start("Bypass StationId=1\nStationId=7\n");
    ASSERT_TRUE(Handle(StationContext(1, 9)));
    EXPECT_EQ(mode.GetStationId(), 7);
    EXPECT_TRUE(m_journal.Starting("reload ").empty());
    EXPECT_EQ(m_alarms.Get(MODEMNGR_COMP, 11), 0);
}

TEST_F(ModeEventsTest, ParameterVersionsComeFromTheRecordsWithAName) {
    // The middle record has no name and must be left out, so two entries remain of three. The last
    // record's position 0x105 arrives as 5, its low byte, and its kind 1 becomes 'F' where kind 0
    // becomes 'A'.
    m_version.records = {RecordingVersion::Record("CAT", 12, 0, 3), RecordingVersion::Record("", 1, 0, 0),
                         RecordingVersion::Record("TARIFF", 7, 1, 0x105)};
    Start();
    EXPECT_EQ(m_journal.Count("proxy.versionStatus 2"), 1);  // at the end of the start
    EXPECT_EQ(m_journal.Count("proxy.status 10 0"), 1);      // power status
    ASSERT_TRUE(Handle(Central(CENTRAL_EVT_SEND_VERSION)));
    // The proxy's lists are filled while events are handled, so they are read under its lock.
    std::lock_guard guard(m_proxy.m_lock);
    ASSERT_EQ(m_proxy.paramVersions.size(), 2u);
    const SVersionEntry& first = m_proxy.paramVersions[0];
    const SVersionEntry& second = m_proxy.paramVersions[1];
    EXPECT_EQ(std::u16string(first.name), u"CAT");
    EXPECT_EQ(std::u16string(first.version), u"12");
    EXPECT_EQ(first.kind, u'A');
    EXPECT_EQ(first.position, 3);
    EXPECT_EQ(std::u16string(second.name), u"TARIFF");
    EXPECT_EQ(second.kind, u'F');
    EXPECT_EQ(second.position, 5);
}

TEST_F(ModeEventsTest, SoftwareVersionsSkipWhatIsMissing) {
    // rwFailures is how many firmware reads fail before one succeeds, and rwTries how many reads
    // are expected. Five failures still give three reads: the manager then gives up and sends the
    // list without entry 803.
    struct Case {
        const char* name;
        int rwFailures;
        std::map<std::string, std::string> cash;
        std::string expected;  // after the main program's entry
        int rwTries;
    };
    const std::vector<Case> cases = {
        {"firmware on the second try, every cash device",
         1,
         {{"Chs", "01.02"}, {"Bna", "03.04"}, {"Bd", "05.06"}},
         " 803=1.2.-1.4 804=01.02 805=03.04 806=05.06 807=CST-7",
         2},
        {"firmware never read, no recycler, bill dispenser 0.0",
         5,
         {{"Chs", "01.02"}, {"Bd", "0.0"}},
         " 804=01.02 807=CST-7",
         3},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dispenser.rwFailures = c.rwFailures;
        // The bytes are printed as signed numbers, so 0xFF appears as -1 in "1.2.-1.4".
        const std::uint8_t firmware[4] = {1, 2, 0xFF, 4};
        std::memcpy(m_dispenser.firmware, firmware, sizeof firmware);
        m_dispenser.versionText = "CST-7";
        // A device absent from this map gets no entry, as with 805 in the second case. A bill
        // dispenser answering "0.0" is left out as well, so 806 is missing there.
        m_cash.versions = c.cash;
        m_journal.Clear();
        ASSERT_TRUE(Handle(Central(CENTRAL_EVT_SEND_SOFTWARE_VERSION)));
        // The further tries come on the mode manager's timer.
        ASSERT_TRUE(testsupport::WaitFor([&] { return !m_journal.Starting("proxy.software").empty(); }));
        // One more event through the loop makes sure that the handler which sent the list has
        // finished before the journal is judged.
        ASSERT_TRUE(Handle(CKIVEvent(SELF_COMP, AUTO_EVENT)));
        const std::vector<std::string> sent = m_journal.Starting("proxy.software");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rfind("proxy.software 801=", 0), 0u);
        // The space after "proxy.software" is at index 14, so a search from 16 finds the one
        // behind the main program's entry. That entry's version varies with the build and is not
        // compared.
        EXPECT_EQ(sent[0].substr(sent[0].find(' ', 16)), c.expected);
        EXPECT_EQ(m_journal.Count("dispenser.rw"), c.rwTries);
        // The mode manager calls its peers for the list with no lock of its held.
        EXPECT_EQ(m_journal.Starting("held "), std::vector<std::string>{});
        m_dispenser.Reset();
    }
}

// The pause between two tries of the firmware version is a timer: the mode manager handles its events meanwhile,
// and a new request starts the list again.
TEST_F(ModeEventsTest, FirmwareRetryPauseLeavesTheModeManagerFree) {
    // Set before Start creates the manager. With a pause of an hour the timer cannot expire by
    // itself, so the test decides when the retry comes.
    m_firmwareRetryPause = std::chrono::hours(1);
    Start();
    m_dispenser.rwFailures = 1;
    m_dispenser.firmware[0] = 9;
    m_journal.Clear();
    ASSERT_TRUE(Handle(Central(CENTRAL_EVT_SEND_SOFTWARE_VERSION)));
    // The first read has failed: one try is counted and nothing is sent, since the list waits for
    // the retry.
    EXPECT_EQ(m_journal.Count("dispenser.rw"), 1);
    EXPECT_TRUE(m_journal.Starting("proxy.software").empty());
    ASSERT_TRUE(Handle(Central(CENTRAL_EVT_SEND_VERSION)));  // served during the pause
    EXPECT_EQ(m_journal.Starting("proxy.paramVersions").size(), 1u);

    // The expiry is handed in by the test and leads to the second read, which succeeds, so the
    // list goes out now.
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_FIRMWARE_RETRY)));
    EXPECT_EQ(m_journal.Count("dispenser.rw"), 2);
    const std::vector<std::string> sent = m_journal.Starting("proxy.software");
    ASSERT_EQ(sent.size(), 1u);
    // Just the first firmware byte was set to 9; the other three are still zero.
    EXPECT_NE(sent[0].find(" 803=9.0.0.0"), std::string::npos) << sent[0];
    // A late expiry sends nothing more.
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_FIRMWARE_RETRY)));
    EXPECT_EQ(m_journal.Count("dispenser.rw"), 2);
    EXPECT_EQ(m_journal.Starting("proxy.software").size(), 1u);
}

TEST_F(ModeEventsTest, VersionCheckedReloadsAndReportsOnlyWhenAsked) {
    Start();
    LinkUp();
    // The start itself sends a version status and a power status, so the journal is emptied before
    // the answers are counted.
    m_journal.Clear();
    ASSERT_TRUE(Handle(VersionChecked(0, 0)));
    EXPECT_TRUE(m_journal.Starting("reload ").empty());
    EXPECT_TRUE(m_journal.Starting("proxy.versionStatus").empty());
    EXPECT_TRUE(m_journal.Starting("proxy.status 10").empty());

    // The same status with the reload byte set: now the components reload, and the version and
    // power status are reported.
    ASSERT_TRUE(Handle(VersionChecked(0, 1)));
    EXPECT_FALSE(m_journal.Starting("reload ").empty());
    EXPECT_EQ(m_journal.Count("proxy.versionStatus 0"), 1);
    EXPECT_EQ(m_journal.Count("proxy.status 10 0"), 1);

    m_alarms.Set(SERVITUDE_COMP, 3, 1);  // powered off: no power status
    ASSERT_TRUE(Handle(VersionChecked(0, 1)));
    // The count is still 1 from the answer before; this one added no power status of its own.
    EXPECT_EQ(m_journal.Count("proxy.status 10 0"), 1);
}

TEST_F(ModeEventsTest, VersionCheckedAskingForARebootShutsTheMachineDown) {
    CMode& mode = Start();
    // Both the reboot and the reload are asked for. The reboot wins: no component is reloaded, as
    // the journal shows at the end.
    ASSERT_TRUE(Handle(VersionChecked(1, 1)));
    EXPECT_EQ(mode.GetDesiredMode(), SHUTDOWN);
    // The shutdown waits for the application, and this event lets it go on until the loop ends. It
    // is posted with OnEvent and the end is awaited separately.
    mode.OnEvent(SessionEvent(1, -2));  // the application ends its session
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
    EXPECT_TRUE(m_journal.Starting("reload ").empty());
    EXPECT_NE(PowerRequests().find("REBOOT"), std::string::npos);
}

TEST_F(ModeEventsTest, TimeShiftIsReportedWithBothTimesAndStopsNothing) {
    CMode& mode = Start();
    // The manager is brought into service first, so that the mode check at the end can show that
    // the shift did not take it out again.
    m_application.Open();
    ASSERT_TRUE(Handle(SessionEvent(0, -1)));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    for (const std::int16_t status : {2, 0}) {
        CKIVEvent shift(TIMEWATCHER_COMP, AUTO_EVENT);
        shift.SetStatus(status);
        // The shift in seconds travels under tag 1; the proxy must receive an old and a new time
        // exactly that far apart, whichever status came with it.
        shift.AddLong(1, 3600);
        ASSERT_TRUE(Handle(shift));
        std::lock_guard guard(m_proxy.m_lock);
        EXPECT_EQ(m_proxy.newTime - m_proxy.oldTime, 3600u);
    }
    // Status 2 is reported as 1 and status 0 as 0.
    EXPECT_EQ(m_journal.Starting("proxy.status 14"),
              (std::vector<std::string>{"proxy.status 14 1", "proxy.status 14 0"}));
    // The line in the trace has no effect on the mode: the manager stays in service and no power
    // request is written.
    EXPECT_TRUE(Traced("CMode::OnAutoEvent - rebooting due to time shift"));
    EXPECT_EQ(mode.GetCurrentMode(), IN_SERVICE);
    EXPECT_EQ(mode.GetShutdownType(), SHUTDOWN_NONE);
    EXPECT_EQ(PowerRequests(), "");
}

TEST_F(ModeEventsTest, BanknoteAlarmListIsCutToTheCodesCarriedAndTheTable) {
    struct Case {
        const char* name;
        std::uint16_t count;
        std::size_t carried;
        std::size_t sent;
    };
    const std::vector<Case> cases = {
        {"as carried", 3, 3, 3},
        {"count above the codes carried", 1500, 10, 10},
        {"full table", 1024, 1024, 1024},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is made of 16-bit words: a leading 0, the announced number of codes, then the
        // codes themselves. AddData takes bytes, hence the size times 2.
        std::vector<std::uint16_t> block = {0, c.count};
        for (std::size_t i = 0; i < c.carried; ++i) block.push_back(static_cast<std::uint16_t>(100 + i));
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        event.SetUserType(35);
        event.AddData(23, block.data(), block.size() * 2);
        ASSERT_TRUE(Handle(event));
        std::lock_guard guard(m_proxy.m_lock);
        ASSERT_EQ(m_proxy.banknoteAlarms.size(), c.sent);
        // The codes run upwards from 100, so the last one shows where the list was cut: 10 codes
        // end at 109 and 1024 at 1123.
        EXPECT_EQ(m_proxy.banknoteAlarms.back(), 100 + c.sent - 1);
    }
}

// The machine id is under tag 1, the equipment type under tag 2 and the serial number under tag 3.
// The type can be left out to build an incomplete message.
CKIVEvent Identification(std::int32_t machineId, std::optional<std::int32_t> type, std::int32_t serial) {
    CKIVEvent event(SECURITY_COMP, AUTO_EVENT);
    event.SetUserType(1);
    event.AddLong(1, machineId);
    if (type) event.AddLong(2, *type);
    event.AddLong(3, serial);
    return event;
}

TEST_F(ModeEventsTest, NewIdentificationStoresTheTypeAndRenamesTheMachineOnlyWhenAllowed) {
    struct Case {
        const char* name;
        const char* settings;
        const char* host;
        bool renamed;
    };
    // The right name is "KIV" followed by the machine id as eight hexadecimal digits, so 0xABC123
    // gives KIV00ABC123.
    const std::vector<Case> cases = {
        {"name already right", "SetMachineName=1\n", "KIV00ABC123", false},
        {"change inhibited", "SetMachineName=0\n", "OLDNAME", false},
        {"change allowed", "SetMachineName=1\n", "OLDNAME", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host name comes from the environment and must be in place before the manager is
        // started.
        setenv("KIV_COMPUTER_NAME", c.host, 1);
        CMode& mode = Start(c.settings);
        ASSERT_TRUE(Handle(Identification(0xABC123, std::nullopt, 1)));  // a missing tag: ignored
        EXPECT_EQ(mode.GetEquipmentType(), 8);
        if (c.renamed) {
            // The rename ends in a reboot, so the loop stops on this event; in the other cases it
            // goes on and the event is simply handled.
            mode.OnEvent(Identification(0xABC123, 0x10005, 4242));
            ASSERT_TRUE(WaitLoopEnd());
        } else {
            ASSERT_TRUE(Handle(Identification(0xABC123, 0x10005, 4242)));
        }
        // Of the type 0x10005 just the lower part is kept, which is 5. It is stored in all three
        // cases, whether or not the machine is renamed.
        EXPECT_EQ(mode.GetEquipmentType(), 5);
        EXPECT_EQ(mode.GetMachineId(), 0xABC123);
        // The incomplete message must not connect again, or the count would be 3.
        EXPECT_EQ(m_journal.Count("msgcom.connect"), 2);  // after the start, then after the identification
        if (c.renamed) {
            EXPECT_NE(PowerRequests().find("COMPUTERNAME\tKIV00ABC123"), std::string::npos);
            EXPECT_NE(PowerRequests().find("REBOOT"), std::string::npos);
        } else {
            EXPECT_EQ(PowerRequests(), "");
        }
        // Each case needs a manager of its own, so the fixture is taken down by hand and the
        // journal and the loop flag are reset.
        TearDown();
        m_journal.Clear();
        m_loopEnded = false;
        // What the identification stored must go as well: the next case expects to start with
        // equipment type 8 again, not 5.
        std::filesystem::remove_all(m_root.Path() / "Registry");
    }
    unsetenv("KIV_COMPUTER_NAME");
}

// The door states come as a block of 12 bytes under tag 1. The first two are given and the rest
// are zero.
CKIVEvent Doors(std::uint8_t door0, std::uint8_t door1) {
    CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
    event.SetUserType(1);
    std::uint8_t doors[12] = {door0, door1};
    event.AddData(1, doors, sizeof doors);
    return event;
}

TEST_F(ModeEventsTest, DoorStatesSendTheClosingAndOneOpeningAfterIt) {
    Start();
    m_journal.Clear();
    for (const CKIVEvent& event : {Doors(2, 0), Doors(0, 0), Doors(0, 2), Doors(1, 2), Doors(2, 2)})
        ASSERT_TRUE(Handle(event));
    // Five events give just three reports. Each status is followed by its log request: status 0
    // goes with logs 4 and status 1 with logs 3.
    EXPECT_EQ(m_journal.Matching({"proxy.status 6", "proxy.logs"}),
              (std::vector<std::string>{"proxy.status 6 0", "proxy.logs 4", "proxy.status 6 0", "proxy.logs 4",
                                        "proxy.status 6 1", "proxy.logs 3"}));
}

TEST_F(ModeEventsTest, BusinessDayOverMidnightOnASetClock) {
    // The day starts at 22:00 and ends at 06:00, so at 23:00 and at 03:00 the clock is inside it,
    // on either side of midnight.
    m_parameters.start = 22 * H;
    m_parameters.end = 6 * H;
    SetClock(23);
    Start();  // closed at 23:00: the day is started at once
    LinkUp();
    EXPECT_EQ(m_journal.Starting("reader "), (std::vector<std::string>{"reader 0800/881999/000001"}));
    // From 23:00 it is 7 h to the end and 23 h to the next start.
    EXPECT_EQ(OpenPlanCount(7, 23), 1);

    ASSERT_TRUE(Handle(VersionChecked(0, 0)));  // open at 23:00: nothing to catch up
    EXPECT_EQ(m_journal.Starting("reader ").size(), 1u);
    // The count adds up over the test: the checked versions led to a second plan with the same
    // delays, but to no second sign-on.
    EXPECT_EQ(OpenPlanCount(7, 23), 2);

    // The expiry is handed in while the clock still stands at 23:00. The end of the day checks out
    // at the reader, cleans the cash archive, requests logs, starts the version download and
    // raises alarm 45.
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_END_OF_DAY)));
    EXPECT_EQ(m_journal.Count("reader 0500/900099"), 1);
    EXPECT_EQ(m_journal.Count("cash.cleanArchive"), 1);
    EXPECT_EQ(m_journal.Count("proxy.logs 2"), 1);
    EXPECT_EQ(m_journal.Count("version.download"), 1);
    EXPECT_EQ(m_alarms.Get(APPLICATION_COMP, 45), 1);

    SetClock(3);  // closed at 03:00 inside the day: started at once
    ASSERT_TRUE(Handle(VersionChecked(0, 0)));
    // The journal was not cleared, so 2 means one further sign-on. At 03:00 the end is 3 h away
    // and the start 19 h.
    EXPECT_EQ(m_journal.Count("reader 0800/881999/000001"), 2);
    EXPECT_EQ(OpenPlanCount(3, 19), 1);
}

TEST_F(ModeEventsTest, AReaderThatFailsTheSignOnOrCheckOutIsNoSuccess) {
    m_parameters.start = 5 * H;
    m_parameters.end = 5 * H;
    m_reader.result = IModeFrontReader::kMissing;  // the reply stays all zero
    Start();
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_END_OF_DAY)));
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_START_OF_DAY)));
    ASSERT_GE(m_journal.Count("reader 0500/900099"), 1);
    ASSERT_GE(m_journal.Count("reader 0800/881999/000001"), 1);
    // The counts are compared with each other and not with 1, so further requests during the start
    // do no harm. What matters is that each request to the reader has its failure line.
    EXPECT_EQ(TraceCount("CMode::EndOfBusinessDay Check out Failed"), m_journal.Count("reader 0500/900099"));
    EXPECT_EQ(TraceCount("CMode::StartOfBusinessDay Sign on Failed"), m_journal.Count("reader 0800/881999/000001"));
    EXPECT_FALSE(Traced("Check out Success"));
    EXPECT_FALSE(Traced("Sign on Success"));
}

TEST_F(ModeEventsTest, EndOfDayWithStartEqualToEndClearsTheEndOfDayAlarm) {
    m_parameters.start = 5 * H;
    m_parameters.end = 5 * H;
    Start();
    // Raised beforehand so that the first expiry has something to clear.
    m_alarms.Set(APPLICATION_COMP, 45, 1);
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_END_OF_DAY)));
    EXPECT_EQ(m_alarms.Get(APPLICATION_COMP, 45), 0);
    // The second expiry finds the alarm already down and must not raise it, as it would on a day
    // whose start and end differ.
    ASSERT_TRUE(Handle(TimerEvent(CMode::TIMER_END_OF_DAY)));
    // Setting the alarm from the test leaves no line in the journal, so a count of 0 means that
    // the manager itself did not raise it.
    EXPECT_EQ(m_journal.Count("alarm 27/45=1"), 0);
}

TEST_F(ModeEventsTest, TimeTableLoadsTwentyEntriesAndPacesTimer4WhileStandalone) {
    m_parameters.hasTimeTable = true;
    // These 20 hourly entries, 00:00 to 19:00, fill the table to its limit. The five added next,
    // from 23:30 on, are too many and must be cut.
    for (int i = 0; i < 20; ++i) m_parameters.timeTable.push_back(static_cast<std::uint32_t>(i * H));
    for (int i = 0; i < 5; ++i) m_parameters.timeTable.push_back(static_cast<std::uint32_t>(23 * H + 1800 + i));
    // At 23:00 the kept entries have all passed. Had the ones at 23:30 been loaded, the timer
    // would be set on an entry of the same day and the other trace line would appear.
    SetClock(23);
    Start();
    EXPECT_TRUE(Traced("CMode::LoadParameters - Time Table limit size reached / truncated"));
    // Entries at 23:30 were cut: the next one is the first of the next day.
    EXPECT_TRUE(Traced("CMode::SetTimeTableTimer - timer set on time table next day first entry"));
    EXPECT_FALSE(Traced("CMode::SetTimeTableTimer - timer set on time table entry"));

    ASSERT_TRUE(Handle(Central(CENTRAL_EVT_STATUS, 1)));  // the link is lost: two days from now
    // Two days are 2 * 86400 = 172800 s.
    EXPECT_TRUE(Traced("SetStandaloneTimer (Max=2 days) - Arming standalone timer - DelayFromNow=172800 sec"));
}

}  // namespace
