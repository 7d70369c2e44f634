/*
 * Runs the automaton's thread against a handler that records what it is given. A posted event goes
 * through the queue to TreatEvent on the automaton's thread and ends in ReleaseEvent; a refused or
 * unhandled event goes to ReleaseEvent directly. Several tests hold the handler inside its hook
 * with platform events, so that the queue's content is known before they go on. Counting releases
 * shows that no event is lost or freed twice.
 */
#include "rororoduz/src/CThreadAutomaton.h"

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/CDebugTracelog.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// For a posted event this holds the command code and its first parameter; for a timer event, zero
// and the timer's id.
struct Handled {
    std::uint32_t kind;
    std::uint32_t first;
    std::uint32_t second;
};

// An automaton that records what it handles and releases; a test hook runs in its handler.
class TestAutomaton final : public CThreadAutomaton, public IAutomaton {
public:
    explicit TestAutomaton(const RororoduzTimings& timings = {}) : CThreadAutomaton(timings) {}
    // The thread calls back into this object, so it has to be joined here, while the hook, mutex
    // and list still exist; the base class's destructor would come too late. After a test's own
    // Stop this one returns false.
    ~TestAutomaton() override { Stop(); }

    void StartAutomaton() override {}
    // The event is recorded before the hook runs, so it is counted even while the hook blocks. The
    // lock is released first, or HandledEvents would hang on the test's thread for as long as the
    // hook waits.
    void TreatEvent(CAutomatonEvent* event) override {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        if (const auto* timer = event->Get<AutomatonTimer>()) second = timer->id;
        if (const auto* words = event->Get<DeviceAutomatonCommand>()) {
            first = words->code;
            second = words->parameters[0];
        }
        {
            std::lock_guard lock(m_mutex);
            m_handled.push_back({event->kind, first, second});
        }
        if (m_hook) m_hook(*event);
    }
    // Owns the event from here on. It may run on a posting thread as well as on the automaton's,
    // which is why the counter is atomic.
    void ReleaseEvent(CAutomatonEvent* event) override {
        delete event;
        ++m_released;
    }

    static std::unique_ptr<CAutomatonEvent> UserEvent(std::uint32_t first, std::uint32_t second) {
        return std::make_unique<CAutomatonEvent>(AUTOMATON_EVENT_USER, DeviceAutomatonCommand{first, {second, 0}});
    }
    bool Post(std::uint32_t first, std::uint32_t second = 0) { return PostEvent(UserEvent(first, second)); }

    std::vector<Handled> HandledEvents() {
        std::lock_guard lock(m_mutex);
        return m_handled;
    }
    std::size_t HandledCount() { return HandledEvents().size(); }
    void UseTrace(CDebugTracelog* trace) { SetStopTrace(trace); }

    std::function<void(CAutomatonEvent&)> m_hook;  // set before Start
    std::atomic<int> m_released{0};

private:
    std::mutex m_mutex;
    std::vector<Handled> m_handled;
};

// Stop waits this long for the thread before it writes its trace line and goes on waiting.
RororoduzTimings ShortTimings() {
    RororoduzTimings timings;
    timings.automatonStop = 50ms;
    return timings;
}

TEST(ThreadAutomaton, HandlesEventsFromSeveralThreadsOnceInPostingOrder) {
    TestAutomaton automaton;
    ASSERT_TRUE(automaton.Start(&automaton));
    std::mutex order;
    std::uint32_t next = 0;
    std::vector<std::thread> posters;
    for (std::uint32_t t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                // Taking the number and posting must be one step; otherwise a thread could draw 7
                // and post it after another had posted 8.
                std::lock_guard lock(order);
                EXPECT_TRUE(automaton.Post(t, next++));
            }
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(WaitFor([&] { return automaton.HandledCount() == 1000; }));
    const auto handled = automaton.HandledEvents();
    for (std::uint32_t i = 0; i < handled.size(); ++i) EXPECT_EQ(handled[i].second, i);
    // The last event is counted as handled before it is released, so the release count is compared
    // after Stop has joined the thread.
    EXPECT_TRUE(automaton.Stop());
    EXPECT_EQ(automaton.m_released, 1000);
}

