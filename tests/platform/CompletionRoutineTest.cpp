/*
 * Checks routines that one thread queues for another, named by a token, and that run when the
 * target thread waits alertably. Such a wait runs what is queued and then reports IoCompletion,
 * while a plain wait leaves the queue alone. A helper thread publishes its token before its body
 * runs, so a test can queue to it as soon as the helper is constructed. The last test covers
 * threads that have ended, whose routines are dropped unrun.
 */
#include "platform/CompletionRoutine.h"
#include "platform/Event.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::Event;
using platform::WaitStatus;

// A thread that publishes its token, then runs `body`.
class TokenThread {
public:
    template <typename Body>
    explicit TokenThread(Body body)
        : m_thread([this, body] {
              {
                  // The lock is released before the event is set and the body runs; holding it
                  // through the body would block Token() and Id() until the thread ended.
                  std::lock_guard lock(m_mutex);
                  m_token = platform::CurrentThreadToken();
                  m_id = std::this_thread::get_id();
              }
              m_ready.Set();
              body();
          }) {
        // The constructor returns only once the token is published, so callers need no wait of
        // their own.
        m_ready.Wait(10s);
    }
    platform::ThreadToken Token() {
        std::lock_guard lock(m_mutex);
        return m_token;
    }
    std::thread::id Id() {
        std::lock_guard lock(m_mutex);
        return m_id;
    }
    void Join() { m_thread.join(); }

private:
    std::mutex m_mutex;
    platform::ThreadToken m_token;
    std::thread::id m_id;
    Event m_ready;
    // Declared last, so the mutex, the token and the event exist before the thread starts using
    // them and outlive it: a jthread joins in its destructor.
    std::jthread m_thread;
};

TEST(CompletionRoutineTest, AlertableWaitRunsRoutinesOnItsThreadInOrderThenReportsIoCompletion) {
    Event event, go;
    std::atomic<WaitStatus> result{WaitStatus::Failed};
    std::vector<int> order;
    std::thread::id ranOn;
    TokenThread worker([&] {
        // A plain wait holds the worker back without running anything, so both routines are queued
        // before the alertable wait begins.
        go.Wait(10s);
        result = event.WaitAlertable(10s);
    });
    ASSERT_TRUE(platform::QueueCompletionRoutine(worker.Token(), [&] {
        order.push_back(1);
        ranOn = std::this_thread::get_id();
    }));
    ASSERT_TRUE(platform::QueueCompletionRoutine(worker.Token(), [&] { order.push_back(2); }));
    go.Set();
    // The vector and the thread id are not atomic; the join makes the worker's writes visible
    // before they are read here.
    worker.Join();
    EXPECT_EQ(result, WaitStatus::IoCompletion);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranOn, worker.Id());
}

TEST(CompletionRoutineTest, RoutineQueuedDuringAlertableWaitEndsIt) {
    std::atomic<bool> waiting{false};
    std::atomic<WaitStatus> result{WaitStatus::Failed};
    std::atomic<int> ran{0};
    TokenThread worker([&] {
        // The flag is set just before the sleep, so the routine may arrive shortly before or
        // during it. Both must end the sleep, which has no time limit.
        waiting = true;
        result = platform::SleepAlertable(platform::kInfinite);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return waiting.load(); }));
    ASSERT_TRUE(platform::QueueCompletionRoutine(worker.Token(), [&] { ++ran; }));
    worker.Join();
    EXPECT_EQ(result, WaitStatus::IoCompletion);
    EXPECT_EQ(ran, 1);
}

TEST(CompletionRoutineTest, NonAlertableWaitsLeaveRoutinesQueued) {
    Event event;
    int ran = 0;
    ASSERT_TRUE(platform::QueueCompletionRoutine(platform::CurrentThreadToken(), [&] { ++ran; }));
    // Neither a plain wait that times out nor one that succeeds may run the queued routine.
    EXPECT_EQ(event.Wait(20ms), WaitStatus::Timeout);
    event.Set();
    EXPECT_EQ(event.Wait(0ms), WaitStatus::Signalled);
    EXPECT_EQ(ran, 0);
    // A pending routine ends an alertable wait first, even on a signalled event.
    event.Set();
    EXPECT_EQ(event.WaitAlertable(0ms), WaitStatus::IoCompletion);
    EXPECT_EQ(ran, 1);
    // The wait that ran the routine did not use up the signal, so the event still satisfies this
    // one. The queue is empty by then, and the sleep below runs to its timeout.
    EXPECT_EQ(event.WaitAlertable(0ms), WaitStatus::Signalled);
    EXPECT_EQ(platform::SleepAlertable(10ms), WaitStatus::Timeout);
}

TEST(CompletionRoutineTest, WaitForMultipleAlertableRunsRoutines) {
    Event a, b;
    // Neither event is ever set, so only the queued routine can end the wait before its ten
    // seconds are over.
    Event* const events[] = {&a, &b};
    int ran = 0;
    platform::QueueCompletionRoutine(platform::CurrentThreadToken(), [&] { ++ran; });
    EXPECT_EQ(platform::WaitForMultipleAlertable(events, false, 10s).status, WaitStatus::IoCompletion);
    EXPECT_EQ(ran, 1);
}

TEST(CompletionRoutineTest, RoutinesForAnEndedThreadAreDroppedSafely) {
    auto unrun = std::make_shared<int>(0);
    std::weak_ptr<int> unrunWatch = unrun;
    Event queued;
    platform::ThreadToken token;
    {
        TokenThread worker([&] { queued.Wait(10s); });  // never waits alertably
        token = worker.Token();
        // The pointer is moved in, leaving the queued routine as its only owner. The weak pointer
        // therefore expires exactly when the routine is destroyed.
        ASSERT_TRUE(platform::QueueCompletionRoutine(token, [held = std::move(unrun)] { ++*held; }));
        queued.Set();
        worker.Join();
    }
    EXPECT_TRUE(unrunWatch.expired()) << "the dropped routine's captures are released";
    auto late = std::make_shared<int>(0);
    EXPECT_FALSE(platform::QueueCompletionRoutine(token, [late] { ++*late; }));
    // A count of 1 shows that the refused call kept no copy of the routine.
    EXPECT_EQ(late.use_count(), 1);
    // A token that was never taken from a thread is refused like that of an ended one.
    EXPECT_FALSE(platform::QueueCompletionRoutine(platform::ThreadToken{}, [] {}));
}

}  // namespace
