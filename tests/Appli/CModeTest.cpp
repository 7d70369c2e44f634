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
#include "KivBase/CDispatcherFactory.h"
#include "KivBase/CThreadedComponent.h"
#include "tests/support/TestRoot.h"

namespace {

// What the test components did, in order.
class Journal {
public:
    void Add(const std::string& what, int id) {
        std::lock_guard guard(m_lock);
        m_entries.push_back(what + " " + std::to_string(id));
    }
    std::vector<std::string> Entries() const {
        std::lock_guard guard(m_lock);
        return m_entries;
    }
    std::vector<int> Ids(const std::string& what) const {
        std::vector<int> ids;
        for (const std::string& entry : Entries())
            if (entry.rfind(what + " ", 0) == 0) ids.push_back(std::stoi(entry.substr(what.size() + 1)));
        return ids;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

// A threaded component whose activation can be held back and whose life
// answers can be switched off.
class TestComponent : public CThreadedComponent {
public:
    TestComponent(int id, Journal& journal) : CThreadedComponent(id), m_journal(journal) {}
    ~TestComponent() override { CThreadedComponent::Stop(); }

    int Start() override {
        m_journal.Add("start", static_cast<int>(m_id));
        return CThreadedComponent::Start();
    }
    int Stop() override {
        m_journal.Add("stop", static_cast<int>(m_id));
        return CThreadedComponent::Stop();
    }
    int OnEvent(const CKIVEvent& event) override {
        if (event.GetType() == LIFE_EVENT && m_silent.load()) return 0;
        return CThreadedComponent::OnEvent(event);
    }
    int Activate() override {
        std::unique_lock lock(m_gateLock);
        m_gateOpen.wait(lock, [this] { return m_open; });
        return 0;
    }
    void Hold() { m_open = false; }
    void Release() {
        {
            std::lock_guard guard(m_gateLock);
            m_open = true;
        }
        m_gateOpen.notify_all();
    }
    void Silence() { m_silent.store(true); }

private:
    Journal& m_journal;
    std::atomic<bool> m_silent{false};
    std::mutex m_gateLock;
    std::condition_variable_any m_gateOpen;
    bool m_open = true;
};

// Makes a TestComponent for every identifier asked of it.
class TestFactory : public IComponentFactory {
public:
    explicit TestFactory(Journal& journal) : m_journal(journal) {}
    IComponent* Create(std::int32_t id) override {
        auto& slot = m_components[id];
        slot = std::make_unique<TestComponent>(id, m_journal);
        if (m_held.count(id)) slot->Hold();
        return slot.get();
    }
    TestComponent* Get(int id) { return m_components.count(id) ? m_components[id].get() : nullptr; }
    void HoldOnCreate(int id) { m_held.insert(id); }

private:
    Journal& m_journal;
    std::map<int, std::unique_ptr<TestComponent>> m_components;
    std::set<int> m_held;
};

// A mode manager over test components of the keys given, its main loop on a thread.
class ModeFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_loop.joinable()) {
            CMode::GetInstance().PostShutdown(SHUTDOWN_NONE);
            m_loop.join();
        }
        CMode::DeleteInstance();
    }

