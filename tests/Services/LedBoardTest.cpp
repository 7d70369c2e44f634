// The LED board service on the simulated board library (peripheral 0).
#include "Services/ledboard/CLEDBoard.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "KivCore/IEventBus.h"
#include "KivCore/IModeAccess.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// Runs the LED board service against a simulated library whose behaviour is set by script text,
// then checks return codes, recorded library calls, posted events and signalled alarms. Start
// writes the script into the settings before it builds and starts the board, and later Sim
// commands inject reports while it runs. Calls and events pile up within a test, so expected
// counts include earlier steps unless m_events is cleared. One test bypasses Start and hands the
// service its own bus and mode manager.
class LedBoardTest : public devicetest::DeviceServiceFixture {
protected:
    LedBoardTest() : DeviceServiceFixture(LED_COMP, "LedBoard") {}

    // The script has to be in the settings before the board starts, because Start itself already
    // takes the lock. The ASSERT leaves only this helper, so a test body carries on after a wrong
    // start code.
    void Start(const std::string& simScript, int expected) {
        WriteSettings("LedBoard", "LED_MODULE", "", "[LedBoard]\nSimScript=" + simScript + "\n");
        m_board = MakeOwned<CLEDBoard>();
        // A start expected to succeed gets a generous 10 s, so a slow machine does not fail it.
        // When an error is expected the lock report never comes and the whole wait elapses, hence
        // only 100 ms.
        m_board->SetLockWaitTimeout(expected == 0 ? 10s : 100ms);
        m_board->SetBusyRetryPause(1ms);
        ASSERT_EQ(m_board->Start(), expected);
    }
    // Drains the bus before reading, so events still queued are counted. The result holds every
    // event of that type since the last Clear, in order.
    std::vector<int> Statuses(EEventType type) {
        m_events.Drain();
        std::vector<int> statuses;
        for (const CKIVEvent& event : m_events.Events(type)) statuses.push_back(event.GetStatus());
        return statuses;
    }

    OwnedPtr<CLEDBoard> m_board;
};

TEST_F(LedBoardTest, DisplaysWaitForTheLockReportAndALateReportMakesTheBoardUsable) {
    Start("complete 0 Lock never", 7);
    EXPECT_EQ(m_board->DisplayLedMessage(5), 7);
    EXPECT_EQ(m_board->DisplayLedMessageList({6}, 255), 7);
    // The filter also matches DisplayLedMessageList, so this proves that neither refused display
    // reached the library.
    EXPECT_TRUE(Calls("DisplayLed").empty());
    EXPECT_TRUE(Statuses(START_EVENT).empty());

    // Plays the missing lock report by hand. Its status 1 becomes start event 0 and return event
    // 1; the next test's status 2 gives 1 and 0.
    Sim("event return 0 10001 1 comp LEDBOARD");
    EXPECT_EQ(Statuses(START_EVENT), (std::vector<int>{0}));
    EXPECT_EQ(Statuses(RETURN_EVENT), (std::vector<int>{1}));
    EXPECT_EQ(m_board->DisplayLedMessageList({6, 7}, 0xFF00), 0);
    EXPECT_EQ(Calls("DisplayLed"), (std::vector<std::string>{"0 DisplayLedMessageList 6,7 65280"}));
}

TEST_F(LedBoardTest, LockReportsOfAnotherNameAreIgnoredAndAFailedLockStillMakesTheBoardUsable) {
    Start("complete 0 Lock inside event 2", 0);
    EXPECT_EQ(Statuses(START_EVENT), (std::vector<int>{1}));
    EXPECT_EQ(Statuses(RETURN_EVENT), (std::vector<int>{0}));
    EXPECT_EQ(m_board->DisplayLedMessage(3), 0);

    // Drops the events from Start, so the empty lists below speak only for the foreign report.
    m_events.Clear();
    Sim("event return 0 10001 1 comp Servitude");
    EXPECT_TRUE(Statuses(START_EVENT).empty());
    EXPECT_TRUE(Statuses(RETURN_EVENT).empty());
    // Any other completion is not understood: a return event of status 0 all the same.
    Sim("event return 0 777 1");
    EXPECT_EQ(Statuses(RETURN_EVENT), (std::vector<int>{0}));
    EXPECT_EQ(m_board->IntaOnReturnEvent("P", "LedBoard", "K", 777, 0, 0x200000, 1, nullptr, 0), 2);
    EXPECT_EQ(m_board->IntaOnAutoEvent("P", "LedBoard", "K", 1, 0, 0x200000, 1, nullptr, 0), 2);
}

TEST_F(LedBoardTest, ABusyBoardIsCalled31TimesAndAnswers3) {
    // Forty busy answers outlast the service's patience: one call plus 30 repeats makes 31, and
    // then it gives up with 3.
    Start("busy 0 DisplayLedMessageList 40;answer 0 DisplayLedMessage 0x80002001", 0);
    EXPECT_EQ(m_board->DisplayLedMessageList({1, 2}, 0xFF), 3);
    const std::vector<std::string> calls = Calls("DisplayLedMessageList");
    EXPECT_EQ(calls.size(), 31u);
    EXPECT_EQ(calls.back(), "0 DisplayLedMessageList 1,2 255");
    Sim("busy 0 DisplayLedMessageList 2");
    EXPECT_EQ(m_board->DisplayLedMessageList({1, 2}, 0xFF), 0);
    // The total is cumulative: 31 earlier calls, two busy ones and the one that succeeds make 34.
    // The new busy count therefore replaces what was left of the 40.
    EXPECT_EQ(Calls("DisplayLedMessageList").size(), 34u);
    EXPECT_EQ(m_board->DisplayLedMessage(4), 3);
}

