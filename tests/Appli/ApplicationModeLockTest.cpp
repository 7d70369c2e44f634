// The mode manager hands each mode to the application as an event, and the
// application's automatons reach the mode manager only through its queue:
// neither waits for the other's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "Appli/CMode.h"
#include "Appli/src/application/CApplication.h"
#include "KivCore/IModeIdentity.h"
#include "KivCore/ModeAccess.h"
#include "tests/Appli/ModeNeighbourFakes.h"
#include "tests/Appli/ModeTestSupport.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace modetest;

// A maintenance automaton that reads the kept start-up events of the cash service with every event.
class StartupEventReader : public ISubAutomaton {
public:
    int Activate() override { return 0; }
    int ForwardEvent(const CKIVEvent&) override {
        std::list<CKIVEvent> events;
        CMode::GetInstance().GetStartupEvt(RORORODUZ_COMP, events);
        reads.fetch_add(1);
        return 0;
    }
    bool IsActiveTransaction() override { return false; }
    int SetNewMode(EMode) override { return 0; }
    std::atomic<int> reads{0};
};

class Lines : public IAutomatonTrace {
public:
    void Line(int, const std::string& text) override {
        std::lock_guard lock(m_lock);
        lines.emplace_back(0, text);
    }
    int Count(const std::string& prefix) {
        std::lock_guard lock(m_lock);
        int count = 0;
        for (const auto& line : lines) count += line.second.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    std::mutex m_lock;
    std::vector<std::pair<int, std::string>> lines;
};

TEST_F(ModeFixture, ModesAreAnnouncedWhileTheApplicationReadsItsStartupEvents) {
    CMode& mode = Create(kKeys);
    Lines trace;
    StartupEventReader* reader = nullptr;
    CApplication::Options options;
    options.traceTap = &trace;
    options.maintenanceAutomaton = [&] {
        auto automaton = std::make_unique<StartupEventReader>();
        reader = automaton.get();
        return automaton;
    };
    CApplication application(APPLICATION_COMP, options);
    mode.RegisterNeighbours({.application = &application});
    application.Start();
    RunLoop();
    // The start ends with the first mode announced.
    ASSERT_TRUE(testsupport::WaitFor([&] { return trace.Count("SetNewMode - Mode  change") > 0; }));

    // The application's side: events of the mode manager, which it hands to the maintenance, one
    // after the other.
    std::atomic<bool> stop{false};
    std::thread applicationThread([&] {
        CKIVEvent event(MODEMNGR_COMP, AUTO_EVENT);
        while (!stop.load()) {
            const int reads = reader->reads.load();
            application.OnEvent(event);
            if (!testsupport::WaitFor([&] { return reader->reads.load() > reads || stop.load(); })) break;
        }
    });
    // The mode manager's side: in and out of service, many times.
    for (int round = 0; round < 5; ++round) {
        mode.OnEvent(SessionEvent(0, -1));
        mode.OnEvent(SyntheticAlarm(34, 1));
        mode.OnEvent(SessionEvent(1, -2));
        mode.OnEvent(SyntheticAlarm(34, 0));
    }
    const bool handled = Handle(SessionEvent(0, -1));
    stop.store(true);
    applicationThread.join();
    // The loop ends before the application goes.
    mode.PostShutdown(SHUTDOWN_NONE);
    ASSERT_TRUE(WaitLoopEnd());
    EXPECT_TRUE(handled) << "the mode manager's loop was held";
    EXPECT_GT(reader->reads.load(), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return trace.Count("SetNewMode - Mode  change") >= 5; }));
    application.Stop();
}

// Two threads meet here once, each waiting (bounded) for the other.
class Meeting {
public:
    bool Arrive(int side) {
        std::unique_lock lock(m_lock);
        m_arrived[side] = true;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_arrived[1 - side]; });
    }
    bool Met() {
        std::lock_guard lock(m_lock);
        return m_arrived[0] && m_arrived[1];
    }
    static constexpr int kModeManager = 0;
    static constexpr int kApplication = 1;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_arrived[2] = {};
};

// The mode manager tells the central proxy the mode, under its lock, just before it tells the application:
// the first time, it waits there for the application's thread.
class MeetingProxy : public RecordingProxy {
public:
    MeetingProxy(CallLog& log, Meeting& meeting) : RecordingProxy(log), m_meeting(meeting) {}
    void SetMode(EMode mode) override {
        RecordingProxy::SetMode(mode);
        if (!m_done.exchange(true)) m_meeting.Arrive(Meeting::kModeManager);
    }

private:
    Meeting& m_meeting;
    std::atomic<bool> m_done{false};
};

// The maintenance confirming a first initialisation: in the application's handler it sets the
// equipment's logical identifier, once the mode manager is inside a mode change.
class FirstInitAutomaton : public ISubAutomaton {
public:
    explicit FirstInitAutomaton(Meeting& meeting) : m_meeting(meeting) {}
    int Activate() override { return 0; }
    int ForwardEvent(const CKIVEvent&) override {
        if (m_started.exchange(true)) return 0;
        m_meeting.Arrive(Meeting::kApplication);
        if (auto* identity = dynamic_cast<IModeIdentity*>(GetModeAccess())) identity->SetLogicalId(kLogicalId);
        return 0;
    }
    bool IsActiveTransaction() override { return false; }
    int SetNewMode(EMode) override { return 0; }
    static constexpr std::int32_t kLogicalId = 4711;

private:
    Meeting& m_meeting;
    std::atomic<bool> m_started{false};
};

TEST_F(ModeFixture, AFirstInitialisationDuringAModeChangeHoldsNeitherThread) {
    CMode& mode = Create(kKeys);
    Lines trace;
    Meeting meeting;
    MeetingProxy proxy(m_journal, meeting);
    CApplication::Options options;
    options.traceTap = &trace;
    options.maintenanceAutomaton = [&] { return std::make_unique<FirstInitAutomaton>(meeting); };
    CApplication application(APPLICATION_COMP, options);
    mode.RegisterNeighbours({.application = &application, .centralProxy = &proxy});
    application.Start();
    RunLoop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return trace.Count("SetNewMode - Mode  change") > 0; }));

    // The application's thread takes the confirmation; the mode manager goes in and out of service.
    application.OnEvent(CKIVEvent(MODEMNGR_COMP, AUTO_EVENT));
    const int changes = trace.Count("SetNewMode - Mode  change");
    mode.OnEvent(SessionEvent(0, -1));
    mode.OnEvent(SyntheticAlarm(34, 1));
    mode.OnEvent(SessionEvent(1, -2));
    mode.OnEvent(SyntheticAlarm(34, 0));
    mode.OnEvent(SessionEvent(0, -1));
    const bool settled = testsupport::WaitFor([&] {
        return mode.GetLogicalId() == FirstInitAutomaton::kLogicalId &&
               trace.Count("SetNewMode - Mode  change") > changes;
    });
    if (!settled) {
        // Both threads are held for good: end here rather than hang the suite.
        std::fprintf(stderr, "the mode manager and the application hold each other's locks\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_TRUE(meeting.Met()) << "the first initialisation did not meet a mode change";
    EXPECT_TRUE(Handle(SessionEvent(0, -1))) << "the mode manager's loop was held";
    EXPECT_EQ(m_journal.Count("proxy.logs 22"), 1);
    mode.PostShutdown(SHUTDOWN_NONE);
    ASSERT_TRUE(WaitLoopEnd());
    application.Stop();
}

}  // namespace