TEST(ThreadAutomaton, StartsOnceStopsOnceAndStartsAgain) {
    TestAutomaton automaton;
    TestAutomaton other;
    EXPECT_FALSE(automaton.Start(nullptr));
    EXPECT_FALSE(automaton.Stop());
    ASSERT_TRUE(automaton.Start(&automaton));
    // A start while running is refused and the first handler stays in place, so the other
    // automaton handles nothing.
    EXPECT_FALSE(automaton.Start(&other));
    EXPECT_TRUE(automaton.Post(1));
    ASSERT_TRUE(WaitFor([&] { return automaton.HandledCount() == 1; }));
    EXPECT_EQ(other.HandledCount(), 0u);
    EXPECT_TRUE(automaton.Stop());
    EXPECT_FALSE(automaton.Stop());

    EXPECT_FALSE(automaton.Post(2));
    // One release is for the handled event, the other for the post refused after the stop.
    EXPECT_EQ(automaton.m_released, 2);
    ASSERT_TRUE(automaton.Start(&automaton));
    EXPECT_TRUE(automaton.Post(3));
    ASSERT_TRUE(WaitFor([&] { return automaton.HandledCount() == 2; }));
    // The second handled event is code 3, so the refused code 2 was not kept for the restarted
    // thread.
    EXPECT_EQ(automaton.HandledEvents()[1].first, 3u);
}

TEST(ThreadAutomaton, TimerExpiryComesBehindTheEventsAlreadyQueued) {
    TestAutomaton automaton;
    std::atomic<std::uintptr_t> timer{0};
    platform::Event queued;
    automaton.m_hook = [&](CAutomatonEvent& event) {
        if (event.kind == AUTOMATON_EVENT_USER && event.Get<DeviceAutomatonCommand>()->code == 1) {
            timer = automaton.SetTimer(10);
            // Holds the handler until 2 and 3 are in the queue; the sleep then outlasts the 10 ms
            // timer, so its expiry is due while both are still waiting.
            queued.Wait(10s);
            std::this_thread::sleep_for(30ms);  // busy past the expiry
        }
    };
    ASSERT_TRUE(automaton.Start(&automaton));
    automaton.Post(1);
    // A non-zero id shows that the handler is inside event 1 and has set its timer.
    ASSERT_TRUE(WaitFor([&] { return timer != 0; }));
    automaton.Post(2);
    automaton.Post(3);
    queued.Set();

    ASSERT_TRUE(WaitFor([&] { return automaton.HandledCount() == 4; }));
    const auto handled = automaton.HandledEvents();
    EXPECT_EQ(handled[1].first, 2u);
    EXPECT_EQ(handled[2].first, 3u);
    EXPECT_EQ(handled[3].kind, AUTOMATON_EVENT_TIMER);
    EXPECT_EQ(handled[3].first, 0u);
    EXPECT_EQ(handled[3].second, static_cast<std::uint32_t>(timer.load()));
}

TEST(ThreadAutomaton, KilledTimersNeverArrive) {
    TestAutomaton automaton;
    std::atomic<std::uintptr_t> early{0}, outside{0}, late{0};
    std::atomic<bool> killed{false};
    platform::Event outsideKilled;
    automaton.m_hook = [&](CAutomatonEvent& event) {
        // Timer events pass through this hook too and must not set new timers.
        if (event.kind != AUTOMATON_EVENT_USER) return;
        early = automaton.SetTimer(10);
        outside = automaton.SetTimer(10);
        // This later timer marks the end of the test: the two killed ones were due at 10 ms, so
        // either would have arrived ahead of it.
        late = automaton.SetTimer(60);
        EXPECT_FALSE(automaton.KillTimer(0));
        killed = automaton.KillTimer(early);
        outsideKilled.Wait(10s);
    };
    ASSERT_TRUE(automaton.Start(&automaton));
    automaton.Post(1);
    ASSERT_TRUE(WaitFor([&] { return outside != 0; }));
    // From another thread the registration goes; the expiry is then dropped.
    EXPECT_TRUE(automaton.KillTimer(outside));
    outsideKilled.Set();

    // Two events are the posted one and the late timer.
    ASSERT_TRUE(WaitFor([&] { return automaton.HandledCount() == 2; }));
    EXPECT_TRUE(killed);
    const auto handled = automaton.HandledEvents();
    EXPECT_EQ(handled[1].kind, AUTOMATON_EVENT_TIMER);
    EXPECT_EQ(handled[1].second, static_cast<std::uint32_t>(late.load()));
}

