/*
 * Passes CKIVEvent records through CMessageQueue and checks order, copying and waiting. Push
 * stores a copy, Pop waits until a record is there, and TryPop returns at once with false when
 * there is none. In the threaded tests the test thread does the popping while jthreads push or
 * queue completion routines. Events are mostly recognised by their user type, which MakeEvent
 * sets.
 */
#include "kivtools/CMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "platform/CompletionRoutine.h"
#include "tests/support/TestRoot.h"

namespace {

// The user type is 16 bits wide and signed, so marks must not exceed 32767.
CKIVEvent MakeEvent(std::int16_t userType) {
    CKIVEvent event(LOG_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

TEST(CMessageQueue, PopsCopiesInPushOrderWithoutBlocking) {
    CMessageQueue queue;
    CKIVEvent first = MakeEvent(1);
    ASSERT_EQ(first.AddInt(10, 1234), 0);
    queue.Push(first);
    first.Clear();  // the queue holds its own copy
    queue.Push(MakeEvent(2));
    queue.Push(MakeEvent(3));
    EXPECT_EQ(queue.GetSize(), 3u);

    CKIVEvent out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetUserType(), 1);
    EXPECT_EQ(out.GetSource(), LOG_COMP);
    EXPECT_EQ(out.GetType(), AUTO_EVENT);
    std::int32_t value = 0;
    EXPECT_EQ(out.GetInt(10, value), 0);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(queue.GetSize(), 2u);

    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetUserType(), 2);
    // TryPop takes the next record in the same order as Pop when one is waiting.
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out.GetUserType(), 3);

    // Empty: TryPop leaves the record as it was.
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out.GetUserType(), 3);
    EXPECT_EQ(queue.GetSize(), 0u);
}

TEST(CMessageQueue, KeepsEachProducersOrderAcrossThreads) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 200;
    CMessageQueue queue;
    // Declared after the queue, the threads are destroyed and so joined first, while the queue
    // still exists.
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            // The mark holds both producer and position: producer 3, item 199 gives 3199, and
            // dividing by 1000 gets both back. Items stay below 1000, so producers cannot overlap.
            for (int i = 0; i < kPerProducer; ++i) queue.Push(MakeEvent(static_cast<std::int16_t>(p * 1000 + i)));
        });
    }
    std::vector<int> next(kProducers, 0);
    CKIVEvent out;
    // Pop waits when the queue is empty, so the loop takes exactly the 4 * 200 = 800 events
    // pushed.
    for (int n = 0; n < kProducers * kPerProducer; ++n) {
        ASSERT_TRUE(queue.Pop(out));
        const int producer = out.GetUserType() / 1000;
        ASSERT_GE(producer, 0);
        // The two bounds guard the index into next below.
        ASSERT_LT(producer, kProducers);
        EXPECT_EQ(out.GetUserType() % 1000, next[producer]) << "producer " << producer;
        // Order between producers is free, so each has its own expected position. Setting it from
        // the event received, not by counting up, makes one gap report once and not again for each
        // later event.
        next[producer] = out.GetUserType() % 1000 + 1;
    }
    EXPECT_EQ(queue.GetSize(), 0u);
}

TEST(CMessageQueue, PopBlocksUntilAnotherThreadPushes) {
    CMessageQueue queue;
    std::atomic<bool> popping{false};
    std::jthread producer([&] {
        ASSERT_TRUE(testsupport::WaitFor([&] { return popping.load(); }));
        queue.Push(MakeEvent(77));
    });
    // The flag goes up just before Pop, so the push may come shortly before or during the wait.
    // Pop must deliver 77 in both cases.
    popping = true;
    CKIVEvent out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetUserType(), 77);
}

