/*
 * Exercises timers that deliver their expiries as events to an owning component, from a manager
 * thread shared by the timers. RecordingOwner stores each event with its time and thread under a
 * mutex, and the tests wait on those records. To show that something does not happen, a test arms
 * a second "sentinel" timer with a longer delay and checks the records once that one has expired.
 * Clock jumps are simulated by shifting the platform clock, which the fixture resets afterwards.
 * Throughout, 0 means accepted, 2 means refused or idle, and 16 means that no manager exists.
 */
#include "kivtools/CTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "kivtools/CTimerManager.h"
#include "platform/Clock.h"
#include "tests/support/TestRoot.h"

namespace {

using testsupport::WaitFor;
// Upper bound for a wait, not a pause: WaitFor gets it as the limit, so it can be generous for
// slow machines.
constexpr auto kDeadline = std::chrono::seconds(10);

// Reads the platform clock, the one ShiftBy moves, so recorded times include simulated jumps. The
// 10 s jump in the shift test therefore shows up in atMs.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::Now().time_since_epoch()).count();
}

struct Expiry {
    EComponentId source;
    EEventType type;
    std::uint16_t id;
    std::int64_t atMs;
    std::thread::id thread;
};

// A component that records the events it is handed.
class RecordingOwner : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // Runs on the manager's thread. The lock is released before onEvent is called, because a
    // handler may call Count, which takes the same non-recursive mutex and would deadlock.
    int OnEvent(const CKIVEvent& event) override {
        {
            std::lock_guard lock(m_mutex);
            // The cast brings the id back to unsigned 16 bits, so that an id such as 40000
            // compares equal to the number given to the timer.
            m_expiries.push_back({event.GetSource(), event.GetType(), static_cast<std::uint16_t>(event.GetUserType()),
                                  NowMs(), std::this_thread::get_id()});
        }
        if (onEvent) onEvent(event);
        return 0;
    }

    // Returns a copy made under the lock, so a test can index it while the manager thread goes on
    // recording.
    std::vector<Expiry> Expiries() const {
        std::lock_guard lock(m_mutex);
        return m_expiries;
    }
    std::size_t Count(std::uint16_t id) const {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (const auto& e : m_expiries) n += e.id == id ? 1 : 0;
        return n;
    }
    // Tests for at least n, as a periodic timer may expire again between two polls; exact counts
    // are checked separately.
    bool WaitCount(std::uint16_t id, std::size_t n) const {
        return WaitFor([&] { return Count(id) >= n; }, kDeadline);
    }

    // Runs on the manager's thread, after the event is recorded.
    std::function<void(const CKIVEvent&)> onEvent;

private:
    mutable std::mutex m_mutex;
    std::vector<Expiry> m_expiries;
};

class CTimerTest : public ::testing::Test {
protected:
    // Clock offsets last beyond a test body, so a shift left in place would distort the due times
    // of the next test.
    void TearDown() override { platform::ResetClockOffsets(); }
};

TEST_F(CTimerTest, ManagerLivesFromFirstToLastTimer) {
    // ShiftAllTimers serves as a probe here: it returns 16 while there is no manager and 0 once a
    // timer has brought one into being. A shift of 0 asks the question without moving a due time.
    EXPECT_EQ(CTimerManager::ShiftAllTimers(100), 16);
    {
        // The owner is declared before its timers, here and in the other tests, so it is destroyed
        // after them and no expiry reaches a dead object.
        RecordingOwner owner;
        CTimer first(&owner, 1);
        EXPECT_EQ(CTimerManager::ShiftAllTimers(0), 0);
        { CTimer second(&owner, 2); }
        EXPECT_EQ(CTimerManager::ShiftAllTimers(0), 0);  // first still alive
    }
    // The last timer's destruction stopped the thread and deleted the manager.
    EXPECT_EQ(CTimerManager::ShiftAllTimers(0), 16);

    // A second round shows that a manager created after the first was deleted has a working
    // thread.
    RecordingOwner owner;
    {
        CTimer again(&owner, 3);
        ASSERT_EQ(again.Arm(5, false), 0);
        EXPECT_TRUE(owner.WaitCount(3, 1));
    }
    EXPECT_EQ(CTimerManager::ShiftAllTimers(0), 16);
}