    CMode& Create(const std::vector<std::string>& keys, std::chrono::milliseconds prepareDelay = std::chrono::seconds(30)) {
        CMode::SOptions options;
        options.registerFactories = [this, keys](CFactoryDirectory& directory) {
            directory.Register("CDispatcher", std::make_unique<CDispatcherFactory>());
            for (const std::string& key : keys) directory.RegisterShared(key, &m_factory);
        };
        options.prepareForShutdownDelay = prepareDelay;
        options.eventHandled = [this](const CKIVEvent& event) {
            if (event.GetType() == START_EVENT) m_journal.Add("reported", event.GetSource());
            if (event.GetType() == TIMER_EVENT) ++m_timerEvents;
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
        if (ended) m_loop.join();
        return ended;
    }
    std::string PowerRequests() const { return m_root.ReadFile("Registry/power-requests.log"); }

    testsupport::TestRoot m_root;
    Journal m_journal;
    TestFactory m_factory{m_journal};
    std::thread m_loop;
    std::atomic<bool> m_loopEnded{false};
    std::atomic<int> m_timerEvents{0};
};

const std::vector<std::string> kKeys = {"CAlarmMngr", "CMaintenanceCounter", "CLog", "CFileCom", "CApplication",
                                        "CVersion"};

TEST_F(ModeFixture, StartsTheLevelsInOrderAndWaitsForEveryStartReportOfALevel) {
    // Both components of level 4 report late; the walk resumes only after the second.
    m_factory.HoldOnCreate(LOG_COMP);
    m_factory.HoldOnCreate(COM_FILE_COMP);
    CMode& mode = Create(kKeys);
    RunLoop();

    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetStartedLevel() == 4; }));
    m_factory.Get(COM_FILE_COMP)->Release();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !m_journal.Ids("reported").empty() &&
                                                  m_journal.Ids("reported").back() == COM_FILE_COMP; }));
    EXPECT_EQ(mode.GetStartedLevel(), 4);
    EXPECT_EQ(mode.GetCurrentMode(), INIT);
    EXPECT_EQ(m_journal.Ids("start"), (std::vector<int>{ALARM_COMP, MAINTENANCE_COUNTER_COMP, LOG_COMP, COM_FILE_COMP}));

    m_factory.Get(LOG_COMP)->Release();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    EXPECT_EQ(mode.GetStartedLevel(), kLevelCount);
    EXPECT_EQ(m_journal.Ids("start"), (std::vector<int>{ALARM_COMP, MAINTENANCE_COUNTER_COMP, LOG_COMP, COM_FILE_COMP,
                                                        APPLICATION_COMP, VERSION_COMP}));
}

TEST_F(ModeFixture, ConsoleCloseStopsTheLevelsFromTheHighestDownAndRequestsAReboot) {
    // The life watch runs every 20 ms meanwhile; components that answer stay alive.
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nMode Life Message Delay=20\n");
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_timerEvents.load() >= 5; }));
    EXPECT_EQ(mode.GetCurrentMode(), IN_SERVICE);

    EXPECT_TRUE(mode.HandlerRoutine(2));
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(m_journal.Ids("stop"), (std::vector<int>{VERSION_COMP, APPLICATION_COMP, LOG_COMP, COM_FILE_COMP,
                                                       MAINTENANCE_COUNTER_COMP, ALARM_COMP}));
    EXPECT_EQ(mode.GetStartedLevel(), 0);
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
    EXPECT_NE(PowerRequests().find("REBOOT\t10"), std::string::npos);
}

TEST_F(ModeFixture, AComponentThatStopsAnsweringLifeRequestsRebootsTheMachine) {
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nMode Life Message Delay=20\n");
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    m_factory.Get(LOG_COMP)->Silence();

    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetShutdownType(), REBOOT);
    EXPECT_NE(PowerRequests().find("REBOOT"), std::string::npos);
    EXPECT_EQ(m_journal.Ids("stop").size(), 6u);
}

TEST_F(ModeFixture, ShutdownDuringAStartThatNeverReportsStopsOnlyTheLevelsStarted) {
    m_factory.HoldOnCreate(LOG_COMP);
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetStartedLevel() == 4; }));
    mode.PostShutdown(STOP);
    m_factory.Get(LOG_COMP)->Release();  // lets its thread end
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(m_journal.Ids("stop"), (std::vector<int>{LOG_COMP, COM_FILE_COMP, MAINTENANCE_COUNTER_COMP, ALARM_COMP}));
    EXPECT_NE(PowerRequests().find("POWEROFF\t10"), std::string::npos);
}

