/*
 * Tests a timer whose routine is called on the thread that armed it, and only while that thread
 * waits alertably. Record stores the calling thread and the expiry time in a Calls object passed
 * as the routine's argument. WaitAlertablyFor provides the waits in which routines can run, so a
 * plain sleep in its place would let a test time out. The cases cover refused starts, the thread
 * rule, cancelling and both absolute start forms.
 */
#include "kivtools/CWaitableTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CompletionRoutine.h"

namespace {

// Calls must outlive the timer that points to it, so the tests declare it first or keep it outside
// the arming thread.
struct Calls {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<std::uint64_t> expiries;

    std::size_t Count() {
        std::lock_guard lock(mutex);
        return threads.size();
    }
};

void Record(void* argument, std::uint32_t low, std::uint32_t high) {
    auto* calls = static_cast<Calls*>(argument);
    std::lock_guard lock(calls->mutex);
    calls->threads.push_back(std::this_thread::get_id());
    // The expiry time arrives as two 32-bit halves. The high one is widened before the shift, as
    // shifting a 32-bit value by 32 is undefined.
    calls->expiries.push_back((static_cast<std::uint64_t>(high) << 32) | low);
}

// Waits alertably on this thread until `done` holds or the deadline passes.
bool WaitAlertablyFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Uses the steady clock, so changes to the system time or the platform clock cannot stretch or
    // shorten the limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Routines run inside this call. The short slices let the condition be tested again at
        // least about every 20 ms.
        platform::SleepAlertable(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST(CWaitableTimer, RefusesZeroDurationOrNoRoutine) {
    CWaitableTimer timer;
    Calls calls;
    // Each refusal leaves the timer unarmed, which the zero due time and period below confirm.
    EXPECT_FALSE(timer.Start(0, &Record, &calls, false));
    EXPECT_FALSE(timer.Start(100, nullptr, &calls, false));
    EXPECT_FALSE(timer.StartAt(nullptr, &Record, &calls));
    EXPECT_FALSE(timer.StartAtFileTime(0, 0, nullptr, &calls));
    EXPECT_EQ(timer.GetDueTime(), 0);
    EXPECT_EQ(timer.GetPeriod(), 0u);

    ASSERT_TRUE(timer.Start(500, &Record, &calls, true));
    // A negative due time is relative, in units of 100 ns: 500 ms times 10000 gives 5000000.
    // StartAtFileTime stores a positive, absolute value instead.
    EXPECT_EQ(timer.GetDueTime(), -5000000);
    EXPECT_EQ(timer.GetPeriod(), 500u);
    EXPECT_TRUE(timer.Cancel());
    EXPECT_EQ(timer.GetDueTime(), 0);
    EXPECT_EQ(timer.GetPeriod(), 0u);
}

TEST(CWaitableTimer, RoutineRunsOnTheArmingThreadInItsAlertableWait) {
    Calls calls;
    std::thread::id armingThread;
    std::atomic<bool> ranBeforeWait{false};
    std::thread worker([&] {
        armingThread = std::this_thread::get_id();
        // Lives entirely on the worker thread, which arms it, waits for it and cancels it. By the
        // end of the 50 ms sleep the 10 ms timer is overdue, yet no call may have been recorded.
        CWaitableTimer timer;
        ASSERT_TRUE(timer.Start(10, &Record, &calls, true));
        // Not waiting alertably: nothing may run on this thread meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ranBeforeWait = calls.Count() != 0;
        EXPECT_TRUE(WaitAlertablyFor([&] { return calls.Count() >= 3; }));
        timer.Cancel();
    });
    // Joining first makes it valid to read armingThread here without a lock.
    worker.join();
    EXPECT_FALSE(ranBeforeWait.load());
    std::lock_guard lock(calls.mutex);
    ASSERT_GE(calls.threads.size(), 3u);
    for (const auto& id : calls.threads) EXPECT_EQ(id, armingThread);
}

TEST(CWaitableTimer, CancelledTimerDoesNotRun) {
    Calls calls;
    CWaitableTimer timer;
    ASSERT_TRUE(timer.Start(30, &Record, &calls, false));
    ASSERT_TRUE(timer.Cancel());
    // The wait is alertable and five times the delay, so a routine that survived Cancel would have
    // its chance to run.
    platform::SleepAlertable(std::chrono::milliseconds(150));
    EXPECT_EQ(calls.Count(), 0u);
}

TEST(CWaitableTimer, StartAtAbsoluteTimeGivesTheExpiryTime) {
    Calls calls;
    CWaitableTimer timer;
    const std::uint64_t now = platform::ToFileTime(platform::Now());
    // File times count 100 ns units, so 10000 of them make a millisecond.
    const std::uint64_t due = now + 50 * 10000ull;  // 50 ms
    ASSERT_TRUE(
        timer.StartAtFileTime(static_cast<std::uint32_t>(due), static_cast<std::uint32_t>(due >> 32), &Record, &calls));
    EXPECT_EQ(timer.GetDueTime(), static_cast<std::int64_t>(due));
    ASSERT_TRUE(WaitAlertablyFor([&] { return calls.Count() == 1; }));
    std::lock_guard lock(calls.mutex);
    EXPECT_GE(calls.expiries[0] + 10 * 10000ull, due);  // not early (10 ms slack for clock rounding)
}

TEST(CWaitableTimer, StartAtSystemTime) {
    Calls calls;
    CWaitableTimer timer;
    const platform::SystemTime soon = platform::ToSystemTimeUtc(platform::Now() + std::chrono::milliseconds(30));
    ASSERT_TRUE(timer.StartAt(&soon, &Record, &calls));
    // Only the sign is checked, because SystemTime holds whole milliseconds and the conversion may
    // round the due time.
    EXPECT_GT(timer.GetDueTime(), 0);
    EXPECT_TRUE(WaitAlertablyFor([&] { return calls.Count() == 1; }));
}
