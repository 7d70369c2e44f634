/*
 * Drives the central proxy with events of the message component and checks what it makes of them.
 * After a step the tests compare the link status (0 up, 39 lost), the numbered maintenance
 * counters, the events posted and what the fake log and message component received. The first
 * tests follow the link through connection, loss and refusal; the later ones cover requests with
 * their time-outs, version lists, queued log messages, the saved configuration, file handling and
 * the factory. The counts passed to Events() run from the start of a test, so each step adds to
 * the number before it.
 */
#include "Central_Proxy/CCentralProxyKIV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Central_Proxy/CCentralProxy.h"
#include "Central_Proxy/CCentralProxyFactoryKIV.h"
#include "Data/CLog.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralEvents.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/TimeConversion.h"
#include "MsgCom/MsgComTypes.h"
#include "platform/Clock.h"
#include "platform/CompletionRoutine.h"
#include "platform/Registry.h"
#include "tests/Central_Proxy/ProxyTestBed.h"
#include "tests/Data/LogTestSupport.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingMsgCom.h"
#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;
using namespace proxytest;

// Compares type, user type and status only. Source, data, order and duplicates go unnoticed, which
// is why tests that care also check the number of events.
bool Has(const std::vector<SRecordedEvent>& events, EEventType type, std::int16_t userType, std::int16_t status) {
    for (const SRecordedEvent& e : events)
        if (e.type == type && e.userType == userType && e.status == status) return true;
    return false;
}

