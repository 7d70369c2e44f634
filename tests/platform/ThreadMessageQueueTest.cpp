/*
 * Exercises a per-thread message queue with real threads: posting by thread id, quit, the post
 * limit, timers and dispatch. A queue belongs to the thread that calls Current(), and its Owner()
 * is the id that posts are addressed to. LoopThread runs a GetMessage loop on its own thread and
 * records what it takes, for tests that post from elsewhere. OnFreshThread gives a test body a new
 * thread, so messages, timers or a quit left by one test cannot reach the next.
 */
#include "platform/Event.h"
#include "platform/ThreadMessageQueue.h"

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::Event;
using platform::ThreadMessage;
using platform::ThreadMessageQueue;

// A message loop on its own thread, recording what it takes.
class LoopThread {
public:
    LoopThread()
        : m_thread([this] {
              // Current() has to come before m_ready is set: a post to a thread without a queue
              // fails, so Id() is of use only after this call.
              auto& queue = ThreadMessageQueue::Current();
              m_id = queue.Owner();
              m_ready.Set();
              ThreadMessage message;
              while (queue.GetMessage(message)) {
                  // The lock covers only the push, not the blocking GetMessage, so Taken() can
                  // copy while the loop waits.
                  std::lock_guard lock(m_mutex);
                  m_taken.push_back(message);
              }
              // GetMessage returned false for the quit message but still filled it in; its wParam
              // is the exit code.
              m_quitCode = static_cast<int>(message.wParam);
          }) {
        m_ready.Wait(10s);
    }
    // The quit ends the loop so that m_thread's own destructor can join; without it that join
    // would block. After Join() the thread is gone and this post simply fails.
    ~LoopThread() { ThreadMessageQueue::PostThreadMessage(m_id, platform::kWmQuit, 0, 0); }
    platform::ThreadId Id() const { return m_id; }
    std::vector<ThreadMessage> Taken() {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }
    // Needs a quit posted beforehand, or it blocks, and may be called once, as joining a joined
    // thread throws. The join also makes m_quitCode readable without the lock.
    int Join() {
        m_thread.join();
        return m_quitCode;
    }

private:
    std::mutex m_mutex;
    std::vector<ThreadMessage> m_taken;
    platform::ThreadId m_id = 0;
    int m_quitCode = -1;
    Event m_ready;
    // Must stay the last member: the thread starts during construction and uses the members above,
    // and on destruction it is joined before they go.
    std::jthread m_thread;
};

// Runs `body` on a new thread, so it starts with a queue of its own.
template <typename Body>
void OnFreshThread(Body body) {
    // Joining at once keeps locals that `body` captured by reference alive for as long as it runs.
    std::jthread(body).join();
}

TEST(ThreadMessageQueueTest, PostingFailsWithoutAQueue) {
    Event gotId, release;
    std::atomic<platform::ThreadId> id{0};
    // This thread asks only for its id and never calls Current(), so it has no queue. It is kept
    // alive until `release`, so the refused post cannot be put down to an ended thread.
    std::jthread noQueue([&] {
        id = ThreadMessageQueue::CurrentThreadId();
        gotId.Set();
        release.Wait(10s);
    });
    gotId.Wait(10s);
    EXPECT_FALSE(ThreadMessageQueue::PostThreadMessage(id, platform::kWmUser, 1, 2));
    release.Set();
    noQueue.join();

    LoopThread loop;
    const auto loopId = loop.Id();
    ASSERT_TRUE(ThreadMessageQueue::PostThreadMessage(loopId, platform::kWmQuit, 0, 0));
    loop.Join();
    EXPECT_FALSE(ThreadMessageQueue::PostThreadMessage(loopId, platform::kWmUser, 1, 2)) << "the thread has ended";
}

TEST(ThreadMessageQueueTest, PostsFromManyThreadsArriveOnceEachInEachSendersOrder) {
    constexpr int kSenders = 4, kEach = 500;
    LoopThread loop;
    {
        // The inner scope ends by joining every sender, so all posts are in before the wait below
        // starts.
        std::vector<std::jthread> senders;
        for (int s = 0; s < kSenders; ++s) {
            senders.emplace_back([&, s] {
                for (int i = 0; i < kEach; ++i) {
                    // A refused post is repeated with the same i before the next one, so nothing
                    // is lost and the sender's order holds.
                    while (!ThreadMessageQueue::PostThreadMessage(loop.Id(), platform::kWmUser + 1, s, i)) {
                        std::this_thread::yield();  // full queue: retry
                    }
                }
            });
        }
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return loop.Taken().size() == kSenders * kEach; }));
    // Holds the next number expected from each sender, starting at 0. A lost, doubled or swapped
    // message breaks the match, and the total of 4 * 500 = 2000 rules out a missing tail.
    std::map<std::uintptr_t, std::intptr_t> next;
    for (const auto& m : loop.Taken()) {
        EXPECT_EQ(m.lParam, next[m.wParam]++);
    }
}

