// Unsubscribe against deliveries under way, and the handles that end subscriptions.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "KivBase/CDispatcher.h"
#include "KivBase/CSubscription.h"
#include "KivBase/CThreadedComponent.h"
#include "KivCore/CKIVEvent.h"
#include "tests/KivBase/RecordingComponent.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using kivbasetest::EventLog;
using kivbasetest::MakeEvent;
using kivbasetest::RecordingComponent;

// A subscriber that runs a given action in its OnEvent and knows whether it
// is still alive when called.
class ActingComponent : public IComponent {
public:
    explicit ActingComponent(std::function<void()> action = {}) : m_action(std::move(action)) {
        // The set is shared by all instances and can change on the test's thread and on the
        // delivering thread, so access needs the lock.
        std::lock_guard guard(LiveLock());
        Live().insert(this);
    }
    ~ActingComponent() override {
        std::lock_guard guard(LiveLock());
        Live().erase(this);
    }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent&) override {
        {
            // The lock covers the lookup alone. The action below may destroy another
            // ActingComponent, whose destructor takes this same non-recursive lock on the same
            // thread.
            std::lock_guard guard(LiveLock());
            // The lookup compares the address and reads no member. Once raised, the flag stays up
            // until the next SetUp.
            if (!Live().count(this)) calledDead().store(true);
        }
        // Counted before the action runs, so a delivery still held inside its action is already
        // included.
        calls.fetch_add(1);
        if (m_action) m_action();
        return 0;
    }

    static std::atomic<bool>& calledDead() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    std::atomic<int> calls{0};

private:
    static std::set<const void*>& Live() {
        static std::set<const void*> live;
        return live;
    }
    static std::mutex& LiveLock() {
        static std::mutex lock;
        return lock;
    }
    std::function<void()> m_action;
};

// Holds the thread that enters it until opened.
class Gate {
public:
    void Enter() {
        std::unique_lock lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        // Waiting releases the lock, which lets Open take it. If Open came first, the predicate
        // already holds and the thread passes straight through. Nothing resets m_open, so a gate
        // serves one test run.
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool WaitEntered() {
        std::unique_lock lock(m_lock);
        // The time limit turns a delivery that never comes into a false result instead of a hang.
        return m_changed.wait_for(lock, 30s, [this] { return m_entered; });
    }
    void Open() {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Gives each test a dispatcher of its own, already started, and checks afterwards that no
// destroyed subscriber was called.
class CDispatcherUnsubscribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is static and would otherwise carry over from an earlier test in the same
        // process.
        ActingComponent::calledDead().store(false);
        ASSERT_EQ(dispatcher.Start(), 0);
    }
    void TearDown() override {
        dispatcher.Stop();
        // Read after the test body's local subscribers are gone and the dispatcher has been
        // stopped, so late calls count too.
        EXPECT_FALSE(ActingComponent::calledDead().load());
    }

    testsupport::TestRoot root;
    CDispatcher dispatcher;
};

TEST_F(CDispatcherUnsubscribeTest, WaitsForTheDeliveryUnderWay) {
    Gate gate;
    std::atomic<bool> deliveryDone{false};
    ActingComponent subscriber([&] {
        gate.Enter();
        deliveryDone.store(true);
    });
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &subscriber), 0);
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    // Unsubscribing before the event is handed out would leave nothing to wait for, so the test
    // goes on only once the action is inside the gate.
    ASSERT_TRUE(gate.WaitEntered());

    std::atomic<bool> returned{false};
    // A plain bool is enough: the unsubscribing thread writes it and the test reads it after the
    // join.
    bool doneWhenReturned = false;
    std::thread unsubscriber([&] {
        EXPECT_EQ(dispatcher.Unsubscribe(&subscriber), 0);
        doneWhenReturned = deliveryDone.load();
        returned.store(true);
    });
    // It cannot return while the delivery is held; a wrong one would within this wait.
    EXPECT_FALSE(testsupport::WaitFor([&] { return returned.load(); }, 300ms));
    // The gate must open before the join, because the other thread is waiting for the held
    // delivery and the join would never end.
    gate.Open();
    unsubscriber.join();
    EXPECT_TRUE(doneWhenReturned);
}

TEST_F(CDispatcherUnsubscribeTest, FromInsideItsOwnDeliveryReturnsAtOnce) {
    std::atomic<int> result{-1};
    ActingComponent* self = nullptr;
    // The action unsubscribes the very subscriber that is running it. Waiting for the delivery
    // under way would here mean waiting for itself. The start value -1 tells "not yet run" from
    // the expected 0.
    ActingComponent subscriber([&] { result.store(dispatcher.Unsubscribe(self)); });
    self = &subscriber;
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &subscriber), 0);
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    // A second event follows at once, to show that the unsubscribe made during the first one
    // already applies to it.
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    ASSERT_TRUE(testsupport::WaitFor([&] { return result.load() == 0; }));

    // The marker may subscribe before the second event is handed out, and then gets it too.
    EventLog log;
    RecordingComponent marker("marker", log);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &marker), 0);
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() >= 1; }));
    // The first event adds 1. The unsubscribe inside it keeps the second and third from raising
    // the count to 2 or 3.
    EXPECT_EQ(subscriber.calls.load(), 1);
    dispatcher.Unsubscribe(&marker);
}