// Takes one proxy through start, connection, loss and authentication, so each step's expected
// numbers build on the step before. The start alone already raises the link alarm, as there is no
// connection yet.
TEST_F(CentralProxyTest, LinkEventsKeepTheBooksOfTheLinkAndReportIt) {
    CCentralProxyKIV& proxy = StartProxy();
    EXPECT_EQ(proxy.getStatus(), 39);
    ASSERT_EQ(Events(1).size(), 1u);
    EXPECT_TRUE(Has(Events(1), ALARM_EVENT, CENTRAL_ALARM_CNX, 1));

    // Read before the event, so it is a lower bound that holds even if the second changes in
    // between.
    const std::int32_t connectedAt = static_cast<std::int32_t>(platform::NowSeconds());
    MsgCom(MSGCOM_EVT_CONNECTED);
    EXPECT_EQ(proxy.getStatus(), 0);
    // Both counters take the time of this connection. Counter 42 is compared again below, where it
    // must still hold this first time.
    EXPECT_GE(Counter(42), connectedAt);
    EXPECT_GE(Counter(43), connectedAt);
    EXPECT_EQ(Counter(47), 1);
    EXPECT_EQ(Counter(45), 0);
    // Three events in all: the alarm raised at the start, then status 0 and the cleared alarm of
    // this connection.
    auto events = Events(3);
    EXPECT_TRUE(Has(events, STATUS_EVENT, CENTRAL_EVT_STATUS, 0));
    EXPECT_TRUE(Has(events, ALARM_EVENT, CENTRAL_ALARM_CNX, 0));
    ASSERT_FALSE(m_log.logCommands.empty());
    EXPECT_EQ(m_log.logCommands.back(), 0);  // in service and connected: the log sends

    // A loss 100 s later books the connected time; the first connection's time stays.
    const std::int32_t first = Counter(42);
    // Moves the programs' clock instead of sleeping, so the 100 seconds pass at once.
    platform::ShiftBy(std::chrono::seconds(100));
    MsgCom(MSGCOM_EVT_CONNECTION_ERROR);
    EXPECT_EQ(proxy.getStatus(), 39);
    // Real time spent between connection and loss adds to the 100 shifted seconds; the upper bound
    // leaves two seconds for a slow run.
    EXPECT_GE(Counter(44), 100);
    EXPECT_LE(Counter(44), 102);
    // With a single connection so far the two durations agree. They part at the next one, where 45
    // goes back to 0.
    EXPECT_EQ(Counter(44), Counter(45));
    EXPECT_EQ(Counter(41), 1);
    EXPECT_EQ(Counter(48), 1);
    events = Events(5);
    EXPECT_TRUE(Has(events, STATUS_EVENT, CENTRAL_EVT_STATUS, 39));
    EXPECT_EQ(m_log.logCommands.back(), 1);  // link down: the log stops

    // A successful authentication marks the link up without an event; a new connection restarts counter 45.
    MsgCom(MSGCOM_EVT_AUTHENTICATION, 1);
    EXPECT_EQ(proxy.getStatus(), 0);
    EXPECT_EQ(Counter(42), first);
    EXPECT_EQ(Counter(45), 0);
    EXPECT_EQ(Counter(47), 2);

    // Telecommand events are counted and saved; an unknown user type changes nothing.
    MsgCom(MSGCOM_EVT_TAG_RECEIVED);     // no telecommand in it
    MsgCom(MSGCOM_EVT_STATION_CONTEXT);  // no context in it
    MsgCom(42);
    // Three events went in and two are counted: both telecommand types count even without content,
    // user type 42 does not.
    EXPECT_EQ(Counter(52), 2);
    EXPECT_EQ(proxy.getStatus(), 0);
    // Still the five events from before, so neither the authentication nor the telecommand events
    // posted anything.
    EXPECT_EQ(Events(5).size(), 5u);

    // The saved counters are there for the next run.
    m_counters.reset();
    // The first counter object is gone by now, so the values read here can only come from what it
    // saved.
    CMaintenanceCounter again(MAINTENANCE_COUNTER_COMP);
    ASSERT_EQ(again.Start(), 0);
    std::int32_t value = 0;
    EXPECT_EQ(again.GetValue(41, value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(again.GetValue(52, value), 0);
    EXPECT_EQ(value, 2);
    // The map still points at the freed counters; without this the proxy could be handed a
    // dangling pointer while the test is torn down.
    m_mode.components.erase(MAINTENANCE_COUNTER_COMP);
}

// The message component's events of each link-up, in the order it posts them.
TEST_F(CentralProxyTest, AFailedLinkUpLeavesTheLinkLostAndALinkUpCountsOneConnection) {
    CCentralProxyKIV& proxy = StartProxy();
    Events(1);
    m_root.WriteFile("Exchange/Upload/waiting.dat", "data");
    // A refused link-up arrives as two events, the connection error first and then an
    // authentication carrying 0. The second must not be taken for a success, nor counted as
    // another failure.
    const auto failedRegistration = [&] {
        MsgCom(MSGCOM_EVT_CONNECTION_ERROR, 4);
        MsgCom(MSGCOM_EVT_AUTHENTICATION, 0);
    };

    // Refused at any step: lost, nothing but the failure counters moves, nothing is sent.
    failedRegistration();
    EXPECT_EQ(proxy.getStatus(), 39);
    // There was no connection, so connection times, durations and the connection count all stay at
    // 0.
    for (int counter : {42, 43, 44, 45, 47}) EXPECT_EQ(Counter(counter), 0) << counter;
    EXPECT_EQ(Counter(41), 1);
    EXPECT_EQ(Counter(48), 1);
    EXPECT_TRUE(m_fileCom.Requests().empty());
    EXPECT_FALSE(Has(m_events.Of(STATUS_EVENT), STATUS_EVENT, CENTRAL_EVT_STATUS, 0));
    // The stock request is answered at once, as while lost.
    EXPECT_EQ(proxy.StockRequest(3), 0);
    EXPECT_FALSE(proxy.IsCentralRequestPending());
    // The time between two failures is not connected time.
    platform::ShiftBy(std::chrono::seconds(100));
    failedRegistration();
    // Counter 44 stays at 0 although 100 seconds passed, because the link was down throughout.
    // Only the failure count moves, from 1 to 2.
    EXPECT_EQ(Counter(44), 0);
    EXPECT_EQ(Counter(48), 2);

    // A link-up: authentication then connected, one connection.
    MsgCom(MSGCOM_EVT_AUTHENTICATION, 1);
    MsgCom(MSGCOM_EVT_CONNECTED, 1);
    EXPECT_EQ(proxy.getStatus(), 0);
    // Authentication and connected both mark the link up. Counting each of them would give 2 here.
    EXPECT_EQ(Counter(47), 1);
    const auto requests = m_fileCom.Requests();
    // The file was put into the upload folder while the link was down, and no request existed
    // until now; the link-up itself has to trigger the sending.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
        return request.first.find("waiting.dat") != std::string::npos;
    })) << "the waiting file leaves at the link-up";
    // Warm authentications while up count no connection and keep the connection's time.
    platform::ShiftBy(std::chrono::seconds(50));
    // These come 50 seconds into the connection and another 50 follow before the loss. If they
    // restarted the connection time, counter 44 would end near 50 instead of the 100 to 102
    // checked below.
    MsgCom(MSGCOM_EVT_WARM_AUTHENTICATION, 1);
    MsgCom(MSGCOM_EVT_WARM_AUTHENTICATION, 1);
    EXPECT_EQ(Counter(47), 1);
    // A failed warm authentication: its connection error books the loss, the link stays lost.
    platform::ShiftBy(std::chrono::seconds(50));
    failedRegistration();
    EXPECT_EQ(proxy.getStatus(), 39);
    EXPECT_GE(Counter(44), 100);
    EXPECT_LE(Counter(44), 102);
    EXPECT_EQ(Counter(47), 1);
    // Two refusals and this loss make three; each pair of error and failed authentication counted
    // once.
    EXPECT_EQ(Counter(48), 3);
}

