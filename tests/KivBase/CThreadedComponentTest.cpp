/*
 * Drives threaded components through start, event handling and stop, and checks what they report,
 * in which order and on which thread. Events given to a component's OnEvent are handled later on
 * another thread, so the tests wait for a noted call or a logged report before they compare
 * results. Reports travel through the shared dispatcher to a recorder, which has to be subscribed
 * under the component's id before the component starts. The fixture starts that dispatcher before
 * each test and stops it afterwards.
 */
#include "KivBase/CThreadedComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "tests/KivBase/RecordingComponent.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

namespace {

using kivbasetest::EventLog;
using kivbasetest::MakeEvent;
using kivbasetest::RecordingComponent;
using kivbasetest::SSeen;

// Records which handler ran, on which thread.
class TestComponent : public CThreadedComponent {
public:
    explicit TestComponent(EComponentId id, int activateResult = 0, bool traced = false)
        : CThreadedComponent(id), m_activateResult(activateResult) {
        // The trace is made on request, for the test that reads the resulting TestComponent.txt.
        if (traced) m_pTrace = std::make_unique<CTrace>("TestComponent", CTrace::kPrintf);
    }
    // Stop has to run before this class's members and overrides are gone, because the component's
    // thread may still call Note through them.
    ~TestComponent() override { Stop(); }

    int Activate() override {
        Note("Activate");
        // This value comes back as the status of the start report.
        return m_activateResult;
    }
    int Disable() override {
        Note("Disable");
        return 0;
    }
    int OnStatus(CKIVEvent&) override { return Note("OnStatus"); }
    int OnAutoEvent(CKIVEvent&) override { return Note("OnAutoEvent"); }
    int OnReturnEvent(CKIVEvent&) override { return Note("OnReturnEvent"); }
    int OnAlarm(CKIVEvent&) override { return Note("OnAlarm"); }
    int OnTimer(CKIVEvent&) override { return Note("OnTimer"); }

    std::vector<std::string> Calls() const {
        // Returns a copy made under the lock, so callers can compare it while the component's
        // thread goes on adding entries.
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    bool Called(const std::string& name) const {
        // Calls takes the mutex itself. Locking it here as well would lock a non-recursive mutex
        // twice on one thread.
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
    bool RanOnOtherThreadsOnly() const {
        std::lock_guard guard(m_mutex);
        // Also true when nothing has been noted yet, so it means something only next to a check of
        // Calls.
        return !m_onCallerThread;
    }

private:
    int Note(const std::string& name) {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(name);
        // Sticky: one call on the creating thread is enough to keep it true, whatever follows.
        m_onCallerThread = m_onCallerThread || std::this_thread::get_id() == m_creator;
        return 0;
    }

    const int m_activateResult;
    // Initialised during construction, so it holds the id of the thread that built the component,
    // here the test's own.
    const std::thread::id m_creator = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    bool m_onCallerThread = false;
};

class CThreadedComponentTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on a
    // dispatcher that did not start.
    void SetUp() override { ASSERT_EQ(CDispatcher::GetInstance().Start(), 0); }
    void TearDown() override { CDispatcher::GetInstance().Stop(); }

    testsupport::TestRoot root;
    EventLog log;
};

class StartReportTest : public CThreadedComponentTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartReportTest, CarriesActivateResultAndHandlingGoesOn) {
    RecordingComponent modeManager("mode", log);
    ASSERT_EQ(CDispatcher::GetInstance().Subscribe(LOG_COMP, START_EVENT, &modeManager), 0);
    // The parameter becomes Activate's result. With 5 the expected report is mode, LOG_COMP,
    // START_EVENT, user type 0, status 5.
    TestComponent component(LOG_COMP, GetParam());

    ASSERT_EQ(component.Start(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() == 1; }));
    EXPECT_EQ(log.Snapshot()[0], (SSeen{"mode", LOG_COMP, START_EVENT, 0, static_cast<std::int16_t>(GetParam())}));

