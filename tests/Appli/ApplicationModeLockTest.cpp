// The mode manager announces each mode to the application under its own lock,
// and the application's automatons read the start-up events under the
// application's lock: neither waits for the other's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <thread>

#include "Appli/CMode.h"
#include "Appli/src/CApplication.h"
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
    RunLoop();
    // The start ends with the first mode announced.
    ASSERT_TRUE(testsupport::WaitFor([&] { return trace.Count("SetNewMode - Mode  change") > 0; }));

    // The application's side: events of the mode manager, which it hands to the maintenance.
    std::atomic<bool> stop{false};
    std::thread applicationThread([&] {
        CKIVEvent event(MODEMNGR_COMP, AUTO_EVENT);
        while (!stop.load()) {
            application.ProcessEvent(event);
            std::this_thread::yield();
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
    EXPECT_GE(trace.Count("SetNewMode - Mode  change"), 5);
}

}  // namespace
