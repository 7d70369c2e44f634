// The host objects as the simulated driver library calls them, on its own thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Data/CMaintenanceCounter.h"
#include "KivBase/IComponentFactory.h"
#include "Services/framework/CDmLog.h"
#include "Services/framework/CEventFwdFile.h"
#include "tests/Services/ServiceTestSupport.h"

namespace servicetest {
namespace {

namespace fs = std::filesystem;

// Runs one service next to a control client for the simulated instance of the same name. Send
// makes the driver side call the host objects, and the tests then look at the answer, the
// recorders and the trace. `service` is declared before `sim`, so the control client is destroyed
// first.
class HostFixture : public ServiceFixture {
protected:
    // A started test service "TestService" whose own keys live in [COMP_TEST].
    void StartService(const std::string& more = {}) {
        // `more` may carry keys and then further sections; the configuration test opens
        // [COMP_TEST] in it. The event test expects the 0x100 given here as the type code of its
        // event.
        WriteSettings("TestService", "SimPeripherals=0x100", more);
        service = MakeService(SERVITUDE_COMP, "TestService");
        // Named before Start. The configuration test relies on this name: writes to that section
        // are refused, while the other sections it writes to accept them.
        service->SetServiceSection("COMP_TEST");
        // ASSERT_EQ leaves the function by a plain return, so this helper has to be void.
        ASSERT_EQ(service->Start(), 0);
    }
    // The answer reads OK, then the result code of the host object, then the value if the call
    // reads one: "OK 0x00000000 42".
    std::string Send(const std::string& command) { return sim.Send(command); }
    std::string Trace() const { return TraceOf("TestService"); }
    bool Traced(const std::string& text) const { return Trace().find(text) != std::string::npos; }