    // Sent after the report, to show that a non-zero result from Activate does not end event
    // handling.
    component.OnEvent(MakeEvent(PARAM_COMP, AUTO_EVENT));
    EXPECT_TRUE(testsupport::WaitFor([&] { return component.Called("OnAutoEvent"); }));
}

INSTANTIATE_TEST_SUITE_P(ActivateResults, StartReportTest, ::testing::Values(0, 5));

TEST_F(CThreadedComponentTest, AnswersLifeRequestThroughDispatcher) {
    RecordingComponent modeManager("mode", log);
    // The answer bears the component's own id as its source, so the recorder subscribes under
    // ALARM_COMP, not under the sender of the request.
    ASSERT_EQ(CDispatcher::GetInstance().Subscribe(ALARM_COMP, LIFE_EVENT, &modeManager), 0);
    TestComponent component(ALARM_COMP);
    ASSERT_EQ(component.Start(), 0);

    CKIVEvent request = MakeEvent(MODEMNGR_COMP, LIFE_EVENT, 3);
    request.SetStatus(9);
    component.OnEvent(request);
    ASSERT_TRUE(testsupport::WaitFor([&] { return log.Size() == 1; }));
    // User type 3 and status 9 return unchanged, while the source changes from MODEMNGR_COMP to
    // ALARM_COMP.
    EXPECT_EQ(log.Snapshot()[0], (SSeen{"mode", ALARM_COMP, LIFE_EVENT, 3, 9}));
}

TEST_F(CThreadedComponentTest, CallsTheHandlerOfEachKindOnItsThread) {
    TestComponent component(KIVMMI_COMP);
    ASSERT_EQ(component.Start(), 0);
    // Nine events lead to five handler calls: the start, stop and quit kinds and the unknown 42
    // leave no note. The timer event stands last, so its note shows that the others have been
    // dealt with.
    const int kinds[] = {STATUS_EVENT, START_EVENT, AUTO_EVENT, STOP_EVENT, RETURN_EVENT,
                         QUIT_EVENT,   ALARM_EVENT, 42,         TIMER_EVENT};
    for (const int kind : kinds) component.OnEvent(MakeEvent(SELF_COMP, static_cast<EEventType>(kind)));
    ASSERT_TRUE(testsupport::WaitFor([&] { return component.Called("OnTimer"); }));

    EXPECT_EQ(component.Calls(),
              (std::vector<std::string>{"Activate", "OnStatus", "OnAutoEvent", "OnReturnEvent", "OnAlarm", "OnTimer"}));
    EXPECT_TRUE(component.RanOnOtherThreadsOnly());
}

// Whether another thread finds the component's lock free while a handler runs.
class LockProbe : public CThreadedComponent {
public:
    explicit LockProbe(EHandlerLock handlerLock)
        : CThreadedComponent(LOG_COMP, platform::locks::kThreadedComponent, handlerLock) {}
    ~LockProbe() override { Stop(); }
    int OnAutoEvent(CKIVEvent&) override {
        // The attempt needs a second thread, since a try from the thread that may already own the
        // lock would not tell whether others are kept out.
        std::thread other([this] {
            const bool free = try_lock();
            if (free) unlock();
            freeDuringHandler.store(free ? 1 : 0);
        });
        // Joined before the handler returns, so the attempt falls within the handler's run.
        other.join();
        return 0;
    }
    // -1 means the handler has not run yet, 0 that the lock was taken and 1 that it was free.
    std::atomic<int> freeDuringHandler{-1};
};