TEST_F(CentralProxyTest, OtherSourcesAndUnsupportedEventsAreAnsweredWithTheirCodes) {
    CCentralProxyKIV& proxy = StartProxy();
    // A source the proxy does not handle gives 3. A known source with a user type it does not
    // support gives a different code, 81 for the file component below.
    CKIVEvent other(PARAM_COMP, STATUS_EVENT);
    EXPECT_EQ(proxy.OnEvent(other), 3);
    CKIVEvent logEvent(LOG_COMP, STATUS_EVENT);
    logEvent.SetUserType(LOG_EVT_STATUS);
    EXPECT_EQ(proxy.OnEvent(logEvent), 0) << "only traced";
    CKIVEvent fileEvent(COM_FILE_COMP, RETURN_EVENT);
    fileEvent.SetUserType(7);
    EXPECT_EQ(proxy.OnEvent(fileEvent), 81);
    EXPECT_EQ(proxy.GetLastShiftNumber(0), 6);
    EXPECT_EQ(proxy.Reserved(), 0);
    EXPECT_EQ(proxy.OpenCom(), 0);
    // Called with an argument, getStatus answers 0 although the link is still down, where the call
    // without one gives 39 after a start.
    EXPECT_EQ(proxy.getStatus(0), 0);
}

// One row of the daily reset check: the situation at the moment of connection, then what the
// connection must leave behind.
struct SAuditCase {
    const char* name;
    std::int64_t lastFromNow;  // 0: no reset recorded; else seconds before now
    // True puts the end of the business day an hour before the test's noon, false an hour after
    // it.
    bool afterResetTime;
    std::vector<int> criteria;
    // Whether the value LastResetARTime exists in the registry after the connection.
    bool registryWritten;
    bool alarmCleared;
};

class AuditRegisterTest : public CentralProxyTest, public ::testing::WithParamInterface<SAuditCase> {};

// With no reset recorded, a connection before the reset time only writes the registry value, and
// one after it logs criterion 2 and clears the alarm. With a recorded reset the age decides: 86000
// seconds is under a day and gives criterion 0, while exactly 86400 gives 2 even before the reset
// time.
TEST_P(AuditRegisterTest, ConnectionChecksTheDailyReset) {
    const SAuditCase& c = GetParam();
    // Noon today on the programs' clock; the business day ends an hour before or after.
    std::tm tm{};
    TimeTToTm(platform::NowSeconds(), tm);
    // Converted back from the broken-down time, so that both ends of the difference below go
    // through the same conversion and no offset slips into the shift.
    const std::time_t counted = TmToTimeT(tm);
    std::tm noon = tm;
    noon.tm_hour = 12;
    noon.tm_min = 0;
    noon.tm_sec = 0;
    // At 09:30:15 the clock moves forward by 8985 seconds, in the afternoon it moves back. At
    // noon, an hour either way stays within the same day, whatever the time the test runs.
    platform::ShiftBy(std::chrono::seconds(TmToTimeT(noon) - counted));
    const std::time_t now = platform::NowSeconds();
    m_parameters.endOfBusinessDay = static_cast<int>(now + (c.afterResetTime ? -3600 : 3600));
    m_mode.lastReset = c.lastFromNow == 0 ? 0 : static_cast<std::uint32_t>(now - c.lastFromNow);
    // Raised beforehand, so that the clearing can be seen.
    m_alarms.auditAlarm = 1;
    namespace reg = platform::registry;
    const std::string key = "SOFTWARE\\VORDANE_OZK\\VOG\\SPAWN\\";
    // The key exists before the start, so a missing value later means that it was not written, not
    // that there was nowhere to write it.
    ASSERT_TRUE(reg::CreateKey(key));

    StartProxy();
    // Drops whatever the start logged; only the criteria of the connection are compared.
    m_log.criteria.clear();
    MsgCom(MSGCOM_EVT_CONNECTED);
    std::vector<int> criteria;
    // The log records its values in groups of three and only the first of each group is checked:
    // from six values, those at 0 and 3 are taken.
    for (std::size_t i = 0; i < m_log.criteria.size(); i += 3) criteria.push_back(m_log.criteria[i]);
    EXPECT_EQ(criteria, c.criteria) << c.name;
    EXPECT_EQ(reg::GetDword(key, "LastResetARTime").has_value(), c.registryWritten) << c.name;
    EXPECT_EQ(m_alarms.auditAlarm == 0, c.alarmCleared) << c.name;
}