TEST(ThreadMessageQueueTest, QuitComesAfterPostedMessagesWithItsExitCode) {
    OnFreshThread([] {
        auto& queue = ThreadMessageQueue::Current();
        ASSERT_TRUE(ThreadMessageQueue::PostThreadMessage(queue.Owner(), platform::kWmUser, 1, 0));
        // Asked for between two posts, yet the quit is delivered last: it is held back until the
        // posted messages are taken.
        queue.PostQuitMessage(7);
        ASSERT_TRUE(ThreadMessageQueue::PostThreadMessage(queue.Owner(), platform::kWmUser, 2, 0));
        ThreadMessage m;
        // Peeking with false leaves the message in the queue, so the GetMessage below returns the
        // same one.
        ASSERT_TRUE(queue.PeekMessage(m, false));
        EXPECT_EQ(m.wParam, 1u);
        ASSERT_TRUE(queue.GetMessage(m));
        EXPECT_EQ(m.wParam, 1u);
        ASSERT_TRUE(queue.GetMessage(m));
        EXPECT_EQ(m.wParam, 2u);
        EXPECT_FALSE(queue.GetMessage(m));
        EXPECT_EQ(m.message, platform::kWmQuit);
        EXPECT_EQ(m.wParam, 7u);
        // GetMessage has used up the quit, so it is not reported again.
        EXPECT_FALSE(queue.PeekMessage(m, true));
    });
}

TEST(ThreadMessageQueueTest, FullQueueRefusesPosts) {
    OnFreshThread([] {
        auto& queue = ThreadMessageQueue::Current();
        // Nothing is taken during the loop, so exactly kPostLimit messages are pending after it
        // and taking a single one makes room again.
        for (std::size_t i = 0; i < ThreadMessageQueue::kPostLimit; ++i) {
            ASSERT_TRUE(ThreadMessageQueue::PostThreadMessage(queue.Owner(), platform::kWmUser, i, 0));
        }
        EXPECT_FALSE(ThreadMessageQueue::PostThreadMessage(queue.Owner(), platform::kWmUser, 0, 0));
        ThreadMessage m;
        ASSERT_TRUE(queue.PeekMessage(m, true));
        EXPECT_TRUE(ThreadMessageQueue::PostThreadMessage(queue.Owner(), platform::kWmUser, 0, 0));
    });
}

TEST(ThreadMessageQueueTest, TimerIsPeriodicUntilKilledAndWaitsBehindPostedMessages) {
    OnFreshThread([] {
        auto& queue = ThreadMessageQueue::Current();
        // An id of 0 asks for a new timer; a result of 0 would mean that none was set.
        const auto id = queue.SetTimer(0, 10ms);
        ASSERT_NE(id, 0u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ThreadMessageQueue::PostThreadMessage(queue.Owner(), platform::kWmUser, i, 0));
        }
        // Nobody sets this temporary event, so the wait is a plain delay of three timer periods.
        Event().Wait(30ms);  // the timer is due now
        ThreadMessage m;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue.GetMessage(m));
            EXPECT_EQ(m.message, platform::kWmUser);
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue.GetMessage(m));
            EXPECT_EQ(m.message, platform::kWmTimer);
            EXPECT_EQ(m.wParam, id);
        }
        EXPECT_TRUE(queue.KillTimer(id));
        EXPECT_FALSE(queue.KillTimer(id));
        EXPECT_FALSE(queue.KillTimer(0));
        Event().Wait(30ms);
        EXPECT_FALSE(queue.PeekMessage(m, true)) << "no timer message after KillTimer";
    });
}

TEST(ThreadMessageQueueTest, TimerIdsAreUniqueAndAnExistingIdIsReArmed) {
    OnFreshThread([] {
        auto& queue = ThreadMessageQueue::Current();
        std::set<std::uintptr_t> ids;
        std::uintptr_t otherThreadId = 0;
        // The temporary thread is joined at the end of the statement, so otherThreadId is written
        // before it is read.
        std::jthread([&] { otherThreadId = ThreadMessageQueue::Current().SetTimer(0, 1h); }).join();
        ids.insert(otherThreadId);
        for (int i = 0; i < 5; ++i) ids.insert(queue.SetTimer(0, 1h));
        // One id from the other thread and five from this one: six distinct values, none of them
        // 0.
        EXPECT_EQ(ids.size(), 6u);
        EXPECT_EQ(ids.count(0), 0u);
        // The largest id in the set; it has to be one of this queue's five, since the next check
        // expects an existing timer to keep its id.
        const auto first = *ids.rbegin();
        EXPECT_EQ(queue.SetTimer(first, 10ms), first);
        EXPECT_NE(queue.SetTimer(otherThreadId, 1h), otherThreadId) << "another thread's id is not this queue's timer";
    });
}

TEST(ThreadMessageQueueTest, DispatchRunsTheTimerProcedure) {
    OnFreshThread([] {
        auto& queue = ThreadMessageQueue::Current();
        std::vector<std::uintptr_t> fired;
        // The procedure runs inside DispatchMessage on this thread, so `fired` needs no lock and
        // Current() is the queue that holds the timer.
        const auto id = queue.SetTimer(0, 10ms, [&](std::uintptr_t timerId) {
            fired.push_back(timerId);
            ThreadMessageQueue::Current().KillTimer(timerId);  // one-shot use
        });
        ThreadMessage m;
        ASSERT_TRUE(queue.GetMessage(m));
        EXPECT_TRUE(queue.DispatchMessage(m));
        EXPECT_EQ(fired, std::vector<std::uintptr_t>{id});
        // The message is still in hand, but its timer no longer exists, so no procedure runs.
        EXPECT_FALSE(queue.DispatchMessage(m)) << "killed";
        EXPECT_FALSE(queue.DispatchMessage(ThreadMessage{platform::kWmUser, 0, 0}));
    });
}

}  // namespace