TEST_F(CThreadedComponentTest, HandlersRunUnderTheLockUnlessTheComponentOwnsItsState) {
    for (const auto& [handlerLock, free] :
         {std::pair{CThreadedComponent::EHandlerLock::Held, 0}, std::pair{CThreadedComponent::EHandlerLock::None, 1}}) {
        LockProbe component(handlerLock);
        ASSERT_EQ(component.Start(), 0);
        component.OnEvent(MakeEvent(PARAM_COMP, AUTO_EVENT));
        ASSERT_TRUE(testsupport::WaitFor([&] { return component.freeDuringHandler.load() >= 0; }));
        EXPECT_EQ(component.freeDuringHandler.load(), free);
    }
}

TEST_F(CThreadedComponentTest, StopOfWaitingThreadReturnsAfterDisable) {
    TestComponent component(SECURITY_COMP);
    ASSERT_EQ(component.Start(), 0);
    // Without this wait, Stop could overtake Activate, which is the case the next test covers.
    ASSERT_TRUE(testsupport::WaitFor([&] { return component.Called("Activate"); }));

    EXPECT_EQ(component.Stop(), 0);
    // Compared without waiting: Disable must already be noted when Stop returns.
    EXPECT_EQ(component.Calls(), (std::vector<std::string>{"Activate", "Disable"}));
    EXPECT_FALSE(component.IsAlive());
    EXPECT_TRUE(component.RanOnOtherThreadsOnly());
}

TEST_F(CThreadedComponentTest, StopRightAfterStartStillActivatesReportsAndDisables) {
    RecordingComponent modeManager("mode", log);
    ASSERT_EQ(CDispatcher::GetInstance().Subscribe(COM_MSG_COMP, START_EVENT, &modeManager), 0);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        TestComponent component(COM_MSG_COMP);
        ASSERT_EQ(component.Start(), 0);
        ASSERT_EQ(component.Stop(), 0);
        // Stop follows Start with no wait between them, and still both calls must be noted, in
        // this order.
        EXPECT_EQ(component.Calls(), (std::vector<std::string>{"Activate", "Disable"}));
    }
    // Each round sends one start report. They pass through the dispatcher and may arrive after the
    // component is gone, hence the wait for all 20.
    EXPECT_TRUE(testsupport::WaitFor([&] { return log.Size() == kRounds; }));
}

TEST_F(CThreadedComponentTest, NeverStartedComponent) {
    TestComponent component(TT_COMP, 0, true);
    // Before Start there is no dispatcher to send through: sending and answering a life message
    // give 7, subscribing gives 1. Stop still succeeds, but without calling Disable.
    EXPECT_EQ(component.SendEvent(MakeEvent(TT_COMP, AUTO_EVENT)), 7);
    EXPECT_EQ(component.Subscribe(LOG_COMP, AUTO_EVENT), 1);
    EXPECT_EQ(component.OnLifeMessage(MakeEvent(MODEMNGR_COMP, LIFE_EVENT)), 7);
    EXPECT_EQ(component.Stop(), 0);
    EXPECT_TRUE(component.Calls().empty());

    const std::string text = tracetest::ReadTraceText(root.Path() / "D/KIV/log/TestComponent.txt");
    EXPECT_NE(text.find("SendEvent FAILED : The m_pDispatcher does not exists!"), std::string::npos);
}

TEST_F(CThreadedComponentTest, SubscribedComponentReceivesThroughItsQueue) {
    TestComponent component(APPLICATION_COMP);
    ASSERT_EQ(component.Start(), 0);
    ASSERT_EQ(component.Subscribe(KIVMMI_COMP, RETURN_EVENT), 0);
    // A repeated pair is refused with 2.
    EXPECT_EQ(component.Subscribe(KIVMMI_COMP, RETURN_EVENT), 2);

    TestComponent sender(KIVMMI_COMP);
    // The sender has to be started too, as a component that never was gets 7 from SendEvent.
    ASSERT_EQ(sender.Start(), 0);
    ASSERT_EQ(sender.SendEvent(MakeEvent(KIVMMI_COMP, RETURN_EVENT)), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return component.Called("OnReturnEvent"); }));
}

}  // namespace