// The cases are named by index because their descriptions contain spaces, which test names may
// not.
INSTANTIATE_TEST_SUITE_P(Cases, AuditRegisterTest,
                         ::testing::Values(SAuditCase{"none before the reset time", 0, false, {}, true, false},
                                           SAuditCase{"none after the reset time", 0, true, {2}, false, true},
                                           SAuditCase{"last under a day", 86000, true, {0}, false, false},
                                           SAuditCase{"last a day ago", 86400, false, {2}, false, true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(CentralProxyTest, StockAndRemovalRequestsAreAnsweredByTheCentralSystemOrByTimeOut) {
    // Shortens the wait for the central system to a second, so the time-out can be reached within
    // the test. It has to be set before the proxy starts.
    m_parameters.answerSeconds = 1;
    CCentralProxyKIV& proxy = StartProxy();
    Events(1);

    // Link down: answered at once with status 20.
    EXPECT_EQ(proxy.StockRequest(3), 0);
    EXPECT_EQ(proxy.RemovalRequest(4, 5), 0);
    auto events = Events(3);
    EXPECT_TRUE(Has(events, STATUS_EVENT, CENTRAL_EVT_STOCK, 20));
    EXPECT_TRUE(Has(events, STATUS_EVENT, CENTRAL_EVT_REMOVAL, 20));
    EXPECT_FALSE(proxy.IsCentralRequestPending());

    // Link up: the answer waits for the central system, and its time-out comes on this thread.
    MsgCom(MSGCOM_EVT_CONNECTED);
    // The number of status events so far. Five events less the two alarms (raised at the start,
    // cleared at the connection) leave three: the stock answer, the removal answer and the
    // connected status.
    const std::size_t before = Events(5).size() - m_events.Of(ALARM_EVENT).size();
    EXPECT_EQ(proxy.StockRequest(3), 0);
    EXPECT_TRUE(proxy.IsCentralRequestPending());
    // Nothing new yet: unlike with the link down, the request has not been answered by the call
    // itself.
    EXPECT_EQ(m_events.Of(STATUS_EVENT).size(), before);
    // The time-out is delivered on this thread during the wait, so the alertable wait is used and
    // not the usual polling one.
    ASSERT_TRUE(WaitAlertably(before + 1));
    EXPECT_EQ(m_events.Of(STATUS_EVENT).back().userType, CENTRAL_EVT_STOCK);
    EXPECT_EQ(m_events.Of(STATUS_EVENT).back().status, 20);
    EXPECT_TRUE(proxy.IsCentralRequestPending());  // only the answer clears it

    // The completion of a removal stops its timer.
    EXPECT_EQ(proxy.RemovalRequest(1, 2), 0);
    proxy.setCompletionResponse(CENTRAL_CMD_COREAC, 1);
    // Passes if no further status event comes, or if the last one is not a removal answer. A timer
    // left running would post that answer.
    EXPECT_FALSE(WaitAlertably(before + 2) && m_events.Of(STATUS_EVENT).back().userType == CENTRAL_EVT_REMOVAL);
}

// The link is up here on purpose: with it down the requests would be answered with 20 at once
// anyway, and the simulation setting would prove nothing.
TEST_F(CentralProxyTest, SimulatedRequestsAreAnsweredAtOnceWithoutTheCentralSystem) {
    WriteSettings("IsCentralRequestSimulated=1\n");
    CCentralProxyKIV& proxy = StartProxy();
    MsgCom(MSGCOM_EVT_CONNECTED);
    Events(3);
    // Forgets what the connection sent, so the empty list at the end shows that the two requests
    // sent nothing.
    m_msgCom.Clear();
    EXPECT_EQ(proxy.RemovalRequest(7, 8), 0);
    EXPECT_EQ(proxy.StockRequest(7), 0);
    const auto events = Events(5);
    EXPECT_TRUE(Has(events, STATUS_EVENT, CENTRAL_EVT_REMOVAL, 20));
    EXPECT_TRUE(Has(events, STATUS_EVENT, CENTRAL_EVT_STOCK, 20));
    EXPECT_FALSE(proxy.IsCentralRequestPending());
    EXPECT_TRUE(m_msgCom.Names().empty());
}

TEST_F(CentralProxyTest, ModeStatusReportsTakeTheirThirdFieldFromTheTable) {
    CCentralProxyKIV& proxy = StartProxy();
    struct SCase {
        std::int32_t value, detail, expected;
    };
    // Neither input decides alone: detail 2 becomes 6 with value 1 but 4 with value 5, and value 1
    // gives 3 or 6 depending on the detail.
    const SCase cases[] = {{3, 9, 7}, {1, 0, 3}, {1, 2, 6}, {5, 3, 1}, {5, 0, 3}, {5, 2, 4}};
    for (const SCase& c : cases) {
        auto record = std::make_unique<RStatusEvent>();
        record->value = c.value;
        // The detail travels in the field called unused, which is read all the same: it makes the
        // difference between 3 and 6 for value 1.
        record->unused = c.detail;
        m_log.statuses.clear();
        proxy.setStatusChangeEvent(3, record.get());
        ASSERT_EQ(m_log.statuses.size(), 1u);
        EXPECT_EQ(m_log.statuses[0].tagIndex, 3);
        EXPECT_EQ(m_log.statuses[0].value, c.expected) << c.value << " " << c.detail;
    }
}

TEST_F(CentralProxyTest, VersionListsCopyOnlyTheEntriesGivenAndAtMost88) {
    CCentralProxyKIV& proxy = StartProxy();
    // As long as the largest count used below, so a count of 200 describes the array truthfully
    // and the cut to 88 is the proxy's own.
    std::vector<SVersionEntry> entries(200);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = SVersionEntry{};
        entries[i].version[0] = u'7';
        entries[i].kind = u'A';
        entries[i].position = 1;
    }
    struct SCase {
        std::int32_t count;
        std::uint32_t expected;
    };
    // A negative count is taken as no entries, 2 is copied as given and 200 is cut to the 88 slots
    // of the record.
    for (const SCase c : {SCase{-1, 0}, SCase{2, 2}, SCase{200, 88}}) {
        m_log.statuses.clear();
        auto work = std::make_unique<RStatusEvent>();
        work->moduleVersions[5].kind = u'F';  // left over by the caller
        proxy.setStatusVersionChangeEvent(work.get(), entries.data(), c.count);
        ASSERT_EQ(m_log.statuses.size(), 1u);
        const RStatusEvent& stored = m_log.statuses[0];
        EXPECT_EQ(stored.tagIndex, 19);
        EXPECT_EQ(stored.moduleVersionCount, c.expected);
        // Slots past the count must be zeroed, not just skipped. With counts of -1 and 2, slot 5
        // still held the caller's 'F' and has to come back as 0.
        for (std::uint32_t i = 0; i < 88; ++i)
            EXPECT_EQ(stored.moduleVersions[i].kind, i < c.expected ? u'A' : u'\0') << c.count << " " << i;
    }
    m_msgCom.Clear();
    proxy.SendParamVersions(entries.data(), 2);
    const auto names = m_msgCom.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "VERSUS");
    EXPECT_EQ(names[1], "COMVER");  // its completion
}

// Uses a plain CCentralProxy with no started proxy behind it; the log and the message component
// are passed in with each call.
TEST_F(CentralProxyTest, ThreeQueuedLogMessagesAreSentInOrder) {
    for (std::int32_t code : {CENTRAL_CMD_UPCURD, CENTRAL_CMD_STACLO, CENTRAL_CMD_SDVERS}) {
        RCommandStatus status;
        status.kind = 1;
        status.code = code;
        status.value = 1;
        ASSERT_EQ(m_log.StoreData(status), 0);
    }
    CCentralProxy tools;
    EXPECT_EQ(tools.GetMessageAndSendIt(&m_log, &m_msgCom), 0);
    const auto sent = m_msgCom.Sent();
    // One call empties the queue: three messages stored, three sent, in the order of storing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, "COMCUR");
    EXPECT_EQ(sent[1].first, "COMCLO");
    EXPECT_EQ(sent[2].first, "COMVER");
    EXPECT_EQ(sent[0].second, (std::vector<std::uint8_t>{0, 1}));
    // The answer is 2 once the queue is empty, and 10 if there is no log to read from.
    EXPECT_EQ(tools.GetMessageAndSendIt(&m_log, &m_msgCom), 2);
    EXPECT_EQ(tools.GetMessageAndSendIt(nullptr, &m_msgCom), 10);
}

// Starts the proxy three times on the same folders, each start finding the configuration saved by
// the one before. The saved version number decides whether the folders in the settings are taken
// over.
TEST_F(CentralProxyTest, FirstStartHoldsEmptyFoldersUntilTheSettingsCarryANewerVersion) {
    {
        CCentralProxyKIV& proxy = StartProxy();
        EXPECT_EQ(proxy.getStatus(), 39);
        EXPECT_EQ(proxy.SavedConfigurationVersion(), 0u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(proxy.ContextFolder(i), u"") << i;
        EXPECT_TRUE(fs::is_directory(m_root.Path() / "Exchange/Download"));
        EXPECT_TRUE(fs::is_directory(m_root.Path() / "Exchange/STUDUpload"));
    }
    // Version 1 is newer than the saved 0, so the folders are taken over now: the upload folder
    // from this setting, the other three from their defaults.
    WriteSettings("ConfigurationFileVersion=1\nSpsExchangeUploadPath=UD1\n");
    {
        CCentralProxyKIV& proxy = StartProxy();
        EXPECT_EQ(proxy.SavedConfigurationVersion(), 1u);
        EXPECT_EQ(proxy.ContextFolder(0), u"EOD");
        EXPECT_EQ(proxy.ContextFolder(1), u"UD1");
        EXPECT_EQ(proxy.ContextFolder(2), u"LOG");
        EXPECT_EQ(proxy.ContextFolder(3), u"SOFT");
    }
    // The same version: changed folders are ignored but for the trace folder.
    WriteSettings("ConfigurationFileVersion=1\nSpsExchangeUploadPath=UD2\nSpsExchangeTracePath=LOG2\n");
    // Version 1 again is not newer, so the upload folder stays UD1 although the settings now say
    // UD2.
    CCentralProxyKIV& proxy = StartProxy();
    EXPECT_EQ(proxy.ContextFolder(1), u"UD1");
    RCentralProxyConfig config{};
    proxy.getConfig(&config);
    EXPECT_EQ(std::u16string(config.SpsExchangeUploadPath), u"UD1");
    EXPECT_EQ(std::u16string(config.SpsExchangeTracePath), u"LOG2");
    EXPECT_EQ(config.maxTimeWithoutCentralAnswer, 60000);
    EXPECT_EQ(proxy.getStatus(), 39);
}

TEST_F(CentralProxyTest, AnUnreadableContextIsReplacedByTheDefaults) {
    WriteSettings("ConfigurationFileVersion=1\n");
    StartProxy();
    // The proxy is released before its files are damaged, so it cannot write good data over them
    // afterwards.
    m_proxy.reset();
    std::size_t damaged = 0;
    // Searches the whole test folder, so every copy of the context is damaged, wherever it lies.
    // The settings file shares the name prefix and is spared by its extension.
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path()))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("CentralProxy", 0) == 0 &&
            entry.path().extension() != ".ini") {
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "garbage of another size";
            ++damaged;
        }
    // Without a damaged file the checks below would say nothing about recovery.
    ASSERT_GT(damaged, 0u);
    // Removes the version from the settings; otherwise version 1 would be taken over again and
    // hide whether the defaults were restored.
    WriteSettings("");
    CCentralProxyKIV& proxy = StartProxy();
    EXPECT_EQ(proxy.SavedConfigurationVersion(), 0u);
    EXPECT_EQ(proxy.ContextFolder(0), u"");
    EXPECT_EQ(proxy.getStatus(), 39);
}

