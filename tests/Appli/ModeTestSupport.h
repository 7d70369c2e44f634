/*
 * Runs a CMode singleton against recording fakes, for tests that derive from ModeFixture. Create
 * fills a CFactoryDirectory with factories and builds the manager, RunLoop puts its MainLoop on a
 * thread, and Handle queues an event and waits until the loop has passed it. The test components,
 * the fake alarms and the front reader write into one shared CallLog, from which a test reads what
 * happened and in which order. The loop must be joined before the instance is deleted, and both
 * must be done before the fixture's members go, because the manager works with pointers to them.
 */
#pragma once
// A mode manager over test components with its main loop on a thread, and
// recording neighbours that outlive the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Appli/CFactoryDirectory.h"
#include "Appli/CMode.h"
#include "Appli/IModeNeighbours.h"
#include "KivBase/CDispatcherFactory.h"
#include "KivBase/CThreadedComponent.h"
#include "Services/Inta/TirovandRecords.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/TestRoot.h"

namespace modetest {

// What the fakes were asked, in order; any thread.
class CallLog {
public:
    void Add(const std::string& what) {
        std::lock_guard guard(m_lock);
        m_entries.push_back(what);
    }
    void Add(const std::string& what, long long value) { Add(what + " " + std::to_string(value)); }
    // Returns a copy taken under the lock, so callers can walk the entries while other threads go
    // on adding.
    std::vector<std::string> Entries() const {
        std::lock_guard guard(m_lock);
        return m_entries;
    }
    int Count(const std::string& what) const {
        // Compares whole entries: "start 5" counts for "start 5" but not for "start". Use Starting
        // or Ids to search by the leading word.
        const auto entries = Entries();
        return static_cast<int>(std::count(entries.begin(), entries.end(), what));
    }
    // The entries that begin with any of the prefixes, in order.
    std::vector<std::string> Matching(std::initializer_list<std::string> prefixes) const {
        std::vector<std::string> found;
        // An entry that fits several prefixes is still taken once. The copy from Entries lives
        // until the loop ends, so the log is not locked during the search.
        for (const std::string& entry : Entries())
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const std::string& prefix) { return entry.rfind(prefix, 0) == 0; }))
                found.push_back(entry);
        return found;
    }
    std::vector<std::string> Starting(const std::string& prefix) const { return Matching({prefix}); }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_entries.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

// Ids of the entries "<what> <id>".
inline std::vector<int> Ids(const CallLog& log, const std::string& what) {
    std::vector<int> ids;
    // The added space keeps "start" from matching "started 5". For "stop 12", size + 1 is 5, so
    // substr(5) gives "12". stoi stops at the first character that is no digit, so "alarm 7/2=1"
    // yields 7, and it throws when no number follows at all.
    for (const std::string& entry : log.Starting(what + " ")) ids.push_back(std::stoi(entry.substr(what.size() + 1)));
    return ids;
}

// A threaded component whose activation can be held back and whose life
// answers can be switched off.
class TestComponent : public CThreadedComponent {
public:
    TestComponent(int id, CallLog& journal) : CThreadedComponent(id), m_journal(journal) {}
    ~TestComponent() override {
        // The qualified call stops the base without writing a "stop" entry, so the journal shows
        // only stops asked for from outside. It runs before the gate members are destroyed,
        // because Activate may wait on them.
        CThreadedComponent::Stop();
        m_journal.Add("destroyed", m_id);
    }

    int Start() override {
        // Written before the base starts, so "start" precedes whatever the base class causes by
        // starting.
        m_journal.Add("start", m_id);
        return CThreadedComponent::Start();
    }
    int Stop() override {
        m_journal.Add("stop", m_id);
        return CThreadedComponent::Stop();
    }
    int OnEvent(const CKIVEvent& event) override {
        // A silenced component swallows life events here, before the base class can answer them.
        // Other event types still go through.
        if (event.GetType() == LIFE_EVENT && m_silent.load()) return 0;
        return CThreadedComponent::OnEvent(event);
    }
    int ReloadConfig() override {
        m_journal.Add("reload", m_id);
        return 0;
    }
    int Activate() override {
        std::unique_lock lock(m_gateLock);
        // The predicate is tested before sleeping, so an open gate lets Activate return at once. A
        // closed one blocks the calling thread until Release.
        m_gateOpen.wait(lock, [this] { return m_open; });
        return 0;
    }
    // Has to come before Activate looks at the gate; TestFactory calls it before the component is
    // handed out.
    void Hold() { m_open = false; }
    void Release() {
        {
            // Changing the flag under the lock closes the gap between a waiter's test of m_open
            // and its sleep, where the notification would otherwise be lost.
            std::lock_guard guard(m_gateLock);
            m_open = true;
        }
        m_gateOpen.notify_all();
    }
    void Silence() { m_silent.store(true); }

private:
    CallLog& m_journal;
    // Atomic because the test may silence the component while another thread is delivering events
    // to it.
    std::atomic<bool> m_silent{false};
    std::mutex m_gateLock;
    std::condition_variable_any m_gateOpen;
    bool m_open = true;
};

