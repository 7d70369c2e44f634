/*
 * Checks that the dispatcher hands queued events to the components subscribed for their source and
 * type, on a thread that runs between Start and Stop. The fixture starts a dispatcher for each
 * test, and recording components write what they receive into a shared log. Since delivery is
 * asynchronous, tests wait for a log size or send a marker event through the same queue before
 * they compare. Subscribing, unsubscribing, throwing subscribers and shutdown are tested on top of
 * this.
 */
#include "KivBase/CDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/CKIVEvent.h"
#include "tests/KivBase/RecordingComponent.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

namespace {

using kivbasetest::EventLog;
using kivbasetest::MakeEvent;
using kivbasetest::RecordingComponent;
using kivbasetest::SSeen;

// The root is declared first, so it exists before the dispatcher and is destroyed after it.
class CDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(dispatcher.Start(), 0); }
    void TearDown() override {
        // The thread has to end before the error handler is cleared, as it is the one that reports
        // subscriber exceptions.
        dispatcher.Stop();
        SetSoftwareErrorHandler({});
    }

    // Sends a marker event to a component of its own and waits until it arrives,
    // so every event sent before it has been handled.
    void Drain() {
        RecordingComponent marker("marker", markerLog);
        // The marker log is kept between calls, so the wait looks for growth and not for a fixed
        // size.
        const std::size_t before = markerLog.Size();
        // No test uses this source for its own events, so markers do not disturb the logs under
        // test.
        ASSERT_EQ(dispatcher.Subscribe(ALARM_COMP, STATUS_EVENT, &marker), 0);
        dispatcher.OnEvent(MakeEvent(ALARM_COMP, STATUS_EVENT));
        ASSERT_TRUE(testsupport::WaitFor([&] { return markerLog.Size() > before; }));
        // The marker is a local object and must leave the table before it goes out of scope.
        dispatcher.Unsubscribe(&marker);
    }

    testsupport::TestRoot root;
    CDispatcher dispatcher;
    EventLog log;
    EventLog markerLog;
};

TEST_F(CDispatcherTest, DeliversToEverySubscriberInSubscriptionOrder) {
    RecordingComponent x("X", log), y("Y", log);
    ASSERT_EQ(dispatcher.Subscribe(RORORODUZ_COMP, AUTO_EVENT, &x), 0);
    ASSERT_EQ(dispatcher.Subscribe(RORORODUZ_COMP, AUTO_EVENT, &y), 0);
    // The second subscription to the same list returns 2 and adds nothing; otherwise X would
    // appear twice for each event below.
    EXPECT_EQ(dispatcher.Subscribe(RORORODUZ_COMP, AUTO_EVENT, &x), 2);  // once per list

    for (std::int16_t code = 1; code <= 3; ++code) dispatcher.OnEvent(MakeEvent(RORORODUZ_COMP, AUTO_EVENT, code));
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() >= 6; }));
    // The wait ends at six entries; draining gives any surplus delivery the time to show up in the
    // comparison.
    Drain();

    std::vector<SSeen> expected;
    // Order is by event first, then by subscription: X1, Y1, X2, Y2, X3, Y3.
    for (std::int16_t code = 1; code <= 3; ++code) {
        expected.push_back({"X", RORORODUZ_COMP, AUTO_EVENT, code, 0});
        expected.push_back({"Y", RORORODUZ_COMP, AUTO_EVENT, code, 0});
    }
    EXPECT_EQ(log.Snapshot(), expected);
}

TEST_F(CDispatcherTest, EventWithoutSubscriberReachesNobodyAndDeliveryGoesOn) {
    RecordingComponent x("X", log);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, RETURN_EVENT, &x), 0);
    dispatcher.AddSource(PARAM_COMP);  // a source entry without any type list

    dispatcher.OnEvent(MakeEvent(PARAM_COMP, RETURN_EVENT, 1));  // source without list
    dispatcher.OnEvent(MakeEvent(TT_COMP, RETURN_EVENT, 2));     // source without entry
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT, 3));      // type without list
    dispatcher.OnEvent(MakeEvent(LOG_COMP, RETURN_EVENT, 4));
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() >= 1; }));
    Drain();

    // Codes 1 to 3 each miss at a different level of the lookup, and only code 4 finds a list.
    EXPECT_EQ(log.Snapshot(), (std::vector<SSeen>{{"X", LOG_COMP, RETURN_EVENT, 4, 0}}));
}