// Level 9 is replaced by 3, while 5 is in range and kept as it is.
TEST_F(CentralProxyTest, OutOfRangeTraceLevelBecomes3) {
    WriteSettings("TraceLevel=9\n");
    EXPECT_EQ(StartProxy().GetTraceLevel(), 3);
    WriteSettings("TraceLevel=5\n");
    EXPECT_EQ(StartProxy().GetTraceLevel(), 5);
}

// Leaves out one component at a time, then the log and the parameters together. A start that
// answers 1 still has to leave a proxy that can take link events.
TEST_F(CentralProxyTest, MissingComponentsAtStartAnswer1AndStillRaiseTheLinkAlarm) {
    for (EComponentId missing : {LOG_COMP, PARAM_COMP, MAINTENANCE_COUNTER_COMP, COM_MSG_COMP}) {
        // Kept so that the entry can be put back at the end of the round; each round lacks one
        // component only.
        IComponent* kept = m_mode.components[missing];
        m_mode.components.erase(missing);
        m_proxy = std::make_unique<CCentralProxyKIV>(CENTRAL_PROXY_COMP, 1);
        // Alarms pile up over the rounds, so each one is measured against the count before its
        // start and must add exactly one.
        const std::size_t before = m_events.Of(ALARM_EVENT).size();
        EXPECT_EQ(m_proxy->Start(), 1) << missing;
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_events.Of(ALARM_EVENT).size() == before + 1; }));
        EXPECT_EQ(m_events.Of(ALARM_EVENT).back().status, 1);
        m_mode.components[missing] = kept;
    }
    // Link events handed to it all the same are taken without the missing log and parameters.
    m_mode.components.erase(LOG_COMP);
    m_mode.components.erase(PARAM_COMP);
    m_proxy = std::make_unique<CCentralProxyKIV>(CENTRAL_PROXY_COMP, 1);
    EXPECT_EQ(m_proxy->Start(), 1);
    MsgCom(MSGCOM_EVT_CONNECTED);
    EXPECT_EQ(m_proxy->getStatus(), 0);
    MsgCom(MSGCOM_EVT_CONNECTION_ERROR);
    EXPECT_EQ(m_proxy->getStatus(), 39);
    m_mode.components[LOG_COMP] = &m_log;
    m_mode.components[PARAM_COMP] = &m_parameters;
}