TEST_F(CTimerTest, OneShotExpiresOnceAsTimerEventOnTheManagerThread) {
    RecordingOwner owner;
    CTimer timer(&owner, 40000);  // ids use all 16 bits
    CTimer sentinel(&owner, 2);
    ASSERT_EQ(timer.Arm(10, false), 0);
    EXPECT_FALSE(timer.IsPeriodic());
    EXPECT_EQ(timer.GetDelay(), 10u);
    ASSERT_TRUE(owner.WaitCount(40000, 1));

    // Armed only after the one-shot has expired, this leaves 60 ms in which a wrong second expiry
    // of a 10 ms timer would be recorded.
    ASSERT_EQ(sentinel.Arm(60, false), 0);
    ASSERT_TRUE(owner.WaitCount(2, 1));
    EXPECT_EQ(owner.Count(40000), 1u);
    EXPECT_EQ(timer.Disarm(), 2);  // an expired one-shot is idle

    const auto expiries = owner.Expiries();
    ASSERT_EQ(expiries.size(), 2u);
    EXPECT_EQ(expiries[0].source, SELF_COMP);
    EXPECT_EQ(expiries[0].type, TIMER_EVENT);
    EXPECT_EQ(expiries[0].id, 40000);
    EXPECT_NE(expiries[0].thread, std::this_thread::get_id());
    // Both expiries come from the same thread, and the check above shows that it is not the test's
    // own.
    EXPECT_EQ(expiries[0].thread, expiries[1].thread);
}

TEST_F(CTimerTest, RefusesZeroDelayNullAndUnknownTimers) {
    RecordingOwner owner;
    CTimer timer(&owner, 1);
    // Calling the manager directly reaches cases that CTimer's own methods do not offer, such as a
    // null timer or registering twice.
    CTimerManager* const manager = CTimerManager::GetInstance();

    EXPECT_EQ(timer.Arm(0, false), 2);
    EXPECT_EQ(timer.Disarm(), 2);  // stayed idle
    EXPECT_EQ(manager->Arm(nullptr), 2);
    EXPECT_EQ(manager->Register(&timer), 2);
    EXPECT_FALSE(manager->IsEmpty());

    // The first call succeeds and the second is refused, after which Arm and Disarm no longer know
    // the timer.
    EXPECT_EQ(manager->Unregister(&timer), 0);
    EXPECT_EQ(manager->Unregister(&timer), 2);
    EXPECT_EQ(manager->Arm(&timer), 2);
    EXPECT_EQ(manager->Disarm(&timer), 2);
    // Puts the timer back to the registered state its constructor gave it before it goes out of
    // scope.
    EXPECT_EQ(manager->Register(&timer), 0);
}

TEST_F(CTimerTest, RefusedArmLeavesAnArmedPeriodicTimerAsItWas) {
    RecordingOwner owner;
    CTimer timer(&owner, 1);
    // Taken before Arm, so the lower bound holds however long the call takes: the third expiry of
    // a 20 ms period is due no earlier than start + 60.
    const std::int64_t start = NowMs();
    ASSERT_EQ(timer.Arm(20, true), 0);
    EXPECT_EQ(timer.Arm(0, false), 2);
    EXPECT_EQ(timer.GetDelay(), 20u);
    EXPECT_TRUE(timer.IsPeriodic());

    ASSERT_TRUE(owner.WaitCount(1, 3));
    EXPECT_EQ(timer.Disarm(), 0);
    const auto expiries = owner.Expiries();
    EXPECT_GE(expiries[2].atMs, start + 60);  // still 20 ms apart, not a period of 0
}

