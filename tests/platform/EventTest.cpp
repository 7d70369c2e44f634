/*
 * Runs a recursive lock and waitable events through real threads: who gets the lock, how many
 * waiters one Set releases, and what a wait on several events returns and consumes. The threads
 * capture locals by reference, so they are joined on the spot or held as std::jthread declared
 * after those locals, which makes them end first. Waits on other threads allow ten seconds as an
 * upper bound, while a zero wait samples the state and, on an auto-reset event, also takes the
 * signal.
 */
#include "platform/Event.h"
#include "platform/RecursiveLock.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::Event;
using platform::WaitStatus;

TEST(RecursiveLockTest, OwnerReentersOthersWaitUntilFullyReleased) {
    platform::RecursiveLock lock{platform::locks::kTrace};
    std::atomic<bool> otherGotIt{false};
    {
        platform::RecursiveGuard outer(lock);
        platform::RecursiveGuard inner(lock);
        // The attempt has to come from another thread, since the owner would simply re-enter.
        // Joining at once makes otherGotIt final before it is read.
        std::thread([&] {
            otherGotIt = lock.try_lock();
            if (otherGotIt) lock.unlock();
        }).join();
        EXPECT_FALSE(otherGotIt);
    }
    std::thread([&] {
        otherGotIt = lock.try_lock();
        if (otherGotIt) lock.unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
    Event event(Event::ResetMode::Auto);
    std::atomic<int> released{0};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(10s) == WaitStatus::Signalled) ++released;
        });
    }
    // The waiters may not have reached Wait yet. The signal then stays pending for the first to
    // arrive, so the count becomes 1 either way.
    event.Set();
    ASSERT_TRUE(testsupport::WaitFor([&] { return released == 1; }));
    // The released waiter cleared the event: the other keeps waiting.
    EXPECT_EQ(event.Wait(0ms), WaitStatus::Timeout);
    EXPECT_EQ(released, 1);
    event.Set();
    ASSERT_TRUE(testsupport::WaitFor([&] { return released == 2; }));
}

TEST(EventTest, ManualResetReleasesAllAndStaysSignalledUntilReset) {
    Event event(Event::ResetMode::Manual);
    std::atomic<int> released{0};
    {
        // The inner scope joins all three waiters when the vector goes, so released is final at
        // the check below and needs no polling.
        std::vector<std::jthread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                if (event.Wait(10s) == WaitStatus::Signalled) ++released;
            });
        }
        event.Set();
    }
    EXPECT_EQ(released, 3);
    EXPECT_EQ(event.Wait(0ms), WaitStatus::Signalled);
    event.Reset();
    EXPECT_EQ(event.Wait(0ms), WaitStatus::Timeout);
}

TEST(EventTest, InitialStateAndTimeout) {
    Event signalled(Event::ResetMode::Auto, true);
    EXPECT_EQ(signalled.Wait(0ms), WaitStatus::Signalled);
    EXPECT_EQ(signalled.Wait(0ms), WaitStatus::Timeout);

    Event idle;
    // The steady clock does not jump with the system time, so the difference is a true minimum. No
    // maximum is checked, as a busy machine may wake the thread late.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.Wait(40ms), WaitStatus::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST(EventTest, WaitAnyGivesLowestSignalledIndexAndTakesOnlyThatOne) {
    Event a, b, c;
    // With b and c set, the first call gives index 1 and clears b, the second gives 2 and clears
    // c, and the third finds nothing. This relies on a default-constructed Event being auto-reset.
    b.Set();
    c.Set();
    Event* const events[] = {&a, &b, &c};
    const auto first = platform::WaitForMultiple(events, false, 0ms);
    EXPECT_EQ(first.status, WaitStatus::Signalled);
    EXPECT_EQ(first.index, 1u);
    const auto second = platform::WaitForMultiple(events, false, 0ms);
    EXPECT_EQ(second.status, WaitStatus::Signalled);
    EXPECT_EQ(second.index, 2u);
    EXPECT_EQ(platform::WaitForMultiple(events, false, 0ms).status, WaitStatus::Timeout);
}

TEST(EventTest, WaitAnyWakesOnSetFromAnotherThread) {
    Event a, b;
    Event* const events[] = {&a, &b};
    std::jthread setter([&] { b.Set(); });
    const auto outcome = platform::WaitForMultiple(events, false, 10s);
    EXPECT_EQ(outcome.status, WaitStatus::Signalled);
    EXPECT_EQ(outcome.index, 1u);
}

TEST(EventTest, WaitAllNeedsEveryEventAndTakesNoneEarly) {
    Event a, b(Event::ResetMode::Manual);
    Event* const events[] = {&a, &b};
    a.Set();
    // Only a is set, so the wait times out. The zero wait that follows proves a kept its signal
    // and also takes it, which is why a is set again afterwards.
    EXPECT_EQ(platform::WaitForMultiple(events, true, 20ms).status, WaitStatus::Timeout);
    EXPECT_EQ(a.Wait(0ms), WaitStatus::Signalled) << "a partial wait-all must not clear an auto-reset event";

    a.Set();
    std::jthread setter([&] { b.Set(); });
    EXPECT_EQ(platform::WaitForMultiple(events, true, 10s).status, WaitStatus::Signalled);
    EXPECT_EQ(a.Wait(0ms), WaitStatus::Timeout);    // auto-reset: taken
    EXPECT_EQ(b.Wait(0ms), WaitStatus::Signalled);  // manual-reset: stays
}

TEST(EventTest, BadListsFail) {
    Event a;
    EXPECT_EQ(platform::WaitForMultiple({}, false, 0ms).status, WaitStatus::Failed);
    Event* const withNull[] = {&a, nullptr};
    EXPECT_EQ(platform::WaitForMultiple(withNull, false, 0ms).status, WaitStatus::Failed);
}

TEST(EventTest, ManySettersAndOneConsumerLoseNoWakeUp) {
    // Each producer sets its own auto-reset event and waits for the consumer's ack.
    constexpr int kRounds = 500;
    // The two events alternate strictly: request, count, ack, next round. A lost wake-up therefore
    // shows as a timeout and cannot be hidden by a later Set.
    Event request, ack;
    std::atomic<int> handled{0};
    std::jthread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (request.Wait(10s) != WaitStatus::Signalled) return;
            ++handled;
            ack.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        request.Set();
        ASSERT_EQ(ack.Wait(10s), WaitStatus::Signalled);
    }
    // The consumer counts before it sets ack, so the last ack already implies 500, even if its
    // thread is still finishing.
    EXPECT_EQ(handled, kRounds);
}

}  // namespace