// Both calls return the same object, but only the first pointer owns it. The factory makes a new
// one after the owner has released the old.
TEST(CentralProxyFactory, OneFactoryMakesOneProxy) {
    testsupport::TestRoot root;
    auto factory = std::make_unique<CCentralProxyFactoryKIV>(1);
    ComponentPtr first = factory->Create(CENTRAL_PROXY_COMP);
    ComponentPtr second = factory->Create(CENTRAL_PROXY_COMP);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(first.get_deleter().owned);
    EXPECT_FALSE(second.get_deleter().owned);
    // The mode manager, the version manager and ticket processing find it by their interfaces.
    EXPECT_NE(dynamic_cast<IModeCentralProxy*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<IVersionCentralLink*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<ITpCentralProxy*>(first.get()), nullptr);
    // The pointer that does not own goes first and frees nothing; releasing the owner then
    // destroys the proxy. In the other order the second would point at a freed object for a while.
    second.reset();
    first.reset();
    ComponentPtr third = factory->Create(CENTRAL_PROXY_COMP);
    EXPECT_TRUE(third.get_deleter().owned);
}

}  // namespace

namespace {

// 0xCBF43926 is the standard CRC-32 check value for the text "123456789".
TEST_F(CentralProxyTest, FileCrcIsTheIeeeCrcOfTheFirstBytes) {
    CCentralProxyKIV& proxy = StartProxy();
    m_root.WriteFile("Exchange/check.txt", "123456789");
    m_root.WriteFile("Exchange/empty.txt", "");
    EXPECT_EQ(proxy.getFileCRC(u"..\\Exchange\\check.txt", 9), 0xCBF43926u);
    // A length beyond the end of the file is cut to what is there: asking for 1000 bytes gives the
    // CRC of the nine.
    EXPECT_EQ(proxy.getFileCRC(u"..\\Exchange\\check.txt", 1000), 0xCBF43926u);
    // Zero bytes, an empty file, a missing file and a null name all give 0, so a caller cannot
    // tell them apart by the result.
    EXPECT_EQ(proxy.getFileCRC(u"..\\Exchange\\check.txt", 0), 0u);
    EXPECT_EQ(proxy.getFileCRC(u"..\\Exchange\\empty.txt", 10), 0u);
    EXPECT_EQ(proxy.getFileCRC(u"..\\Exchange\\missing.txt", 10), 0u);
    EXPECT_EQ(proxy.getFileCRC(nullptr, 10), 0u);
}

TEST_F(CentralProxyTest, LogFileTransferDeletesOnlyAPlainNameOfTheDownloadFolder) {
    CCentralProxyKIV& proxy = StartProxy();
    m_root.WriteFile("Exchange/Download/A0121D.001", "x");
    m_root.WriteFile("Exchange/keep.txt", "x");
    EXPECT_EQ(proxy.LogFileTransfer(u"A0121D.001"), 0);
    EXPECT_FALSE(fs::exists(m_root.Path() / "Exchange/Download/A0121D.001"));
    // The first call deleted the file, so the same name now gives 6, not the 2 of a refused name.
    EXPECT_EQ(proxy.LogFileTransfer(u"A0121D.001"), 6);
    // Joined to the download folder this name would reach Exchange/keep.txt, one level up. It is
    // refused with 2, and the file's survival is checked below.
    EXPECT_EQ(proxy.LogFileTransfer(u"..\\keep.txt"), 2);
    EXPECT_EQ(proxy.LogFileTransfer(u".."), 2);
    EXPECT_EQ(proxy.LogFileTransfer(nullptr), 2);
    EXPECT_TRUE(fs::exists(m_root.Path() / "Exchange/keep.txt"));
    EXPECT_EQ(proxy.CheckFile(u"anything"), 0);
}

}  // namespace

