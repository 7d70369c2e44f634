/*
 * Builds a fixture that runs a real proxy, log, counter component and dispatcher among recording
 * fakes. Components find one another through the directory in m_mode, which holds plain pointers
 * to the fixture's members. A test puts input into the proxy through OnEvent on its own thread;
 * what the proxy posts comes back through the dispatcher into two recorders, while outgoing
 * messages, stored statuses and file requests stay in the fakes. StartProxy has to run before
 * anything that uses m_proxy, and the recorders are polled because delivery is not immediate.
 */
#pragma once
// The central proxy's test bed: the log, the counters, the parameters, a
// recording message communication, the alarm manager and the mode manager's
// directory, with the dispatcher running and the proxy's events recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Central_Proxy/CCentralProxyKIV.h"
#include "Data/CLog.h"
#include "Data/CMaintenanceCounter.h"
#include "Data/SupervisionTagReader.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "MsgCom/MsgComTypes.h"
#include "Peripherals/IFileTransfer.h"
#include "platform/Clock.h"
#include "platform/CompletionRoutine.h"
#include "platform/Utf16.h"
#include "tests/Data/LogTestSupport.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/RecordingMsgCom.h"
#include "tests/support/TestRoot.h"

namespace proxytest {

using testsupport::SRecordedEvent;

// The log component, with what the proxy stored in it kept aside.
class WatchedLog : public CLog {
public:
    explicit WatchedLog(std::shared_ptr<const SupervisionTagReader> tags = nullptr) : CLog(LOG_COMP, std::move(tags)) {}
    // Notes the event first and then lets the real log store it, so the log behaves as usual. The
    // using-declaration after it keeps the base's other StoreData overloads callable, as an
    // override hides them.
    int StoreData(const RStatusEvent& event) override {
        {
            // The inner block ends the lock before the base call, so the mutex is not held while
            // the log works and a nested call into this class cannot deadlock on it.
            std::lock_guard guard(m_watch);
            statuses.push_back(event);
        }
        return CLog::StoreData(event);
    }
    using CLog::StoreData;
    // Keeps only the criterion of the request; the log still gets the whole request and its result
    // is passed back.
    int GetLogFile(SLogFileRequest request) override {
        {
            std::lock_guard guard(m_watch);
            criteria.push_back(request.criterion);
        }
        return CLog::GetLogFile(request);
    }
    // Only the value is kept, not the command it belongs to.
    void SetLogCommandSend(int command, std::int32_t value) override {
        {
            std::lock_guard guard(m_watch);
            logCommands.push_back(value);
        }
        CLog::SetLogCommandSend(command, value);
    }
    // Returns a copy made under the lock, which a test can walk through while the log goes on
    // storing.
    std::vector<RStatusEvent> Statuses() {
        std::lock_guard guard(m_watch);
        return statuses;
    }
    std::vector<RStatusEvent> statuses;
    std::vector<int> criteria;
    std::vector<int> logCommands;

private:
    std::mutex m_watch;
};

// Parameters that a test sets through plain fields. A proxy that is already running is told of a
// new value with ReloadConfig, as the stock time-out test does after setting answerSeconds to 1.
class Parameters : public testsupport::FakeParameters {
public:
    int Get_EWS_TimeWithoutSCAnswer(int) override { return answerSeconds; }
    int Get_OWG_EndBusinessDay(int) override { return endOfBusinessDay; }
    int InsertCardList(const char16_t* path) override {
        std::lock_guard guard(m_lists);
        // A null path is kept as an empty string, so the call still counts as one entry.
        cardLists.push_back(path ? platform::ToUtf8(path) : "");
        return 0;
    }
    std::vector<std::string> CardLists() {
        std::lock_guard guard(m_lists);
        return cardLists;
    }
    std::vector<std::string> cardLists;
    int answerSeconds = 60;
    int endOfBusinessDay = 0;

private:
    std::mutex m_lists;
};

// Remembers one alarm only, number 15 of MODEMNGR_COMP. Any other alarm reads as 0 and signalling
// it changes nothing, yet both calls return 0.
class Alarms : public testsupport::NullAlarmComponent {
public:
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        record.value = component == MODEMNGR_COMP && alarm == 15 ? auditAlarm : 0;
        return 0;
    }
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        if (component == MODEMNGR_COMP && alarm == 15) auditAlarm = value;
        return 0;
    }
    std::int16_t auditAlarm = 0;
};