// Makes a TestComponent for every identifier asked of it, and keeps it for
// the test (handed out shared), or hands it over to the mode manager.
class TestFactory : public IComponentFactory {
public:
    explicit TestFactory(CallLog& journal) : m_journal(journal) {}
    ComponentPtr Create(std::int32_t id) override {
        auto component = std::make_unique<TestComponent>(id, m_journal);
        // An identifier stays in m_held after use, so a component created again under it is held
        // as well.
        if (m_held.count(id)) component->Hold();
        if (m_handOver) return OwnedComponent(std::move(component));
        auto& slot = m_components[id];
        // A second Create for the same identifier destroys the earlier component, which writes
        // "destroyed <id>" to the journal and leaves pointers from an earlier Get dangling.
        slot = std::move(component);
        return SharedComponent(*slot);
    }
    // Null for a component handed over.
    TestComponent* Get(int id) { return m_components.count(id) ? m_components[id].get() : nullptr; }
    void HoldOnCreate(int id) { m_held.insert(id); }
    void HandOverOwnership() { m_handOver = true; }

private:
    CallLog& m_journal;
    bool m_handOver = false;
    std::map<int, std::unique_ptr<TestComponent>> m_components;
    std::set<int> m_held;
};

// Alarm states by (component, alarm); a signalled alarm takes its value.
class FakeAlarms : public testsupport::NullAlarmComponent {
public:
    explicit FakeAlarms(CallLog& log) : m_log(log) {}
    // Reports its start as a threaded alarm manager would.
    int Start() override {
        // The fake has no thread of its own, so the event is queued from the caller's thread while
        // Start is still running. The CMode instance must exist by then.
        CMode::GetInstance().OnEvent(CKIVEvent(ALARM_COMP, START_EVENT));
        return 0;
    }
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        std::lock_guard guard(m_lock);
        // An alarm that was never set reads as 0, since operator[] inserts a zero value for an
        // unknown key.
        record.value = m_states[{component, alarm}];
        return 0;
    }
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        // Set takes and releases m_lock itself. Holding it here as well would deadlock, because
        // std::mutex is not recursive.
        Set(component, alarm, value);
        m_log.Add("alarm " + std::to_string(component) + "/" + std::to_string(alarm) + "=" + std::to_string(value));
        return 0;
    }
    // Changes a state without a journal entry, so a test can prepare alarms and later find only
    // those the code under test signalled.
    void Set(int component, int alarm, std::int32_t value) {
        std::lock_guard guard(m_lock);
        m_states[{component, alarm}] = value;
    }
    std::int32_t Get(int component, int alarm) {
        std::lock_guard guard(m_lock);
        return m_states[{component, alarm}];
    }

private:
    CallLog& m_log;
    std::mutex m_lock;
    // Keyed by int, so the 16-bit numbers of the alarm interface and the plain ints of Set and Get
    // meet in the same entry.
    std::map<std::pair<int, int>, std::int32_t> m_states;
};

// Hands out one given component for every identifier.
class OneComponentFactory : public IComponentFactory {
public:
    explicit OneComponentFactory(IComponent& component) : m_component(component) {}
    // The component is handed out shared, so it must outlive whoever asked for it, and repeated
    // calls give the same object.
    ComponentPtr Create(std::int32_t) override { return SharedComponent(m_component); }

private:
    IComponent& m_component;
};