namespace {

// A log whose queue holds messages of the lengths a test gives.
class QueueLog : public WatchedLog {
public:
    // Writes one message as a two-byte length, a six-byte tag and a body filled with 0x5A. The
    // body is 9000 bytes whatever the length says, so the destination needs room for 9008. Answers
    // 2 for an empty queue, which leaves the destination untouched, 1 if more messages follow and
    // 0 for the last one.
    int GetMessage(void* destination) override {
        if (lengths.empty()) return 2;
        auto* bytes = static_cast<std::uint8_t*>(destination);
        const std::int16_t length = lengths.front();
        lengths.erase(lengths.begin());
        std::memcpy(bytes, &length, 2);
        std::memcpy(bytes + 2, "TAGTAG", 6);
        std::memset(bytes + 8, 0x5A, 9000);
        return lengths.empty() ? 0 : 1;
    }
    // Taken from the front, one for each call; the values may be wrong on purpose.
    std::vector<std::int16_t> lengths;
};

TEST(CentralProxyTools, MessagesOfAWrongLengthAreLeftOutAndTheRestSent) {
    testsupport::TestRoot root;
    QueueLog log;
    testsupport::RecordingMsgCom msgCom;
    // The length counts the six-byte tag but not itself, so 6 is an empty body, 8 a body of two
    // bytes and 5006 the largest one accepted, 5000 bytes. Too short (3 and -1) and too long (5007
    // and 9000) are the four left out.
    log.lengths = {3, 6, 8, 5006, 5007, 9000, -1};
    CCentralProxy tools;
    // The last message in the queue is one of the wrong ones, and the call still answers 0.
    EXPECT_EQ(tools.GetMessageAndSendIt(&log, &msgCom), 0);
    const auto sent = msgCom.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].second.size(), 0u);
    EXPECT_EQ(sent[1].second, std::vector<std::uint8_t>(2, 0x5A));
    EXPECT_EQ(sent[2].second.size(), 5000u);
    EXPECT_EQ(tools.MalformedCount(), 4);
}

}  // namespace