TEST_F(CDispatcherTest, ThrowingSubscriberIsReportedAndDeliveryGoesOn) {
    std::vector<EComponentId> reported;
    std::mutex reportedMutex;
    SetSoftwareErrorHandler([&](EComponentId id) {
        // The handler runs on the dispatcher's thread while the vector belongs to the test thread.
        std::lock_guard guard(reportedMutex);
        reported.push_back(id);
    });
    RecordingComponent broken("broken", log, RecordingComponent::Failure::StdException);
    RecordingComponent odd("odd", log, RecordingComponent::Failure::OtherException);
    RecordingComponent x("X", log);
    ASSERT_EQ(dispatcher.Subscribe(APPLICATION_COMP, AUTO_EVENT, &broken), 0);
    ASSERT_EQ(dispatcher.Subscribe(APPLICATION_COMP, AUTO_EVENT, &odd), 0);
    ASSERT_EQ(dispatcher.Subscribe(APPLICATION_COMP, AUTO_EVENT, &x), 0);

    dispatcher.OnEvent(MakeEvent(APPLICATION_COMP, AUTO_EVENT, 1));
    dispatcher.OnEvent(MakeEvent(APPLICATION_COMP, AUTO_EVENT, 2));
    // Components record an event before they throw, so two events and three subscribers give six
    // entries.
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() >= 6; }));
    Drain();

    const std::vector<SSeen> seen = log.Snapshot();
    ASSERT_EQ(seen.size(), 6u);
    // X was subscribed last, so it stands at index 2 for the first event and at index 5 for the
    // second.
    EXPECT_EQ(seen[2], (SSeen{"X", APPLICATION_COMP, AUTO_EVENT, 1, 0}));
    EXPECT_EQ(seen[5], (SSeen{"X", APPLICATION_COMP, AUTO_EVENT, 2, 0}));
    {
        std::lock_guard guard(reportedMutex);
        // Two throwing subscribers and two events make four reports, each under the dispatcher's
        // id and not the subscriber's.
        EXPECT_EQ(reported, std::vector<EComponentId>(4, DISPATCHER_COMP));
    }
    const std::string text = tracetest::ReadTraceText(root.Path() / "D/KIV/log/CDispatcher.txt");
    EXPECT_NE(text.find("subscriber exception: subscriber broke down"), std::string::npos);
}

TEST_F(CDispatcherTest, UnsubscribeRemovesFromEveryList) {
    RecordingComponent x("X", log), never("never", log);
    // A component that was never subscribed gives 2, the same answer as a second removal.
    EXPECT_EQ(dispatcher.Unsubscribe(&never), 2);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &x), 0);
    ASSERT_EQ(dispatcher.Subscribe(PARAM_COMP, RETURN_EVENT, &x), 0);

    // One call clears both subscriptions, although they differ in source and type.
    EXPECT_EQ(dispatcher.Unsubscribe(&x), 0);
    EXPECT_EQ(dispatcher.Unsubscribe(&x), 2);
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    dispatcher.OnEvent(MakeEvent(PARAM_COMP, RETURN_EVENT));
    // Without this the log could be empty merely because the events were still queued.
    Drain();
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(CDispatcherTest, StopDeliversQuitJoinsAndEmptiesTheTable) {
    RecordingComponent quit("quit", log), x("X", log);
    ASSERT_EQ(dispatcher.Subscribe(SELF_COMP, QUIT_EVENT, &quit), 0);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &x), 0);
    Drain();  // the thread is inside its loop

    // The quit event comes from Stop itself; the test sends none.
    EXPECT_EQ(dispatcher.Stop(), 0);
    // The thread has ended: the quit record was delivered before Stop returned.
    EXPECT_EQ(log.Snapshot(), (std::vector<SSeen>{{"quit", SELF_COMP, QUIT_EVENT, 0, 0}}));
    // Nothing is subscribed any more, and events are only queued.
    EXPECT_EQ(dispatcher.Unsubscribe(&x), 2);
    dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    // With the thread gone nothing takes the event out, so it stays in the queue.
    EXPECT_EQ(dispatcher.GetQueueSize(), 1u);
}

// Calls Stop with no wait after Start, so it may come before the new thread has reached its loop.
// Fifty rounds give that timing many chances.
TEST_F(CDispatcherTest, StopRightAfterStartEndsTheThread) {
    for (int round = 0; round < 50; ++round) {
        CDispatcher fresh;
        ASSERT_EQ(fresh.Start(), 0);
        EXPECT_EQ(fresh.Stop(), 0);
    }
}

// One thread keeps changing the very list that is being delivered from, while X must still get
// each event exactly once.
TEST_F(CDispatcherTest, SubscriptionsChangeWhileEventsFlow) {
    RecordingComponent x("X", log), churn("churn", log);
    ASSERT_EQ(dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &x), 0);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done.load()) {
            dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, &churn);
            dispatcher.AddSource(PARAM_COMP);
            // Each round ends with churn removed, so it is not subscribed once the thread has been
            // joined.
            dispatcher.Unsubscribe(&churn);
        }
    });
    for (int i = 0; i < 200; ++i) dispatcher.OnEvent(MakeEvent(LOG_COMP, AUTO_EVENT));
    Drain();
    // Set only after draining, so the table keeps changing until the last event is handled.
    done.store(true);
    changer.join();

    std::size_t toX = 0;
    // How many events churn receives depends on timing, so only the entries of X are counted.
    for (const SSeen& seen : log.Snapshot()) toX += seen.receiver == "X";
    EXPECT_EQ(toX, 200u);
}

TEST(CDispatcherInstanceTest, GetInstanceIsOneObject) {
    testsupport::TestRoot root;
    EXPECT_EQ(&CDispatcher::GetInstance(), &CDispatcher::GetInstance());
}

}  // namespace