// An application whose mode announcements can be held back, as when its own
// lock is busy; records the modes announced.
class GatedApplication : public IModeApplication {
public:
    void SetNewMode(EMode mode) override {
        std::unique_lock lock(m_lock);
        // Recorded before the wait, so Modes already shows the announcement while the announcing
        // thread is still blocked. The wait gives up m_lock, which lets Modes, Open and Close in
        // meanwhile.
        m_modes.push_back(mode);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void StartLogIn() override {}
    void StartAutoDumping() override {}
    void SetLoginStarted(bool) override {}
    bool IsLoginStarted() override { return false; }
    bool IsRebootRequested() override { return false; }
    bool IsDebugStopRequested() override { return debugStop.load(); }
    bool IsTransactionInProgress() override { return false; }

    std::atomic<bool> debugStop{false};

    // From here on a thread that announces a mode stays blocked in SetNewMode, so Open must be
    // called before that thread can be joined.
    void Close() {
        std::lock_guard guard(m_lock);
        m_open = false;
    }
    void Open() {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    std::vector<EMode> Modes() {
        std::lock_guard guard(m_lock);
        return m_modes;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    std::vector<EMode> m_modes;
};

// Records the sign-on and check-out requests of the business day.
class RecordingFrontReader : public IModeFrontReader {
public:
    explicit RecordingFrontReader(CallLog& log) : m_log(log) {}
    int TirovandSignOn(STirovandSignOnRequest& request, STirovandReply&) override {
        m_log.Add("reader " + request.messageType + "/" + std::to_string(request.processingCode) + "/" +
                  request.traceNumber);
        return result.load();
    }
    int TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply&) override {
        m_log.Add("reader " + request.messageType + "/" + std::to_string(request.processingCode));
        return result.load();
    }
    std::atomic<int> result{IModeFrontReader::kOk};  // the reply stays untouched either way

private:
    CallLog& m_log;
};

// Parameters of the business day, the standalone days, the time table and the stations.
class FakeParameters : public IModeParameters {
public:
    int DoesFieldExist(int field, int, int) override {
        std::lock_guard guard(m_lock);
        // Only two field numbers are known, and each gives 1 only while its flag is set. Other
        // fields give 0.
        return (field == 97 && hasDays) || (field == 83 && hasTimeTable) ? 1 : 0;
    }
    std::uint8_t GetNbDaysMax() override { return days; }
    std::uint32_t GetStartBusinessDay() override { return start.load(); }
    std::uint32_t GetEndBusinessDay() override { return end.load(); }
    std::uint16_t GetTimeTableCount() override {
        std::lock_guard guard(m_lock);
        return static_cast<std::uint16_t>(timeTable.size());
    }
    std::uint32_t GetTimeTableStartTime(int index) override {
        std::lock_guard guard(m_lock);
        // at() throws for an index outside the table, so a wrong index shows up instead of reading
        // stray memory.
        return timeTable.at(index);
    }
    std::uint8_t GetTimeTableOperationMode(int) override { return 1; }
    int GetProduct(int dictionary, DictionaryMap& out) override {
        std::lock_guard guard(m_lock);
        out.clear();
        // Only dictionary 0 holds the stations. Another number gives an empty map, still with
        // result 0.
        if (dictionary == 0)
            for (const int station : stations) out[station][1] = u"station";
        return 0;
    }

    std::atomic<std::uint32_t> start{0};
    std::atomic<std::uint32_t> end{0};
    std::atomic<std::uint8_t> days{2};
    bool hasDays = true;
    bool hasTimeTable = false;
    // Tests reach this container and the stations without the private lock, so fill them before
    // the main loop runs.
    std::vector<std::uint32_t> timeTable;
    std::set<int> stations;

private:
    std::mutex m_lock;
};

// Owns the loop thread and the fakes around one CMode instance. The usual order is settings such
// as m_givenFactories, then Create, RunLoop and Handle; TearDown ends whatever is still running.
class ModeFixture : public ::testing::Test {
protected:
    void TearDown() override {
        // Not joinable when RunLoop was never called or WaitLoopEnd has already joined. Otherwise
        // the posted shutdown makes MainLoop return, and the join keeps the instance alive until
        // the thread has left it.
        if (m_loop.joinable()) {
            CMode::GetInstance().PostShutdown(SHUTDOWN_NONE);
            m_loop.join();
        }
        CMode::DeleteInstance();
    }

    // A mode manager over test components of the keys given; "CAlarmMngr"
    // with `fakeAlarms` gives the recording alarm manager.
    CMode& Create(const std::vector<std::string>& keys,
                  std::chrono::milliseconds prepareDelay = std::chrono::seconds(30), bool fakeAlarms = false) {
        CMode::SOptions options;
        // The keys are captured by value, so the callback does not depend on the caller's vector
        // if it runs after Create has returned.
        options.registerFactories = [this, keys, fakeAlarms](CFactoryDirectory& directory) {
            directory.Register("CDispatcher", std::make_unique<CDispatcherFactory>());
            for (const std::string& key : keys) {
                // A given factory wins over the fake alarms, and those win over the test factory.
                // With "CAlarmMngr" in m_givenFactories, fakeAlarms therefore has no effect. The
                // dispatcher is real whatever the keys are.
                if (const auto given = m_givenFactories.find(key); given != m_givenFactories.end())
                    directory.RegisterShared(key, given->second);
                else if (fakeAlarms && key == "CAlarmMngr")
                    directory.RegisterShared(key, &m_alarmFactory);
                else
                    directory.RegisterShared(key, &m_factory);
            }
        };
        options.prepareForShutdownDelay = prepareDelay;
        options.firmwareRetryPause = m_firmwareRetryPause;
        options.eventHandled = [this](const CKIVEvent& event) {
            if (event.GetType() == START_EVENT) m_journal.Add("reported", event.GetSource());
            if (event.GetType() == TIMER_EVENT) ++m_timerEvents;
            if (event.GetType() == LIFE_EVENT) ++m_lifeAnswers;
            // Only source and user type are compared, so a TimerEvent with kMarker as its id would
            // count as a marker too.
            if (event.GetSource() == SELF_COMP && event.GetUserType() == kMarker) ++m_markers;
        };
        return CMode::CreateInstance(std::move(options));
    }
    void RunLoop() {
        m_loop = std::thread([this] {
            CMode::GetInstance().MainLoop();
            m_loopEnded.store(true);
        });
    }
    bool WaitLoopEnd() {
        const bool ended = testsupport::WaitFor([this] { return m_loopEnded.load(); });
        // Joined only after the loop reported its end, so a hanging loop gives false instead of
        // blocking here. The thread then stays joinable for TearDown.
        if (ended) m_loop.join();
        return ended;
    }
    // Queues the event and waits until the main loop has handled it.
    bool Handle(const CKIVEvent& event) {
        // Read before queueing, so a marker handled very quickly is not missed: with 2 before, the
        // wait ends at 3. The marker is queued behind the event, so its handling shows that the
        // event's turn is over. Without a running loop the wait times out and gives false.
        const int before = m_markers.load();
        CMode& mode = CMode::GetInstance();
        mode.OnEvent(event);
        CKIVEvent marker(SELF_COMP, AUTO_EVENT);
        marker.SetUserType(kMarker);
        mode.OnEvent(marker);
        return testsupport::WaitFor([&] { return m_markers.load() > before; });
    }
    std::string PowerRequests() const { return m_root.ReadFile("Registry/power-requests.log"); }

    static constexpr std::int16_t kMarker = 0x7E7E;

    testsupport::TestRoot m_root;
    // The pause between the tries of the dispenser's firmware version, set before Create.
    std::chrono::milliseconds m_firmwareRetryPause{1};
    // Factories that take the place of the test factory for their keys.
    std::map<std::string, IComponentFactory*> m_givenFactories;
    // Declared before the fakes that refer to it and so destroyed after them. The components kept
    // by m_factory still write "destroyed" into it as they go.
    CallLog m_journal;
    TestFactory m_factory{m_journal};
    FakeAlarms m_alarms{m_journal};
    OneComponentFactory m_alarmFactory{m_alarms};
    GatedApplication m_application;
    RecordingFrontReader m_reader{m_journal};
    FakeParameters m_parameters;
    std::thread m_loop;
    std::atomic<bool> m_loopEnded{false};
    std::atomic<int> m_timerEvents{0};
    std::atomic<int> m_lifeAnswers{0};
    std::atomic<int> m_markers{0};
};

// Contains "CAlarmMngr", so Create with these keys can use the fake alarm manager.
inline const std::vector<std::string> kKeys = {"CAlarmMngr", "CMaintenanceCounter", "CLog",
                                               "CFileCom",   "CApplication",        "CVersion"};

// Builds an event as if from the application, with the value as a long in field 0.
inline CKIVEvent SessionEvent(std::int16_t userType, std::int32_t value) {
    CKIVEvent event(APPLICATION_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.AddLong(0, value);
    return event;
}

// The alarm number appears twice, as the user type and in field 1. Field 0 names the alarm
// component itself as the one concerned, and field 2 carries the value.
inline CKIVEvent SyntheticAlarm(std::int16_t alarm, std::uint32_t value) {
    CKIVEvent event(ALARM_COMP, ALARM_EVENT);
    event.SetUserType(alarm);
    event.AddShort(0, ALARM_COMP);
    event.AddShort(1, alarm);
    event.AddULong(2, value);
    return event;
}

// The timer id travels as the user type, with the mode manager itself as the source.
inline CKIVEvent TimerEvent(std::int16_t id) {
    CKIVEvent event(SELF_COMP, TIMER_EVENT);
    event.SetUserType(id);
    return event;
}

}  // namespace modetest
