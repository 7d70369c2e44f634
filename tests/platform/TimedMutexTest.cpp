// The timed locks: a lock held elsewhere makes a timed try fail and is handed to a waiter on its
// release; the recursive one is taken again by its owner only, and freed by its last unlock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "platform/TimedMutex.h"

namespace {

using namespace std::chrono_literals;

template <typename Mutex>
class TimedMutexTest : public ::testing::Test {};
using Mutexes = ::testing::Types<platform::TimedMutex, platform::RecursiveTimedMutex>;
TYPED_TEST_SUITE(TimedMutexTest, Mutexes);

TYPED_TEST(TimedMutexTest, AHeldLockTimesOutElsewhereAndGoesToAWaiterOnItsRelease) {
    TypeParam mutex;
    mutex.lock();
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock_for(20ms); }).get());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock(); }).get());
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        const bool taken = mutex.try_lock_until(std::chrono::steady_clock::now() + 60s);
        if (taken) mutex.unlock();
        return taken;
    });
    waiting.get_future().wait();
    mutex.unlock();
    EXPECT_TRUE(waiter.get());
    const std::unique_lock again(mutex, 1s);
    EXPECT_TRUE(again.owns_lock());
}

TEST(RecursiveTimedMutexTest, ItsOwnerTakesItAgainAndItsLastUnlockFreesIt) {
    platform::RecursiveTimedMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_TRUE(mutex.try_lock_for(1ms));
    const auto elsewhere = [&] {
        return std::async(std::launch::async,
                          [&] {
                              const bool taken = mutex.try_lock_for(20ms);
                              if (taken) mutex.unlock();
                              return taken;
                          })
            .get();
    };
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(elsewhere()) << "still held once";
    mutex.unlock();
    EXPECT_TRUE(elsewhere());
}

}  // namespace