TEST_F(CTimerTest, DisarmOrDestroyStopsAnArmedTimer) {
    RecordingOwner owner;
    CTimer disarmed(&owner, 1);
    CTimer sentinel(&owner, 3);
    ASSERT_EQ(disarmed.Arm(20, false), 0);
    EXPECT_EQ(disarmed.Disarm(), 0);
    EXPECT_EQ(disarmed.Disarm(), 2);
    {
        // Periodic on purpose: if destruction failed to stop it, it would expire several times
        // during the 80 ms sentinel wait below.
        CTimer destroyed(&owner, 2);
        ASSERT_EQ(destroyed.Arm(20, true), 0);
    }
    ASSERT_EQ(sentinel.Arm(80, false), 0);
    ASSERT_TRUE(owner.WaitCount(3, 1));
    EXPECT_EQ(owner.Count(1), 0u);
    EXPECT_EQ(owner.Count(2), 0u);
}

TEST_F(CTimerTest, RearmRestartsFromNowWithTheNewDelay) {
    RecordingOwner owner;
    CTimer timer(&owner, 1);
    CTimer sentinel(&owner, 2);
    ASSERT_EQ(timer.Arm(30, false), 0);
    const std::int64_t rearmed = NowMs();
    ASSERT_EQ(timer.Arm(250, false), 0);
    EXPECT_EQ(timer.GetDelay(), 250u);
    // The 100 ms sentinel falls between the old delay of 30 ms and the new one of 250 ms. If the
    // first due time were still in force, the timer would be recorded before the sentinel.
    ASSERT_EQ(sentinel.Arm(100, false), 0);

    ASSERT_TRUE(owner.WaitCount(2, 1));
    EXPECT_EQ(owner.Count(1), 0u);  // the 30 ms due time is forgotten
    ASSERT_TRUE(owner.WaitCount(1, 1));
    const auto expiries = owner.Expiries();
    ASSERT_EQ(expiries.size(), 2u);
    EXPECT_EQ(expiries[1].id, 1);
    EXPECT_GE(expiries[1].atMs, rearmed + 250);
}

TEST_F(CTimerTest, PeriodicTimerDoesNotDriftWhenDeliveriesAreLate) {
    // On the programs' clock: a period of 100 s whose first expiry is delivered 30 s late. Re-armed
    // from its due time, the timer is due again at 200 s; re-armed from the late delivery it would
    // be 30 s later, far beyond this test's wait.
    using std::chrono::seconds;
    RecordingOwner owner;
    CTimer timer(&owner, 9);
    ASSERT_EQ(timer.Arm(100000, true), 0);
    EXPECT_TRUE(timer.IsPeriodic());
    // 130 s is the 100 s period plus 30 s of lateness. The shift alone does not wake the manager,
    // hence the ShiftAllTimers(0) that follows.
    platform::ShiftBy(seconds(130));
    ASSERT_EQ(CTimerManager::ShiftAllTimers(0), 0);  // moves no timer, wakes the manager
    ASSERT_TRUE(owner.WaitCount(9, 1));
    // Brings the total to 200 s, exactly the second due time when counted from the first one.
    // Counted from the late delivery it would be 230 s, and the wait below would time out.
    platform::ShiftBy(seconds(70));
    ASSERT_EQ(CTimerManager::ShiftAllTimers(0), 0);
    ASSERT_TRUE(owner.WaitCount(9, 2));
    EXPECT_EQ(timer.Disarm(), 0);
    EXPECT_EQ(owner.Count(9), 2u);
}

TEST_F(CTimerTest, TimersDueInOnePassAreDeliveredInArmedOrder) {
    RecordingOwner owner;
    CTimer b(&owner, 'B');
    CTimer a(&owner, 'A');
    CTimer c(&owner, 'C');
    ASSERT_EQ(b.Arm(500, false), 0);
    ASSERT_EQ(a.Arm(300, false), 0);  // due earlier, armed later
    ASSERT_EQ(c.Arm(400, false), 0);
    // The delays of 500, 300 and 400 ms become overdue together, by about 500, 700 and 600 ms.
    // Sorting by due time would give A, C, B; the expected order B, A, C is the order of arming.
    ASSERT_EQ(CTimerManager::ShiftAllTimers(-1000), 0);  // all due now

    ASSERT_TRUE(WaitFor([&] { return owner.Expiries().size() == 3; }, kDeadline));
    const auto expiries = owner.Expiries();
    EXPECT_EQ(expiries[0].id, 'B');
    EXPECT_EQ(expiries[1].id, 'A');
    EXPECT_EQ(expiries[2].id, 'C');
}