TEST_F(ModeFixture, SoftwareErrorOfTicketProcessingRebootsEvenWhenInhibitedOthersOnlyAfterAnUpdate) {
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nRebootOnSoftwareError=0\n");
    CMode& mode = Create(kKeys);
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));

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
    CMode& mode = Create({"CServicesFactory"});
    EXPECT_EQ(mode.GetComponent(RORORODUZ_COMP), nullptr);
    EXPECT_NE(mode.GetComponent(FRONT_READER_COMP), nullptr);
    EXPECT_NE(mode.GetComponent(SERVITUDE_COMP), nullptr);   // no presence key
    EXPECT_EQ(mode.GetComponent(ALARM_COMP), nullptr);       // no factory
    EXPECT_EQ(mode.GetComponent(DATABASE_COMP), nullptr);    // no level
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
    for (const char* copy : {"Data/Context/Mode.dat", "D/KIV/Data/Mode.dat"})
        m_root.WriteFile(copy, "garbage");
    CMode& mode = Create({});
    EXPECT_EQ(mode.GetLogicalId(), 0);
    EXPECT_EQ(mode.GetStationId(), 1);
    EXPECT_TRUE(std::filesystem::file_size(m_root.Path() / "Data/Context/Mode.dat") > sizeof(ModeContext));
}

TEST_F(ModeFixture, BypassedStationIdComesFromTheSettings) {
    m_root.WriteFile("Data/Parameters/Mode.ini", "[Mode Component]\nBypass StationId=1\n");
    EXPECT_EQ(Create({}).GetStationId(), 0);
}

// An application whose mode announcements can be held back, as when its own
// lock is busy; records the modes announced.
class GatedApplication : public IModeApplication {
public:
    void SetNewMode(EMode mode) override {
        std::unique_lock lock(m_lock);
        m_modes.push_back(mode);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void StartLogIn() override {}
    void StartAutoDumping() override {}
    void SetLoginStarted(bool) override {}
    bool IsLoginStarted() override { return false; }
    bool IsRebootRequested() override { return false; }
    bool IsTransactionInProgress() override { return false; }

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

CKIVEvent SessionEvent(std::int16_t userType, std::int32_t value) {
    CKIVEvent event(APPLICATION_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.AddLong(0, value);
    return event;
}

CKIVEvent SyntheticAlarm(std::int16_t alarm, std::uint32_t value) {
    CKIVEvent event(ALARM_COMP, ALARM_EVENT);
    event.SetUserType(alarm);
    event.AddShort(0, ALARM_COMP);
    event.AddShort(1, alarm);
    event.AddULong(2, value);
    return event;
}

TEST_F(ModeFixture, AgentShutdownAndApplyModeReachTheMainLoopWhileItIsBusyWithTheApplication) {
    GatedApplication application;
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &application});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return application.Modes().size() == 1; }));
    mode.OnEvent(SessionEvent(0, -1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));

    // The main loop blocks inside the application while it announces OUT_OF_SERVICE.
    application.Close();
    mode.OnEvent(SyntheticAlarm(34, 1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return application.Modes().size() >= 3; }));
    EXPECT_EQ(application.Modes()[2], OUT_OF_SERVICE);

    std::atomic<bool> returned{false};
    std::thread caller([&] {
        mode.SetAgentShutdown(STOP);
        mode.ApplyMode(SHUTDOWN_FORCED);
        returned.store(true);
    });
    const bool returnedWhileBusy = testsupport::WaitFor([&] { return returned.load(); });
    application.Open();
    caller.join();
    EXPECT_TRUE(returnedWhileBusy);

    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_EQ(mode.GetCurrentMode(), SHUTDOWN);
    EXPECT_EQ(mode.GetDesiredMode(), SHUTDOWN);
    EXPECT_EQ(mode.GetShutdownType(), STOP);
}

TEST_F(ModeFixture, SynthethicOutOfOrderSwitchesWhenTheApplicationEndsItsSession) {
    GatedApplication application;
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &application});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return application.Modes().size() == 1; }));
    mode.OnEvent(SessionEvent(0, -1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));

    mode.OnEvent(SyntheticAlarm(33, 1));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetDesiredMode() == OUT_OF_ORDER; }));
    EXPECT_EQ(mode.GetCurrentMode(), IN_SERVICE);
    mode.OnEvent(SessionEvent(1, -2));
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == OUT_OF_ORDER; }));
    EXPECT_EQ(mode.GetAgentSession(), -2);
}