namespace {

TEST_F(CentralProxyTest, AlarmChangesGoToTheLogOnlyWithAllTheirEntries) {
    CCentralProxyKIV& proxy = StartProxy();
    // Carries only the alarm's source and number. Without state and date the event is answered
    // with 2 and nothing reaches the log.
    CKIVEvent partial(ALARM_COMP, ALARM_EVENT);
    partial.AddUShort(ALARMMNGR_EVT_TLVTAG_ALARM_SRCID, CENTRAL_PROXY_COMP);
    partial.AddUShort(ALARMMNGR_EVT_TLVTAG_ALARM_ID, 0);
    m_log.statuses.clear();
    EXPECT_EQ(proxy.OnEvent(partial), 2);
    EXPECT_TRUE(m_log.statuses.empty());
    // Starts as a copy of the refused event, so the two entries added here are the only difference
    // between the two outcomes.
    CKIVEvent whole = partial;
    whole.AddLong(ALARMMNGR_EVT_TLVTAG_ALARM_STATE, 1);
    whole.AddLong(ALARMMNGR_EVT_TLVTAG_ALARM_DATE, 1000);
    proxy.OnEvent(whole);
    ASSERT_EQ(m_log.statuses.size(), 1u);  // the log turns it into its tag's status
}

}  // namespace