TEST(CMessageQueue, CompletionRoutinesRunInsidePopWithoutEndingIt) {
    CMessageQueue queue;
    // The token is taken on the test thread, so the routines are queued to the thread that will
    // sit in Pop.
    const auto owner = platform::CurrentThreadToken();
    const auto ownerId = std::this_thread::get_id();
    // The routine changes these on the popping thread while the helper polls ran, hence the
    // atomics.
    std::atomic<int> ran{0};
    std::atomic<bool> onOwner{true};
    const auto routine = [&] {
        if (std::this_thread::get_id() != ownerId) onOwner = false;
        ++ran;
    };
    std::jthread helper([&] {
        // Two routines, one after the other: each wakes the pop, which waits on.
        ASSERT_TRUE(platform::QueueCompletionRoutine(owner, routine));
        // Waiting for the first routine before queueing the second makes them two separate
        // interruptions of the same Pop.
        ASSERT_TRUE(testsupport::WaitFor([&] { return ran.load() == 1; }));
        ASSERT_TRUE(platform::QueueCompletionRoutine(owner, routine));
        ASSERT_TRUE(testsupport::WaitFor([&] { return ran.load() == 2; }));
        queue.Push(MakeEvent(5));
    });
    CKIVEvent out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetUserType(), 5);
    // The push follows the second routine, so a Pop that returns this event has outlasted both.
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(onOwner.load());
}

TEST(CMessageQueue, CopiesEveryHeaderFieldAndAFullDataArea) {
    CMessageQueue queue;
    // The upper half of the source is filled too and checked through the header, so a copy of the
    // low 16 bits alone would fail.
    CKIVEvent full(0xABCD0000u | RORORODUZ_COMP, RETURN_EVENT);
    full.SetUserType(-7);
    full.SetStatus(42);
    std::vector<std::uint8_t> filler(CKIVEvent::kDataSize - 8);
    // Multiplying by 31 gives 256 different values in a row before they repeat, so shifted or
    // swapped bytes show up: index 9 gives 279, stored as 23.
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i * 31);
    ASSERT_EQ(full.AddData(9, filler.data(), filler.size()), 0);
    queue.Push(full);

    CKIVEvent out;
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetHeader().source, 0xABCD0000u | RORORODUZ_COMP);
    EXPECT_EQ(out.GetType(), RETURN_EVENT);
    EXPECT_EQ(out.GetUserType(), -7);
    EXPECT_EQ(out.GetStatus(), 42);
    // The lengths must agree before the data is worth comparing.
    ASSERT_EQ(out.GetUsedLength(), full.GetUsedLength());
    std::vector<std::uint8_t> back(filler.size());
    ASSERT_EQ(out.GetData(9, back.data(), back.size()), 0);
    EXPECT_EQ(back, filler);
}

TEST(CMessageQueue, ReusedSlotsCarryNothingOfEarlierEvents) {
    CMessageQueue queue;
    CKIVEvent big(LOG_COMP, AUTO_EVENT);
    const std::vector<std::uint8_t> bytes(1000, 0xEE);
    // The big events carry tags 1 and 2, so leftovers in a slot could be found later by tag.
    ASSERT_EQ(big.AddData(1, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(big.AddInt(2, 99), 0);
    CKIVEvent out;
    // Enough rounds to go through every kept slot more than once.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i) queue.Push(big);
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(queue.Pop(out));
    }
    queue.Push(MakeEvent(3));
    // A default event has source 0, type STATUS_EVENT and no data. Old header fields would show
    // here.
    CKIVEvent empty;
    queue.Push(empty);

    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetUserType(), 3);
    EXPECT_EQ(out.GetUsedLength(), 0);
    std::int32_t value = 0;
    // Tag 2 was in the big events that went through before, so finding it would mean old data had
    // survived.
    EXPECT_EQ(out.GetInt(2, value), CKIVEvent::kTagAbsent);
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.GetSource(), 0);
    EXPECT_EQ(out.GetType(), STATUS_EVENT);
    EXPECT_EQ(out.GetUsedLength(), 0);
    EXPECT_EQ(queue.GetSize(), 0u);
}

}  // namespace