TEST_F(CDispatcherUnsubscribeTest, SubscriberRemovedDuringADeliveryIsNotCalledFromTheOldList) {
    // The first subscriber of the pair unsubscribes and destroys the second
    // one while the event is being handed out.
    auto second = std::make_unique<ActingComponent>();
    ActingComponent first([&] {
        // Unsubscribe comes before the reset, so the dispatcher has dropped the pointer by the
        // time the object is destroyed.
        dispatcher.Unsubscribe(second.get());
        second.reset();
    });
    EventLog log;
    RecordingComponent third("third", log);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &first), 0);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, second.get()), 0);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &third), 0);
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    // A record from the third subscriber shows that the hand-out carried on after the second was
    // removed. A call to the destroyed one would raise the flag checked in TearDown.
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() == 1; }));
    EXPECT_EQ(second, nullptr);
    dispatcher.Unsubscribe(&first);
    dispatcher.Unsubscribe(&third);
}

TEST_F(CDispatcherUnsubscribeTest, SubscribersDestroyedRightAfterUnsubscribeWhileEventsFlow) {
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (!done.load()) dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    });
    for (int round = 0; round < 200; ++round) {
        auto subscriber = std::make_unique<ActingComponent>();
        ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, subscriber.get()), 0);
        // Even rounds unsubscribe a subscriber that has already been called, odd rounds one that
        // may not have been reached yet. With 200 rounds that is 100 of each. The object dies at
        // the end of its round, right after Unsubscribe.
        if (round % 2 == 0) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return subscriber->calls.load() > 0; }));
        }
        dispatcher.Unsubscribe(subscriber.get());
    }
    // The sender loops until it sees this flag, so it has to be set before the join.
    done.store(true);
    sender.join();
}

TEST_F(CDispatcherUnsubscribeTest, SubscriptionHandleEndsEveryPairOnReset) {
    EventLog log;
    RecordingComponent x("X", log);
    {
        CSubscription subscription(x);
        EXPECT_EQ(subscription.Subscribe(dispatcher, LOG_COMP, AUTO_EVENT), 0);
        EXPECT_EQ(subscription.Subscribe(dispatcher, PARAM_COMP, RETURN_EVENT), 0);
        // The pair is already held, so it is refused with 2 and the first subscription stays in
        // force.
        EXPECT_EQ(subscription.Subscribe(dispatcher, LOG_COMP, AUTO_EVENT), 2);
        dispatcher.OnEvent(MakeEvent(PARAM_COMP, RETURN_EVENT));
        ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() == 1; }));
        subscription.Reset();
        // The dispatcher answers 2 when it has no subscription left for the component, so Reset
        // has ended both pairs.
        EXPECT_EQ(dispatcher.Unsubscribe(&x), 2);
        // A handle that was reset can be used again.
        EXPECT_EQ(subscription.Subscribe(dispatcher, LOG_COMP, AUTO_EVENT), 0);
    }
    // The destructor ended the pair made after the reset.
    EXPECT_EQ(dispatcher.Unsubscribe(&x), 2);
}

// A threaded component on the program's dispatcher.
class Subscriber : public CThreadedComponent {
public:
    Subscriber() : CThreadedComponent(LOG_COMP) {}
    // Stopping here happens while the derived object is still whole; from the base destructor,
    // virtual calls would no longer reach its overrides. After the test's own Stop this is a
    // second call.
    ~Subscriber() override { Stop(); }
    int Activate() override {
        Subscribe(PARAM_COMP, AUTO_EVENT);
        Subscribe(ALARM_COMP, RETURN_EVENT);
        return 0;
    }
};

TEST(CThreadedComponentSubscriptionTest, StopEndsTheSubscriptions) {
    testsupport::TestRoot root;
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    EventLog log;
    RecordingComponent started("started", log);
    ASSERT_EQ(dispatcher.Start(), 0);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, START_EVENT, &started), 0);
    {
        Subscriber subscriber;
        ASSERT_EQ(subscriber.Start(), 0);
        // The start report follows Activate, so once it is logged both subscriptions have been
        // made and Stop has something to end.
        ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() == 1; }));
        subscriber.Stop();
        EXPECT_EQ(dispatcher.Unsubscribe(&subscriber), 2);
    }
    // The dispatcher is a shared instance that outlives this local recorder, so the recorder is
    // taken off before it goes out of scope.
    dispatcher.Unsubscribe(&started);
    dispatcher.Stop();
}

}  // namespace
