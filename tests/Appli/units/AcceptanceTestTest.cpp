// The coin and bank-note acceptance tests through their ports: the coins counted
// and shown, the payback and the new pass that skips the acceptor's test, the
// agent's return, the end of an acceptance without money, and nothing done
// without the cash service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/devicetests/AcceptanceTest.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/FakeMaintenanceCash.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class FakeAcceptanceScreens : public IAcceptanceTestScreens {
public:
    void SendWait(int function) override { shown.push_back("Wait " + std::to_string(function)); }
    void SendCoinAcceptorOpen() override { shown.push_back("CoinAcceptorOpen"); }
    void SendInserted(int function, int amount, bool noteTest) override {
        shown.push_back("Inserted " + std::to_string(function) + " " + std::to_string(amount) +
                        (noteTest ? " note" : " coin"));
    }
    void ShowCoinTest(int step, int coins10, int coins5) override {
        shown.push_back("CoinTest " + std::to_string(step) + " " + std::to_string(coins10) + " " +
                        std::to_string(coins5));
    }
    void ShowNoteTest(int step, int amount) override {
        shown.push_back("NoteTest " + std::to_string(step) + " " + std::to_string(amount));
    }
    void ShowAcceptorOpened(int function, int kind) override {
        shown.push_back("AcceptorOpened " + std::to_string(function) + " " + std::to_string(kind));
    }
    void ShowError(int function) override { shown.push_back("Error " + std::to_string(function)); }
    void ShowTestMenu() override { shown.push_back("TestMenu"); }
    Strings Fresh() { return std::exchange(shown, {}); }
    Strings shown;
};

class FakeAcceptanceAlarms : public IAcceptanceTestAlarms {
public:
    void Signal(std::int16_t alarm, std::int16_t value) override { signalled.emplace_back(alarm, value); }
    std::vector<std::pair<int, int>> signalled;
};

// The automaton's state register and timers: a pause runs when the test says.
class FakeAcceptanceHost : public IAcceptanceTestHost {
public:
    int State() override { return state; }
    void Enter(int next) override { state = next; }
    void Settle(int next) override { state = settled = next; }
    void RelaunchAgentTimer(int function) override { relaunched.push_back(function); }
    void AfterPause(std::chrono::milliseconds pause, std::function<void()> then) override {
        pauses.push_back(pause);
        paused = std::move(then);
    }
    bool OperationFailed() override { return operationFailed; }
    void EndPause() { std::exchange(paused, nullptr)(); }
    int state = 0;
    int settled = 0;
    std::vector<int> relaunched;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> paused;
    bool operationFailed = false;
};

CKIVEvent Cash(std::int16_t userType, std::int16_t status = 1) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// Tag 1 the money kind (1 a coin, 2 a note), tag 2 its value, tag 21 whether it was accepted.
CKIVEvent Insertion(std::int32_t kind, std::int32_t value, std::uint8_t accepted = 1) {
    CKIVEvent event = Cash(2);
    EXPECT_EQ(event.AddLong(1, kind), 0);
    EXPECT_EQ(event.AddLong(2, value), 0);
    EXPECT_EQ(event.AddByte(21, accepted), 0);
    return event;
}