    OwnedPtr<testsupport::TestService> service;
    testsupport::SimDriverControl sim{"TestService"};
};

// Compared as whole strings, so a row fixes result code and value together, down to the trailing
// blank of an empty text.
struct SConfigCase {
    const char* command;
    const char* answer;
};

// The rows run in order on one configuration, and later ones read back what earlier ones wrote, as
// with NewFlag, Count and Name.
TEST_F(HostFixture, ConfigurationReadsAndWrites) {
    // Values longer than the names' 127 characters come and go whole.
    const std::string longValue = "script " + std::string(300, 'a') + " end";
    // The long value has 7 + 300 + 4 = 311 characters.
    StartService("Num=42\nMinus=-1\nNotNum=abc\nFlag=3\nText=hello\nMarked=@@@@@\nLong=" + longValue +
                 "\n"
                 "[COMP_TEST]\nDllPath=/opt/driver.so\nTraceLevel=5\n");
    EXPECT_EQ(Send("config getstr TestService Long"), "OK 0x00000000 " + longValue);
    EXPECT_EQ(Send("config setstr Other Long " + longValue), "OK 0x00000000");
    EXPECT_EQ(Send("config getstr Other Long"), "OK 0x00000000 " + longValue);
    // A stored -1 or @@@@@ is reported like a missing key (0x80002002), yet abc reads as the
    // number 0 with success, and 3 as a true flag. A write is refused by its section, without
    // regard to case: comp_test is refused, while DllPath under TestService may be set.
    const SConfigCase cases[] = {
        {"config getint TestService Num", "OK 0x00000000 42"},
        {"config getint TestService Minus", "OK 0x80002002 0"},
        {"config getint TestService Missing", "OK 0x80002002 0"},
        {"config getint TestService NotNum", "OK 0x00000000 0"},
        {"config getbool TestService Flag", "OK 0x00000000 1"},
        {"config getbool TestService Minus", "OK 0x80002002 0"},
        {"config getstr TestService Text", "OK 0x00000000 hello"},
        {"config getstr TestService Marked", "OK 0x80002002 "},
        {"config getstr TestService Missing", "OK 0x80002002 "},
        {"config getstr COMP_TEST DllPath", "OK 0x00000000 /opt/driver.so"},
        {"config setbool TestService NewFlag 1", "OK 0x00000000"},
        {"config getint TestService NewFlag", "OK 0x00000000 1"},
        {"config setint Other Count -7", "OK 0x00000000"},
        {"config getint Other Count", "OK 0x00000000 -7"},
        {"config setstr Other Name two words", "OK 0x00000000"},
        {"config getstr Other Name", "OK 0x00000000 two words"},
        // The service's own keys are not the driver's to change.
        {"config setstr COMP_TEST DllPath /tmp/evil.so", "OK 0x80002002"},
        {"config setint comp_test tracelevel 0", "OK 0x80002002"},
        {"config setbool COMP_TEST EnableSimulationMode 1", "OK 0x80002002"},
        {"config getstr COMP_TEST DllPath", "OK 0x00000000 /opt/driver.so"},
        {"config setstr TestService DllPath elsewhere", "OK 0x00000000"},
    };
    for (const SConfigCase& c : cases) EXPECT_EQ(Send(c.command), c.answer) << c.command;
    // The trace gives the package in capitals and the flag as "true", although getint reads the
    // same key back as 1.
    EXPECT_TRUE(
        Traced("INTA driver is Trying to write in a configuration file :  Package=SIMPERIPHERALS "
               "Comp=TestService Key=NewFlag Value=true"));
    EXPECT_TRUE(Traced("refused"));
}

// The number in ALARM_5 becomes the alarm index, and the signal carries the component id of the
// service. The signals are read right after Send without a wait, so the host has to finish the
// call before the answer goes out.
TEST_F(HostFixture, AlarmsReachTheAlarmManagerOnTheDriversThread) {
    StartService();
    EXPECT_EQ(Send("alarm set ALARM_5"), "OK 0x00000000");
    EXPECT_EQ(Send("alarm clear ALARM_5"), "OK 0x00000000");
    EXPECT_EQ(Send("alarm set NOT_AN_ALARM"), "OK 0x00000000");  // the service's refusal stays with it
    const auto signals = alarms.Signals();
    // Three calls but two signals, as NOT_AN_ALARM never got to the manager. ASSERT guards the
    // indexing below.
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ((std::vector<int>{signals[0].component, signals[0].alarm, signals[0].value}),
              (std::vector<int>{SERVITUDE_COMP, 5, 1}));
    EXPECT_EQ(signals[1].value, 0);

    // The other direction: set directly in the manager, then read by the driver. An alarm that was
    // not set reads 0 with success.
    alarms.Set(SERVITUDE_COMP, 7, 1);
    EXPECT_EQ(Send("alarm get ALARM_7"), "OK 0x00000000 1");
    EXPECT_EQ(Send("alarm get ALARM_8"), "OK 0x00000000 0");
}

TEST_F(HostFixture, CountersAndVariablesPersistInTheMaintenanceCounters) {
    CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
    ASSERT_EQ(counters.Start(), 0);
    // The directory holds a plain pointer to this local object, hence the erase at the end: `mode`
    // belongs to the fixture and outlives the test body.
    mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
    StartService();
    EXPECT_EQ(Send("counter inc CNT_3"), "OK 0x00000000");
    EXPECT_EQ(Send("counter inc CNT_3"), "OK 0x00000000");
    EXPECT_EQ(Send("counter dec CNT_3"), "OK 0x00000000");
    std::int64_t value = 0;
    // Up, up and down from 0 leaves 1. Before each of the three reads in this test `value` holds
    // something other than the number expected, so a read that wrote nothing would show.
    EXPECT_EQ(counters.GetValue64(3, value), 0);
    EXPECT_EQ(value, 1);
    // Variables and counters share the indexes of one component: VAR_4 is found as value 4, and a
    // negative number comes back whole.
    EXPECT_EQ(Send("variable set VAR_4 -2"), "OK 0x00000000");
    EXPECT_EQ(counters.GetValue64(4, value), 0);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(Send("variable get VAR_4"), "OK 0x00000000 -2");
    EXPECT_EQ(Send("counter reset CNT_3"), "OK 0x00000000");
    EXPECT_EQ(counters.GetValue64(3, value), 0);
    EXPECT_EQ(value, 0);
    counters.Stop();
    mode.components.erase(MAINTENANCE_COUNTER_COMP);
}

TEST_F(HostFixture, WithoutTheCounterComponentCountersAreRefusedWithATrace) {
    StartService();
    // The driver gets success even so; it is the trace line that tells that nothing was counted.
    EXPECT_EQ(Send("counter inc CNT_3"), "OK 0x00000000");
    EXPECT_TRUE(Traced("Could not retrieve Maintenance Counter interface !"));
}

TEST_F(HostFixture, OperationsTheServiceOrTheHostDoesNotOfferAreTracedAndWriteNothing) {
    StartService();
    // There are two kinds of refusal. FOO and NAME go to the service, which offers nothing for
    // them: the answer is 0x00000000 and a trace is left. The boolean calls answer 0x8000200b
    // instead.
    EXPECT_EQ(Send("counter inc FOO"), "OK 0x00000000");
    EXPECT_TRUE(
        Traced("TestService - IntaIncCounter function called by INTA but not implemented in the derived "
               "component !:  Package=SIMPERIPHERALS Comp=TestService Var=FOO "));
    EXPECT_EQ(Send("variable gettext NAME"), "OK 0x00000000 ");
    EXPECT_TRUE(
        Traced("IntaGetVariable() called by INTA but not implemented in the derived component !:  "
               "Package=SIMPERIPHERALS Comp=TestService Var=NAME value="));
    EXPECT_EQ(Send("variable getbool FLAG"), "OK 0x8000200b 0");
    EXPECT_EQ(Send("variable setbool FLAG 1"), "OK 0x8000200b");
    EXPECT_TRUE(Traced("Function Not Implemented ! ( Pck=SIMPERIPHERALS Comp=TestService key=FLAG)"));
}

TEST_F(HostFixture, DriverLogLinesGoToTheServiceTraceAtItsMostDetailedLevel) {
    StartService();
    EXPECT_EQ(Send("log ReadCard card was read"), "OK 0x00000000");
    EXPECT_TRUE(Traced("SIMPERIPHERALS-TestService Key: ReadCard Log: card was read"));
    // The limit of 2047 applies to the text alone; the 16 characters of the prefix come on top.
    const std::string longText(5000, 'x');
    EXPECT_EQ(CDmLog::Message("P", "C", "K", longText), "P-C Key: K Log: " + std::string(2047, 'x'));
}

TEST_F(HostFixture, EventsAreTracedPerComponentTextAndReachTheService) {
    StartService();
    // The three numbers show up again in the trace as P0, XfsCommand 1601 and EventType 3; the hex
    // text becomes the four data bytes.
    EXPECT_EQ(Send("event auto 0 1601 3 data 01020304"), "OK 0x00000000");
    EXPECT_EQ(Send("event auto 0 7 1 comp ../../Other/x"), "OK 0x00000000");
    const auto events = service->Events();
    ASSERT_EQ(events.size(), 3u);  // the lock report first
    EXPECT_EQ(events[1].key, "TestService_P0");
    EXPECT_EQ(events[1].typeCode, 0x100u);
    EXPECT_EQ(events[1].data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(events[2].component, "../../Other/x");  // the owner decides whether it concerns it

    const fs::path log = root.Path() / "D" / "KIV" / "log";
    // The trace thread writes the lines soon after.
    ASSERT_TRUE(testsupport::WaitFor([&] {
        // Polls for two things: the RETURN line, which comes from the lock report since both
        // events sent here are auto ones, and the file of the last event, named after
        // ../../Other/x without its dots and slashes.
        return root.ReadFile("D/KIV/log/EventFwdTestService.txt").find("Trace Data on RETURN event") !=
                   std::string::npos &&
               fs::exists(log / "EventFwdOtherx.txt");
    }));
    const std::string own = root.ReadFile("D/KIV/log/EventFwdTestService.txt");
    // rfind with position 0 can match at the start alone, so the header has to be the first line.
    EXPECT_EQ(own.rfind("TRACE COMP    : TestService\n", 0), 0u);
    EXPECT_NE(own.find(" Trace Data on AUTO event for Packet SIMPERIPHERALS, Component TestService, Key "
                       "TestService_P0, XfsCommand 1601, EventType 3\n"),
              std::string::npos);
    EXPECT_NE(own.find("Trace Data on RETURN event"), std::string::npos);
    // The driver's text makes no path: only its letters, digits, '_' and '-' name the file.
    EXPECT_TRUE(fs::exists(log / "EventFwdOtherx.txt"));
    // The event that names another component is posted as well, which makes two. Delivery may lag
    // behind the answer, hence the wait.
    ASSERT_TRUE(testsupport::WaitFor([&] { return recorder.Of(AUTO_EVENT).size() == 2; }));
}

TEST_F(HostFixture, CallsAfterTheStopAreTracedAndDropped) {
    StartService();
    service->Stop();
    // The driver still gets success after the stop; the empty alarm list and the event count of 2
    // show that the calls went no further.
    EXPECT_EQ(Send("alarm set ALARM_1"), "OK 0x00000000");
    EXPECT_EQ(Send("event auto 0 1 1"), "OK 0x00000000");
    EXPECT_TRUE(alarms.Signals().empty());
    EXPECT_EQ(service->Events().size(), 2u);  // lock and unlock reports only
    EXPECT_TRUE(Traced("TestService - driver call SetAlarm after the stop, dropped"));
    // Once the service is gone, calls are dropped without reaching it.
    service.reset();
    EXPECT_EQ(Send("alarm set ALARM_1"), "OK 0x00000000");
    EXPECT_EQ(Send("log Fn text"), "OK 0x00000000");
}

TEST(EventFwdFile, AnOldFileIsSetAsideAndThe20001stLineStartsANewFile) {
    testsupport::TestRoot root;
    root.WriteFile("D/KIV/log/EventFwdCash.txt", "old\n");
    // SystemTime takes year, month, weekday, day, so this is 15 December and the weekday 2 appears
    // in no file name.
    const platform::SystemTime first{2026, 12, 2, 15, 10, 20, 30, 400};
    const platform::SystemTime later{2026, 12, 2, 15, 10, 21, 0, 5};
    CEventFwdFile file("Cash");
    // The constructor is given no time, so the name ending in 102030 shows that the old file is
    // set aside by the first Write.
    file.Write("one", first);
    EXPECT_EQ(root.ReadFile("D/KIV/log/EventFwdCash20261215102030.txt"), "old\n");
    EXPECT_EQ(root.ReadFile("D/KIV/log/EventFwdCash.txt"), "TRACE COMP    : Cash\n2026/12/15 10:20:30 400 one\n");
    for (int i = 0; i < 19999; ++i) file.Write("line", first);
    EXPECT_EQ(file.LineCount(), 20001u);
    file.Write("next", later);
    EXPECT_EQ(file.LineCount(), 2u);
    EXPECT_EQ(root.ReadFile("D/KIV/log/EventFwdCash.txt"), "TRACE COMP    : Cash\n2026/12/15 10:21:00 005 next\n");
    std::ifstream rolled(root.Path() / "D/KIV/log/EventFwdCash20261215102100.txt");
    int lines = 0;
    for (std::string line; std::getline(rolled, line);) ++lines;
    EXPECT_EQ(lines, 20001);

    // A second roll-over within the same second keeps the first one's file.
    for (int i = 0; i < 20000; ++i) file.Write("line", later);
    // From 2 lines, 19999 writes reach 20001 again and the 20000th rolls over. Its second is still
    // 10:21:00, whose name is taken, hence the _1.
    EXPECT_TRUE(fs::exists(root.Path() / "D/KIV/log/EventFwdCash20261215102100_1.txt"));
}

TEST(EventFwdFile, LinesAreCutTo511Characters) {
    testsupport::TestRoot root;
    CEventFwdFile file("X");
    file.Write(std::string(600, 'y'), platform::SystemTime{2026, 1, 0, 1, 0, 0, 0, 0});
    const std::string text = root.ReadFile("D/KIV/log/EventFwdX.txt");
    // The 511 include the time stamp: 24 characters of it and 487 of the text. The line end and
    // the header line are counted apart.
    EXPECT_EQ(text.size(), std::string("TRACE COMP    : X\n").size() + 511 + 1);
}

}  // namespace
}  // namespace servicetest
