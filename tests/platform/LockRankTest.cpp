/*
 * Checks the order in which a thread may take locks: a blocking lock needs a higher rank than
 * those already held, unless the thread re-enters a recursive lock it owns. Permitted sequences
 * simply run. Forbidden ones end the process with a message, so they run as death tests in a child
 * process, and only where KIV_LOCK_RANKS is defined. Pausing while holding a component lock is
 * tested the same way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

#include "platform/Pause.h"
#include "platform/RecursiveLock.h"

namespace {

// Ranks rise inwards, so 10 has to be taken before 20. The peer shares rank 20 with the inner lock
// to show that equal ranks may not be nested either.
constexpr platform::LockId kOuter{"outer lock", 10};
constexpr platform::LockId kInner{"inner lock", 20};
constexpr platform::LockId kPeer{"peer lock", 20};

TEST(LockRankTest, RisingRanksAndReentryAreAllowed) {
    platform::RecursiveLock outer{kOuter};
    platform::RecursiveLock inner{kInner};
    {
        platform::RecursiveGuard first(outer);
        platform::RecursiveGuard again(outer);
        platform::RecursiveGuard second(inner);
        platform::RecursiveGuard innerAgain(inner);
    }
    // Released in full: the inner one alone, then the outer one, is a fresh start.
    { platform::RecursiveGuard second(inner); }
    // If the release above had left rank 20 on record, taking rank 10 here would count as going
    // down.
    platform::RecursiveGuard first(outer);
    platform::RecursiveGuard second(inner);
}

TEST(LockRankTest, TryLockOutOfOrderNeverBlocksSoIsAllowed) {
    platform::RecursiveLock outer{kOuter};
    platform::RecursiveLock inner{kInner};
    platform::RecursiveGuard second(inner);
    // Rank 10 is taken while 20 is held. An attempt that returns instead of waiting cannot
    // complete a deadlock, so the order is not enforced for it.
    ASSERT_TRUE(outer.try_lock());
    outer.unlock();
}

TEST(LockRankTest, WaitOnACondition) {
    platform::RankedMutex mutex{kInner};
    // The plain std::condition_variable works only with std::mutex; this one accepts any lock
    // type.
    std::condition_variable_any changed;
    bool ready = false;
    std::thread setter([&] {
        std::lock_guard guard(mutex);
        ready = true;
        changed.notify_all();
    });
    {
        std::unique_lock guard(mutex);
        // The wait unlocks the mutex and locks it again, and the rank record has to follow both.
        // The predicate also covers a setter that ran first, whose notification nobody would have
        // heard.
        changed.wait(guard, [&] { return ready; });
    }
    setter.join();
    platform::RecursiveLock outer{kOuter};
    platform::RecursiveGuard first(outer);  // nothing is left held by the wait
}

TEST(LockRankTest, APauseUnderNoComponentLockGoesOn) {
    platform::Pause(std::chrono::milliseconds(0), "free");
    platform::RecursiveLock component{platform::locks::kApplication};
    { platform::RecursiveGuard released(component); }
    platform::RecursiveLock state{platform::locks::kCashState};
    platform::RecursiveGuard guard(state);
    platform::Pause(std::chrono::milliseconds(1), "under a state lock, after the component lock");
}

#ifdef KIV_LOCK_RANKS
using LockRankDeathTest = ::testing::Test;

TEST_F(LockRankDeathTest, TakingALowerOrEqualRankStopsNamingBoth) {
    // This style starts the test program anew for the fatal statement instead of only forking,
    // which matters in a program whose tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const platform::LockId* held;
        const platform::LockId* taken;
        const char* message;
    };
    // The messages are regular expressions, hence the escaped parentheses. The first case steps
    // down from 20 to 10, the second stays at 20.
    const Case cases[] = {
        {&kInner, &kOuter, "taking \"outer lock\" \\(rank 10.*while holding \"inner lock\" \\(rank 20"},
        {&kInner, &kPeer, "taking \"peer lock\" \\(rank 20.*while holding \"inner lock\" \\(rank 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken->name);
        // The locks are built here but taken only inside the fatal statement, so the parent
        // process holds nothing when the next case starts.
        platform::RecursiveLock held{*c.held};
        platform::RecursiveLock taken{*c.taken};
        EXPECT_DEATH(
            {
                platform::RecursiveGuard first(held);
                platform::RecursiveGuard second(taken);
            },
            c.message);
    }
}

TEST_F(LockRankDeathTest, TakingAPlainLockTwiceStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::RankedMutex mutex{kInner};
    // The second lock has to be caught before it reaches the mutex, where a thread would otherwise
    // wait for itself.
    EXPECT_DEATH(
        {
            std::lock_guard first(mutex);
            std::lock_guard second(mutex);
        },
        "taking again \"inner lock\"");
}
TEST_F(LockRankDeathTest, APauseUnderAComponentLockStopsNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const platform::LockId* id : {&platform::locks::kMode, &platform::locks::kApplication,
                                       &platform::locks::kThreadedComponent, &platform::locks::kMsgCom}) {
        SCOPED_TRACE(id->name);
        platform::RecursiveLock component{*id};
        // The state lock is taken last, so the check must look past the innermost lock to name the
        // component. Its rank has to be above all four, or the rank check would end the process
        // before Pause does.
        platform::RecursiveLock state{platform::locks::kCashState};
        EXPECT_DEATH(
            {
                platform::RecursiveGuard outer(component);
                platform::RecursiveGuard inner(state);
                platform::Pause(std::chrono::milliseconds(0), "busy retry");
            },
            std::string("pause \"busy retry\" \\(0 ms\\) while holding \"") + id->name + "\"");
    }
}
#else
// Reports a skipped test, so that builds without the checks show that they were not run.
TEST(LockRankDeathTest, UncheckedInReleaseBuilds) { GTEST_SKIP() << "lock ranks are checked outside release builds"; }
#endif

}  // namespace