TEST(ThreadAutomaton, StopWhileAHandlerBlocksJoinsItAndReleasesTheQueue) {
    testsupport::TestRoot root;
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    // The fixed clock makes the log file's name predictable for the read below.
    CDebugTracelog trace("D://KIV//log//Automaton", true, [] { return platform::SystemTime{2026, 1, 4, 1}; });
    TestAutomaton automaton(ShortTimings());
    automaton.UseTrace(&trace);
    platform::Event entered, gate;
    automaton.m_hook = [&](CAutomatonEvent&) {
        entered.Set();
        gate.Wait(30s);
    };
    ASSERT_TRUE(automaton.Start(&automaton));
    automaton.Post(1);
    // Event 1 must be out of the queue and in the handler before 2 and 3 are posted, or the counts
    // at the end would vary.
    ASSERT_EQ(entered.Wait(10s), platform::WaitStatus::Signalled);
    automaton.Post(2);
    automaton.Post(3);

    // Stop blocks until the gate opens, so it needs a thread of its own.
    auto stopped = std::async(std::launch::async, [&] { return automaton.Stop(); });
    const std::string traced = "StopAutomaton - thread still running after 50 ms, waiting for it";
    // Once this line is in the file, Stop has used up its 50 ms and is still waiting, and the post
    // that follows falls within the stop.
    ASSERT_TRUE(WaitFor(
        [&] { return root.ReadFile("D/KIV/log/Automaton_20260101000000.txt").find(traced) != std::string::npos; }));
    EXPECT_FALSE(automaton.Post(4));
    gate.Set();
    EXPECT_TRUE(stopped.get());

    EXPECT_EQ(automaton.HandledCount(), 1u);
    // Four releases: the handled event, the two left in the queue and the refused post.
    EXPECT_EQ(automaton.m_released, 4);
    EXPECT_FALSE(automaton.IsRunning());
}

TEST(ThreadAutomaton, APostToAFullQueueFailsAndIsReleased) {
    TestAutomaton automaton;
    platform::Event entered, gate;
    std::atomic<bool> first{true};
    automaton.m_hook = [&](CAutomatonEvent&) {
        // Blocks on the first event alone; the many that follow pass without waiting.
        if (!first.exchange(false)) return;
        entered.Set();
        gate.Wait(30s);
    };
    ASSERT_TRUE(automaton.Start(&automaton));
    automaton.Post(0);
    ASSERT_EQ(entered.Wait(10s), platform::WaitStatus::Signalled);
    int refused = 0;
    // The first event is already with the handler and takes no place in the queue, so exactly the
    // limit fits and the five beyond it are refused.
    for (std::size_t i = 0; i < platform::ThreadMessageQueue::kPostLimit + 5; ++i) {
        if (!automaton.Post(1)) ++refused;
    }
    EXPECT_EQ(refused, 5);
    // The handler is still blocked, so these releases happened during the failing posts.
    EXPECT_EQ(automaton.m_released, 5);
    gate.Set();
    ASSERT_TRUE(automaton.Stop());
    // The limit's worth of queued events, the first event and the five refused ones; whether a
    // queued event was handled or dropped by Stop does not matter.
    EXPECT_EQ(automaton.m_released, static_cast<int>(platform::ThreadMessageQueue::kPostLimit) + 6);
}

}  // namespace
