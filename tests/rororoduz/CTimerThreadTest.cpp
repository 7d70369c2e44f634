/*
 * Checks that the timer thread calls back once per start, can be re-armed or stopped, and waits
 * for a running callback when destroyed. The callback is a plain function, so its results go to
 * global slots chosen by the context number.
 */
#include "rororoduz/src/CTimerThread.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// What the callbacks see; the context picks the slot.
struct CallbackState {
    std::atomic<int> calls{0};
    std::atomic<std::uint32_t> context{0};
    platform::Event entered;
    // Open from the start and stays open once set, so the callback passes freely unless a test
    // closes it.
    platform::Event gate{platform::Event::ResetMode::Manual, true};
    std::atomic<bool> done{false};
};
// Each test uses a slot of its own, so counts do not mix.
CallbackState g_states[4];

void Count(std::uint32_t context) {
    CallbackState& state = g_states[context];
    state.context = context;
    state.entered.Set();
    state.gate.Wait(30s);
    ++state.calls;
    state.done = true;
}

// Too long to expire during a test, so a callback cannot come from this delay.
constexpr std::uint32_t kHour = 3600000;

TEST(TimerThread, ARestartReplacesTheDelayAndTheCallbackRunsOnce) {
    CTimerThread timer;
    timer.SetCallback(&Count, 1);
    timer.Start(kHour);
    EXPECT_TRUE(timer.IsRunning());
    timer.Start(20);
    ASSERT_TRUE(WaitFor([] { return g_states[1].calls == 1; }));
    EXPECT_EQ(g_states[1].context, 1u);
    // The count rises inside the callback, so the timer must already read as stopped while its
    // callback runs.
    EXPECT_FALSE(timer.IsRunning());

    timer.Start(20);
    ASSERT_TRUE(WaitFor([] { return g_states[1].calls == 2; }));
}

TEST(TimerThread, StopDisarmsAndAnIdleStopDoesNothing) {
    {
        CTimerThread timer;
        timer.SetCallback(&Count, 2);
        timer.Stop();
        EXPECT_FALSE(timer.IsRunning());
        timer.Start(kHour);
        EXPECT_TRUE(timer.IsRunning());
        timer.Stop();
        EXPECT_FALSE(timer.IsRunning());
        // Armed again after a stop, then torn down while armed.
        timer.Start(kHour);
        EXPECT_TRUE(timer.IsRunning());
    }
    // Neither the stops nor the destruction of an armed timer may run the callback.
    EXPECT_EQ(g_states[2].calls, 0);
}

TEST(TimerThread, TeardownWaitsForARunningCallback) {
    CallbackState& state = g_states[3];
    state.gate.Reset();
    RororoduzTimings timings;
    timings.teardown = 20ms;
    auto timer = std::make_unique<CTimerThread>(timings);
    timer->SetCallback(&Count, 3);
    timer->Start(1);
    ASSERT_EQ(state.entered.Wait(10s), platform::WaitStatus::Signalled);

    std::atomic<bool> doneAtTeardownEnd{false};
    // The destructor blocks until the gate opens, so it runs on another thread.
    std::thread teardown([&] {
        timer.reset();
        // Read straight after the destructor; true means it outwaited its 20 ms limit.
        doneAtTeardownEnd = state.done.load();
    });
    std::this_thread::sleep_for(50ms);  // the teardown's own wait runs out meanwhile
    state.gate.Set();
    teardown.join();
    EXPECT_TRUE(doneAtTeardownEnd);
}

}  // namespace