MMIScreenEvent Answer(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

class AcceptanceTestTest : public ::testing::Test {
protected:
    AcceptanceTestTest() : test(Ports(), AcceptancePauses{3s, 5s}) {}
    AcceptanceTestPorts Ports() {
        AcceptanceTestPorts ports;
        ports.screens = &screens;
        ports.cash = &cash;
        ports.maintenanceCash = &cash;
        ports.applicationCash = &cash;
        ports.alarms = &alarms;
        ports.host = &host;
        ports.trace = &trace;
        return ports;
    }
    Strings Commands() {
        const Strings all = cash.Calls();
        Strings fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    MaintenanceStep Send(const CKIVEvent& event) { return test.OnCashEvent(event); }

    FakeAcceptanceScreens screens;
    testsupport::FakeMaintenanceCash cash;
    FakeAcceptanceAlarms alarms;
    FakeAcceptanceHost host;
    saletest::TraceRecorder trace;
    AcceptanceTest test;
    std::size_t seen = 0;
};

TEST_F(AcceptanceTestTest, ACoinPassCountsTheAcceptedCoinsPaysThemBackAndStartsAgainWithoutTheAcceptorTest) {
    test.BeginCoin();
    EXPECT_EQ(host.state, STATE_MAINTENANCE_COIN_TEST_INIT);
    EXPECT_EQ(host.settled, STATE_MAINTENANCE_COIN_TEST);
    EXPECT_EQ(Commands(), (Strings{"ClearAlarmRefundFailed", "TestCoinAcceptor"}));
    EXPECT_EQ(screens.Fresh(), (Strings{"Wait 30", "CoinTest 1 0 0"}));
    EXPECT_EQ(alarms.signalled, (std::vector<std::pair<int, int>>{{70, 0}}));

    // The acceptor open: the running state and the screen's message of function 30.
    EXPECT_EQ(Send(Cash(1)), MaintenanceStep::Stay());
    EXPECT_EQ(host.state, STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
    EXPECT_EQ(screens.Fresh(), (Strings{"AcceptorOpened 30 0"}));
    // A coin not accepted counts nothing; 10 and 5 count apart.
    EXPECT_EQ(Send(Insertion(1, 10, 0)), MaintenanceStep::Stay());
    EXPECT_TRUE(screens.Fresh().empty());
    (void)Send(Insertion(1, 10));
    (void)Send(Insertion(1, 5));
    EXPECT_EQ(screens.Fresh(),
              (Strings{"Inserted 30 10 coin", "CoinTest 2 1 0", "Inserted 30 5 coin", "CoinTest 2 1 1"}));
    EXPECT_EQ(host.relaunched, (std::vector<int>{30, 30}));

    // The end of the acceptance pays the coins back; the payback waits for its pause, then a new pass
    // asks for no acceptor test.
    EXPECT_EQ(Send(Cash(18)), MaintenanceStep::Stay());
    EXPECT_EQ(Commands(), (Strings{"Payback"}));
    EXPECT_EQ(Send(Cash(21)), MaintenanceStep::Stay());
    ASSERT_TRUE(host.paused);
    EXPECT_EQ(host.pauses.back(), 3s);
    host.EndPause();
    EXPECT_EQ(Commands(), (Strings{"ClearAlarmRefundFailed"}));
    EXPECT_EQ(host.state, STATE_MAINTENANCE_COIN_TEST_INIT);
    // With the coins paid back, the next end of an acceptance goes back to the menu.
    host.state = STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
    (void)screens.Fresh();
    EXPECT_EQ(Send(Cash(18)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(screens.Fresh(), (Strings{"TestMenu"}));

    // A payback outside the running state only traces.
    test.BeginCoin();
    EXPECT_EQ(cash.Count("TestCoinAcceptor"), 2);
    (void)Commands();
    EXPECT_EQ(Send(Cash(21)), MaintenanceStep::Stay());
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "In TreatAllRororoduzEvtDuringCoinAndNoteTest -  No TRT  "));
    EXPECT_FALSE(host.paused);

    // The agent leaves a running test: the escrow closed without reopening, and the payback that
    // follows goes back to the menu with no new pass.
    (void)Send(Cash(1));
    EXPECT_EQ(test.OnRunningScreen(Answer(E_TEST_PERIPH)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(Commands(), (Strings{"MaintenanceCloseEscrow 0"}));
    host.state = STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
    EXPECT_EQ(Send(Cash(21)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_FALSE(host.paused);
    // Its return was taken once: the next payback pauses for a new pass.
    EXPECT_EQ(Send(Cash(21)), MaintenanceStep::Stay());
    EXPECT_TRUE(host.paused);
}

TEST_F(AcceptanceTestTest, TheReturnKeyWhileWaitingDeniesTheAcceptorOnceItIsOpen) {
    test.BeginNote();
    EXPECT_EQ(host.state, STATE_MAINTENANCE_NOTE_TEST_INIT);
    EXPECT_EQ(Commands(), (Strings{"TestBNAcceptor"}));
    EXPECT_EQ(test.OnWaitScreen(Answer(E_TEST_PERIPH)), MaintenanceStep::Stay());
    EXPECT_EQ(screens.Fresh(), (Strings{"Wait 32", "NoteTest 1 0", "Wait 32", "NoteTest 1 0"}));
    EXPECT_EQ(Send(Cash(1)), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(Commands(), (Strings{"DenyPayment 0 0"}));
    EXPECT_EQ(screens.Fresh(), (Strings{"AcceptorOpened 32 1", "TestMenu"}));
    // Taken once: the next opening runs the test.
    EXPECT_EQ(Send(Cash(1)), MaintenanceStep::Stay());
    EXPECT_EQ(host.state, STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
}

TEST_F(AcceptanceTestTest, AnAcceptanceEndedWithoutMoneyGoesBackAndAnAcceptErrorRaisesTheAlarm) {
    test.BeginNote();
    (void)Send(Cash(1));
    (void)screens.Fresh();
    alarms.signalled.clear();
    CKIVEvent end = Cash(18);
    ASSERT_EQ(end.AddByte(27, 1), 0);
    host.operationFailed = true;
    EXPECT_EQ(Send(end), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_TRUE(screens.Fresh().empty());  // no menu after a failure
    EXPECT_EQ(alarms.signalled, (std::vector<std::pair<int, int>>{{70, 1}}));
    EXPECT_EQ(cash.Count("Payback"), 0);
    // The note test's own events move it on.
    for (const std::int16_t userType : {44, 46, 47}) {
        host.state = 0;
        (void)Send(Cash(userType));
        EXPECT_EQ(host.state, STATE_MAINTENANCE_NOTE_TEST_RUNNING) << userType;
    }
}

TEST_F(AcceptanceTestTest, WithoutTheCashServiceNothingIsDoneAndTheCoinTestFails) {
    AcceptanceTestPorts ports = Ports();
    ports.cash = nullptr;
    ports.maintenanceCash = nullptr;
    ports.applicationCash = nullptr;
    AcceptanceTest alone(ports, {});
    alone.BeginCoin();
    EXPECT_EQ(host.state, STATE_MAINTENANCE_COIN_TEST_FAILURE);
    EXPECT_EQ(screens.Fresh(), (Strings{"Wait 30", "CoinTest 1 0 0", "Error 30"}));
    host.state = STATE_MAINTENANCE_NOTE_TEST_RUNNING;
    EXPECT_EQ(alone.OnCashEvent(Cash(52)), MaintenanceStep::Stay());
    EXPECT_EQ(host.state, STATE_MAINTENANCE_NOTE_TEST_RUNNING);
    EXPECT_TRUE(screens.Fresh().empty());
    // The note test is not started.
    alone.BeginNote();
    EXPECT_TRUE(trace.Has(CTrace::kError, "In BeginNoteTest - m_pRororoduz => NULL Pointer"));
    EXPECT_EQ(host.state, STATE_MAINTENANCE_NOTE_TEST);
    EXPECT_FALSE(alone.InitializeNote());
}

}  // namespace