// Records the sign-on and check-out requests of the business day.
class RecordingFrontReader : public IModeFrontReader {
public:
    int TirovandSignOn(STirovandSignOnRequest& request, STirovandReply&) override {
        Add(request.messageType + "/" + std::to_string(request.processingCode) + "/" + request.traceNumber);
        return 0;
    }
    int TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply&) override {
        Add(request.messageType + "/" + std::to_string(request.processingCode));
        return 0;
    }
    std::vector<std::string> Requests() {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

private:
    void Add(const std::string& text) {
        std::lock_guard guard(m_lock);
        m_requests.push_back(text);
    }
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

CKIVEvent TimerEvent(std::int16_t id) {
    CKIVEvent event(SELF_COMP, TIMER_EVENT);
    event.SetUserType(id);
    return event;
}

TEST_F(ModeFixture, BusinessDayRequestsWaitWhileAnAgentIsLoggedOnAndRunInOrderAfterwards) {
    GatedApplication application;
    RecordingFrontReader reader;
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.application = &application, .frontReader = &reader});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return application.Modes().size() == 1; }));
    mode.OnEvent(SessionEvent(0, 1));  // an agent's session
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.IsAgentSessionOpen(); }));

    mode.OnEvent(TimerEvent(CMode::TIMER_END_OF_DAY));
    mode.OnEvent(TimerEvent(CMode::TIMER_START_OF_DAY));
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_timerEvents.load() == 2; }));
    EXPECT_TRUE(reader.Requests().empty());

    mode.OnEvent(SessionEvent(1, -2));
    ASSERT_TRUE(testsupport::WaitFor([&] { return reader.Requests().size() == 2; }));
    EXPECT_EQ(reader.Requests(), (std::vector<std::string>{"0500/900099", "0800/881999/000001"}));
}

// Business-day times around the local time of now.
class DayParameters : public IModeParameters {
public:
    DayParameters(std::int32_t startOffset, std::int32_t endOffset) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::int32_t t = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        m_start = static_cast<std::uint32_t>((t + startOffset + 86400) % 86400);
        m_end = static_cast<std::uint32_t>((t + endOffset + 86400) % 86400);
    }
    int DoesFieldExist(int, int, int) override { return 0; }
    std::uint8_t GetNbDaysMax() override { return 0; }
    std::uint32_t GetStartBusinessDay() override { return m_start; }
    std::uint32_t GetEndBusinessDay() override { return m_end; }

private:
    std::uint32_t m_start;
    std::uint32_t m_end;
};

TEST_F(ModeFixture, ABusinessDayUnderWayAtTheStartIsCaughtUpWithASignOn) {
    RecordingFrontReader reader;
    DayParameters parameters(-3600, 3600);
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.parameters = &parameters, .frontReader = &reader});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !reader.Requests().empty(); }));
    EXPECT_EQ(reader.Requests(), (std::vector<std::string>{"0800/881999/000001"}));
}

TEST_F(ModeFixture, LostCentralLinkBeyondTheStandaloneLimitTakesTheMachineOutOfOrder) {
    DayParameters parameters(3600, 7200);  // no maximum standalone days: the limit is reached at once
    CMode& mode = Create(kKeys);
    mode.RegisterNeighbours({.parameters = &parameters});
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == IN_SERVICE; }));
    CKIVEvent linkDown(CENTRAL_PROXY_COMP, STATUS_EVENT);
    linkDown.SetUserType(2);
    linkDown.SetStatus(1);
    mode.OnEvent(linkDown);
    ASSERT_TRUE(testsupport::WaitFor([&] { return mode.GetCurrentMode() == OUT_OF_ORDER; }));
}

TEST(ModeNames, ComponentAndModeNamesOutsideTheTables) {
    EXPECT_EQ(CMode::GetComponentName(-1), u"???");
    EXPECT_EQ(CMode::GetComponentName(35), u"???");
    EXPECT_EQ(CMode::GetComponentName(34), u"INVALID COMPONENT IDENTIFIER");
    EXPECT_EQ(CMode::GetComponentName(2), u"Dispatcher");
    EXPECT_EQ(CMode::FormatModeName(7), u"Undefined : 7");
}

}  // namespace