class ModeAccess : public testsupport::FakeModeAccess {
public:
    std::uint32_t GetLastResetARTime() override { return lastReset; }
    std::uint32_t lastReset = 0;
};

// Keeps whole copies of the events it is handed.
class FullEventRecorder : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard guard(m_lock);
        m_events.push_back(event);
        return 0;
    }
    // Hands out a copy, so events that arrive later do not disturb a test that is going through
    // the list. The mutex is mutable because this method is const.
    std::vector<CKIVEvent> Events() const {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<CKIVEvent> m_events;
};

class NullComponent : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
};

// A file transfer that keeps the requests it takes and never answers.
class SilentFileTransfer : public NullComponent, public IFileTransfer {
public:
    // Put, Get and Dir share one list. The first string of a pair is the source: the local path
    // for Put, the remote path for Get. Dir leaves the second string empty.
    int Put(const std::string& local, const std::string& remote) override { return Keep(local, remote); }
    int Get(const std::string& remote, const std::string& local) override { return Keep(remote, local); }
    int Dir(const std::string& path) override { return Keep(path, {}); }
    std::vector<std::pair<std::string, std::string>> Requests() const {
        std::lock_guard guard(m_mutex);
        return m_requests;
    }

private:
    // The 0 tells the caller that the request was taken; no completion event follows, so a
    // transfer stays open for as long as the test runs.
    int Keep(const std::string& first, const std::string& second) {
        std::lock_guard guard(m_mutex);
        m_requests.emplace_back(first, second);
        return 0;
    }
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_requests;
};

// The message communication's event of a telecommand written by the central system.
inline CKIVEvent TelecommandEvent(const std::string& name, const std::vector<std::uint8_t>& value) {
    auto message = std::make_unique<RMsgComMessage>();
    // The whole structure goes into the event as raw bytes, so every byte is set. The zeros also
    // end a name shorter than the field.
    std::memset(message.get(), 0, sizeof(RMsgComMessage));
    // At most 7 bytes of the name are copied; a longer name is cut.
    std::memcpy(message->name, name.data(), std::min<std::size_t>(name.size(), 7));
    // The length counts six bytes for the name plus the value, whatever the name's real length: a
    // four-byte value gives 10. The value has to fit the message's value field.
    message->length = static_cast<std::int32_t>(6 + value.size());
    if (!value.empty()) std::memcpy(message->value, value.data(), value.size());
    CKIVEvent event(COM_MSG_COMP, STATUS_EVENT);
    event.SetUserType(MSGCOM_EVT_TAG_RECEIVED);
    event.AddData(msgcomtag::kMessage, message.get(), sizeof(RMsgComMessage));
    return event;
}