TEST_F(CTimerTest, ShiftAfterAClockChangeKeepsTheRemainingTime) {
    RecordingOwner owner;
    CTimer timer(&owner, 1);
    CTimer sentinel(&owner, 2);
    const std::int64_t armed = NowMs();
    ASSERT_EQ(timer.Arm(200, false), 0);
    platform::ShiftBy(std::chrono::seconds(10));  // the clock jumps forward
    // Moves the due time by the same 10 s as the clock, leaving about 200 ms to go. Without it the
    // timer would be overdue at once and arrive before the sentinel, which is armed after the jump
    // and needs no correction.
    ASSERT_EQ(CTimerManager::ShiftAllTimers(10000), 0);
    ASSERT_EQ(sentinel.Arm(60, false), 0);

    ASSERT_TRUE(owner.WaitCount(2, 1));
    EXPECT_EQ(owner.Count(1), 0u);
    ASSERT_TRUE(owner.WaitCount(1, 1));
    // Index 1 is the timer under test, since the sentinel was recorded first. The bound adds the
    // jump to the delay because atMs is read from the shifted clock.
    EXPECT_GE(owner.Expiries()[1].atMs, armed + 10000 + 200);
}

TEST_F(CTimerTest, NegativeShiftBringsDueTimesForward) {
    RecordingOwner owner;
    CTimer timer(&owner, 1);
    ASSERT_EQ(timer.Arm(60000, false), 0);
    // Cancels the whole 60 s delay, so the timer is due immediately and the wait ends long before
    // its limit.
    ASSERT_EQ(CTimerManager::ShiftAllTimers(-60000), 0);
    EXPECT_TRUE(owner.WaitCount(1, 1));
}

TEST_F(CTimerTest, OwnersSharingATimerIdGetOnlyTheirOwnExpiries) {
    RecordingOwner first;
    RecordingOwner second;
    CTimer mine(&first, 7);
    CTimer theirs(&second, 7);
    ASSERT_EQ(mine.Arm(10, false), 0);
    // Expires later than the other timer, so once it has arrived both deliveries are done and
    // either owner would have recorded a stray one.
    ASSERT_EQ(theirs.Arm(60, false), 0);
    ASSERT_TRUE(second.WaitCount(7, 1));
    EXPECT_EQ(first.Count(7), 1u);
    EXPECT_EQ(second.Count(7), 1u);
}

TEST_F(CTimerTest, ExpiryHandlerMayRearmOrDisarmOnTheManagerThread) {
    RecordingOwner owner;
    CTimer oneShot(&owner, 1);
    CTimer periodic(&owner, 2);
    CTimer sentinel(&owner, 3);
    // Set before a timer is armed, because the manager thread reads it. OnEvent records first, so
    // Count includes the current expiry: the one-shot is re-armed at counts 1 and 2 and left idle
    // at 3, and the periodic timer is disarmed at count 2.
    owner.onEvent = [&](const CKIVEvent& event) {
        if (event.GetUserType() == 1 && owner.Count(1) < 3) oneShot.Arm(5, false);
        if (event.GetUserType() == 2 && owner.Count(2) == 2) periodic.Disarm();
    };
    ASSERT_EQ(oneShot.Arm(5, false), 0);
    ASSERT_EQ(periodic.Arm(10, true), 0);
    ASSERT_TRUE(owner.WaitCount(1, 3));
    ASSERT_TRUE(owner.WaitCount(2, 2));

    // 80 ms spans several periods of both timers. As the sentinel is delivered on the same thread,
    // its arrival also shows that the handler calls for the earlier events have returned.
    ASSERT_EQ(sentinel.Arm(80, false), 0);
    ASSERT_TRUE(owner.WaitCount(3, 1));
    EXPECT_EQ(owner.Count(1), 3u);
    EXPECT_EQ(owner.Count(2), 2u);
    EXPECT_EQ(oneShot.Disarm(), 2);
    EXPECT_EQ(periodic.Disarm(), 2);
}

}  // namespace
