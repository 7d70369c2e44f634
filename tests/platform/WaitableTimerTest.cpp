/*
 * Checks timers whose routine runs on the arming thread, and only while that thread waits
 * alertably. An expiry queues the routine; SleepAlertable runs what is queued and returns
 * IoCompletion, or Timeout when nothing came. The tests can therefore count runs in plain
 * variables, and can tell the moment of expiry from the moment the routine runs.
 */
#include "platform/CompletionRoutine.h"
#include "platform/Event.h"
#include "platform/WaitableTimer.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::WaitableTimer;
using platform::WaitStatus;

// Runs alertable waits until `done` holds or the deadline passes.
bool AlertableUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Waiting in slices of 50 ms lets `done` be checked again after each one; the limit may be
    // overrun by about one slice.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        platform::SleepAlertable(50ms);
    }
    return true;
}

TEST(WaitableTimerTest, OneShotRunsOnTheArmingThreadInsideItsAlertableWait) {
    std::thread::id ranOn;
    std::uint64_t expiry = 0;
    int runs = 0;
    const auto before = platform::ToFileTime(platform::Now());
    std::jthread armer([&] {
        WaitableTimer timer;
        ASSERT_TRUE(timer.Set(20ms, 0ms, [&](std::uint64_t fileTime) {
            ranOn = std::this_thread::get_id();
            expiry = fileTime;
            ++runs;
        }));
        EXPECT_TRUE(timer.IsArmed());
        ASSERT_TRUE(AlertableUntil([&] { return runs > 0; }));
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_FALSE(timer.IsArmed());
        EXPECT_EQ(platform::SleepAlertable(60ms), WaitStatus::Timeout) << "a one-shot timer runs once";
    });
    // The join makes the values written by the other thread readable here.
    armer.join();
    EXPECT_EQ(runs, 1);
    // File times count units of 100 ns, 10,000 to the millisecond, so 20 ms is 200,000 units.
    EXPECT_GE(expiry, before + 20 * 10000);
}

TEST(WaitableTimerTest, PeriodicRepeatsUntilCancelled) {
    WaitableTimer timer;
    int runs = 0;
    ASSERT_TRUE(timer.Set(10ms, 10ms, [&](std::uint64_t) { ++runs; }));
    ASSERT_TRUE(AlertableUntil([&] { return runs >= 3; }));
    EXPECT_TRUE(timer.IsArmed());
    EXPECT_TRUE(timer.Cancel());
    EXPECT_FALSE(timer.IsArmed());
    const int atCancel = runs;
    EXPECT_EQ(platform::SleepAlertable(60ms), WaitStatus::Timeout);
    EXPECT_EQ(runs, atCancel);
}

TEST(WaitableTimerTest, AtMostOneRoutineIsPendingWhileTheThreadDoesNotWaitAlertably) {
    WaitableTimer timer;
    int runs = 0;
    ASSERT_TRUE(timer.Set(5ms, 5ms, [&](std::uint64_t) { ++runs; }));
    platform::Event never;
    // About 80 / 5 = 16 periods pass, but a routine already queued is not queued again, so the
    // sleep below runs it once.
    never.Wait(80ms);  // not alertable: many periods pass
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(platform::SleepAlertable(0ms), WaitStatus::IoCompletion);
    EXPECT_EQ(runs, 1);
}

TEST(WaitableTimerTest, CancelAndDestructionForgetAnExpiryAlreadyQueued) {
    int runs = 0;
    {
        WaitableTimer cancelled;
        cancelled.Set(1ms, 0ms, [&](std::uint64_t) { ++runs; });
        // IsArmed turns false at the expiry, not when the routine runs, so this wait ends with the
        // routine still pending.
        ASSERT_TRUE(testsupport::WaitFor([&] { return !cancelled.IsArmed(); }));  // expired, routine queued
        cancelled.Cancel();
        // The queued entry still ends the sleep as a completion, although the cancelled routine is
        // not called.
        EXPECT_EQ(platform::SleepAlertable(0ms), WaitStatus::IoCompletion);  // the stale entry is drained
    }
    {
        WaitableTimer destroyed;
        destroyed.Set(1ms, 0ms, [&](std::uint64_t) { ++runs; });
        // The timer is destroyed at the end of this scope with its expiry still queued.
        ASSERT_TRUE(testsupport::WaitFor([&] { return !destroyed.IsArmed(); }));
    }
    {
        WaitableTimer notYetDue;
        notYetDue.Set(30ms, 0ms, [&](std::uint64_t) { ++runs; });
    }
    platform::SleepAlertable(80ms);
    platform::SleepAlertable(0ms);
    EXPECT_EQ(runs, 0);
}

TEST(WaitableTimerTest, ReArmingReplacesTheEarlierSetting) {
    WaitableTimer timer;
    std::vector<int> runs;
    timer.Set(std::chrono::hours(1), 0ms, [&](std::uint64_t) { runs.push_back(1); });
    // Setting the timer again drops the one-hour setting together with its routine, so only 2 is
    // recorded.
    timer.Set(10ms, 0ms, [&](std::uint64_t) { runs.push_back(2); });
    ASSERT_TRUE(AlertableUntil([&] { return !runs.empty(); }));
    EXPECT_EQ(platform::SleepAlertable(40ms), WaitStatus::Timeout);
    EXPECT_EQ(runs, std::vector<int>{2});
    // A negative period is refused.
    EXPECT_FALSE(timer.Set(10ms, -1ms, {}));
}

TEST(WaitableTimerTest, AbsoluteDueTimeOnTheProgramsClock) {
    WaitableTimer future, past;
    int futureRuns = 0, pastRuns = 0;
    const auto start = std::chrono::steady_clock::now();
    future.SetAt(platform::Now() + 30ms, 0ms, [&](std::uint64_t) { ++futureRuns; });
    // A due time already past counts as due, so the routine runs in an alertable wait without an
    // hour's delay.
    past.SetAt(platform::Now() - std::chrono::hours(1), 0ms, [&](std::uint64_t) { ++pastRuns; });
    ASSERT_TRUE(AlertableUntil([&] { return futureRuns == 1 && pastRuns == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