// An event bus that keeps what is posted to it and a mode manager that is not the process's link.
class OwnBus : public IEventBus {
public:
    // The mutex allows posting from a different thread than the one reading; Posted hands out a
    // copy for the same reason.
    int Post(const CKIVEvent& event) override {
        std::lock_guard guard(m_lock);
        posted.push_back({event.GetType(), event.GetStatus()});
        return 0;
    }
    int Subscribe(std::uint16_t, std::int32_t, IComponent*) override { return 0; }
    int Unsubscribe(IComponent*) override { return 2; }
    std::vector<std::pair<EEventType, int>> Posted() {
        std::lock_guard guard(m_lock);
        return posted;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<EEventType, int>> posted;
};

class OwnMode : public IModeAccess {
public:
    // Only the alarm component exists here; a request for any other gets null.
    IComponent* GetComponent(EComponentId id) override { return id == ALARM_COMP ? &alarms : nullptr; }
    int GetCurrentMode() override { return 0; }
    int GetStationId() override { return 1; }
    int GetVGLanguage() override { return 1; }
    void WriteVGLanguageInRegistry(int) override {}
    devicetest::RecordingAlarms alarms;
};

TEST_F(LedBoardTest, TheServicePostsOnTheBusAndSignalsToTheModeManagerItWasGiven) {
    WriteSettings("LedBoard", "LED_MODULE", "");
    // Bus and mode are declared before the board, so they are destroyed after it and the pointers
    // it was given stay valid throughout its life.
    OwnBus bus;
    OwnMode mode;
    CLEDBoard board(LED_COMP, SServiceLinks{&bus, &mode});
    ASSERT_EQ(board.Start(), 0);
    Sim("alarm set ALARM_DISCONNECTED");
    EXPECT_EQ(mode.alarms.Get(LED_COMP, 1), 1);
    // The fixture's own mode manager must see nothing, and the same is checked for its bus at the
    // end.
    EXPECT_TRUE(m_mode.alarms.Signalled().empty());
    EXPECT_EQ(board.Stop(), 0);
    // The lock report's start event, the lock's and the unlock's return events, the stop event.
    EXPECT_EQ(bus.Posted(), (std::vector<std::pair<EEventType, int>>{
                                {START_EVENT, 0}, {RETURN_EVENT, 1}, {RETURN_EVENT, 0}, {STOP_EVENT, 1}}));
    m_events.Drain();
    EXPECT_TRUE(m_events.Events(START_EVENT).empty());
}

TEST_F(LedBoardTest, OnlyTheDisconnectionAlarmIsKnownAndNoCounterOrVariable) {
    Start("", 0);
    Sim("alarm set ALARM_DISCONNECTED");
    EXPECT_EQ(m_mode.alarms.Get(LED_COMP, 1), 1);
    Sim("alarm clear ALARM_DISCONNECTED");
    EXPECT_EQ(m_mode.alarms.Get(LED_COMP, 1), 0);
    EXPECT_EQ(m_board->IntaSetAlarm("P", "LedBoard", "ALARM_OUT_OF_SERVICE"), 2);
    // One signal for the set and one for the clear; the refused ALARM_OUT_OF_SERVICE added none.
    EXPECT_EQ(m_mode.alarms.Signalled().size(), 2u);

    const std::string p = "P", c = "LedBoard", k = "ON_BATTERY_NB";
    // The preset 9 and "unchanged" show that a refused read leaves the caller's output alone.
    std::int32_t value = 9;
    std::string text = "unchanged";
    EXPECT_EQ(m_board->IntaIncCounter(p, c, k), 2);
    EXPECT_EQ(m_board->IntaDecCounter(p, c, k), 2);
    EXPECT_EQ(m_board->IntaResetCounter(p, c, k), 2);
    EXPECT_EQ(m_board->IntaSetVariableText(p, c, k, "12"), 2);
    EXPECT_EQ(m_board->IntaSetVariable(p, c, k, 12), 2);
    EXPECT_EQ(m_board->IntaGetVariableText(p, c, k, &text), 2);
    EXPECT_EQ(m_board->IntaGetVariable(p, c, k, &value), 2);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(text, "unchanged");
    Sim("variable settext ON_BATTERY_NB 12");
    EXPECT_EQ(Counter(100), 0);
}

TEST_F(LedBoardTest, StopShowsMessage99BeforeTheUnlockAndReportsTheStop) {
    Start("", 0);
    m_events.Clear();
    EXPECT_EQ(m_board->Stop(), 0);
    const int message = Position("0 DisplayLedMessage 99");
    // Without this check a missing message would pass the order test, since -1 is less than any
    // real position.
    ASSERT_NE(message, -1);
    EXPECT_LT(message, Position("0 Unlock 0 0"));
    EXPECT_EQ(Statuses(STOP_EVENT), (std::vector<int>{1}));
    EXPECT_EQ(m_board->DisplayLedMessage(1), 7);
    EXPECT_EQ(m_board->Stop(), 0);  // already stopped
}

}  // namespace