class CentralProxyTest : public ::testing::Test {
protected:
    // The order matters: the settings are on disk, the directory is filled and the host is set
    // before the log is activated. The dispatcher runs and both recorders are subscribed before
    // any test can start the proxy, so its first events are caught.
    CentralProxyTest() {
        // The current files close on the central system's request.
        logtest::WriteLogSettings(m_root,
                                  "UD  Log File Creation Rule=5\nAR  Log File Creation Rule=5\n"
                                  "Evt Log File Creation Rule=5\n");
        m_mode.components = {
            {LOG_COMP, &m_log},        {PARAM_COMP, &m_parameters}, {MAINTENANCE_COUNTER_COMP, m_counters.get()},
            {COM_MSG_COMP, &m_msgCom}, {COM_FILE_COMP, &m_fileCom}, {ALARM_COMP, &m_alarms}};
        m_log.SetHost(&m_host);
        EXPECT_EQ(m_counters->Start(), 0);
        EXPECT_EQ(m_log.Activate(), 0);
        CDispatcher::GetInstance().Start();
        CDispatcher::GetInstance().Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT, &m_events);
        CDispatcher::GetInstance().Subscribe(CENTRAL_PROXY_COMP, ALARM_EVENT, &m_events);
        // The two recorders differ in what they see: m_events gets status and alarm events, m_full
        // gets status and automatic ones.
        CDispatcher::GetInstance().Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT, &m_full);
        CDispatcher::GetInstance().Subscribe(CENTRAL_PROXY_COMP, AUTO_EVENT, &m_full);
    }
    ~CentralProxyTest() override {
        // The proxy goes first, while the dispatcher and the components it uses still exist. The
        // dispatcher stops before the recorders it delivers to are destroyed with the other
        // members.
        m_proxy.reset();
        CDispatcher::GetInstance().Stop();
        // The clock is shared by the whole process, so a shift made in one test would otherwise
        // carry over to the next.
        platform::ResetClockOffsets();
    }

    // The section header is added here; keys holds just the lines under it.
    void WriteSettings(const std::string& keys) {
        m_root.WriteFile("Data/Parameters/CentralProxy.ini", "[Central_Proxy_Cnf]\n" + keys);
    }
    // A second call replaces the proxy, and references to the earlier one become invalid.
    CCentralProxyKIV& StartProxy() {
        m_proxy = std::make_unique<CCentralProxyKIV>(CENTRAL_PROXY_COMP, 1, m_supervisionTags);
        EXPECT_EQ(m_proxy->Start(), 0);
        return *m_proxy;
    }
    // Calls the proxy directly and not through the dispatcher, so its handling is over when this
    // returns. Events it posts may still be on their way.
    void MsgCom(std::int16_t userType, std::int16_t status = 0) {
        CKIVEvent event(COM_MSG_COMP, STATUS_EVENT);
        event.SetUserType(userType);
        event.SetStatus(status);
        m_proxy->OnEvent(event);
    }
    std::int32_t Counter(int index) {
        // Starts at -1, so a failed read does not look like a counter at zero.
        std::int32_t value = -1;
        EXPECT_EQ(m_counters->GetValue(index, value), 0);
        return value;
    }
    // The proxy's events, once `count` of them arrived.
    std::vector<SRecordedEvent> Events(std::size_t count) {
        // Status events come first and alarms after them, so the order between the two kinds is
        // lost. When the wait times out, the shorter list is returned and the caller has to check
        // its size.
        std::vector<SRecordedEvent> events;
        testsupport::WaitFor([&] {
            events = m_events.Of(STATUS_EVENT);
            const auto alarms = m_events.Of(ALARM_EVENT);
            events.insert(events.end(), alarms.begin(), alarms.end());
            return events.size() >= count;
        });
        return events;
    }
    // Runs the timer routines armed on this thread until `count` events came.
    bool WaitAlertably(std::size_t count) {
        return testsupport::WaitFor([&] {
            platform::SleepAlertable(std::chrono::milliseconds(20));
            // Counts every status event recorded so far, not just those that came during this
            // wait.
            return m_events.Of(STATUS_EVENT).size() >= count;
        });
    }

    // Declared first, so it is created before and destroyed after the components that use its
    // files.
    testsupport::TestRoot m_root;
    logtest::FakeHost m_host;
    // The log's and the proxy's supervision-tag dictionary.
    std::shared_ptr<SupervisionTagReader> m_supervisionTags = std::make_shared<SupervisionTagReader>();
    // Needs the dictionary declared just before it, as members are initialised in order of
    // declaration.
    WatchedLog m_log{m_supervisionTags};
    std::unique_ptr<CMaintenanceCounter> m_counters = std::make_unique<CMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
    Parameters m_parameters;
    testsupport::RecordingMsgCom m_msgCom;
    SilentFileTransfer m_fileCom;
    Alarms m_alarms;
    ModeAccess m_mode;
    testsupport::EventRecorder m_events;
    FullEventRecorder m_full;
    std::unique_ptr<CCentralProxyKIV> m_proxy;
};

}  // namespace proxytest
