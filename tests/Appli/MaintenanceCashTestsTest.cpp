// The maintenance automaton's coin and bank-note acceptance tests, the bank-note
// module status with its error texts, the driver-log error codes, the tag test
// of the cash boxes and the end of a failed intervention, driven by scripted
// cash-service and screen events.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/CashDiagnostics.h"
#include "Appli/src/maintenance/devicetests/MaintenanceTagTest.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "mmi/IDeviceTestScreens.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

using namespace std::chrono_literals;
using maintenancetest::Bench;

using AcceptanceCash = testsupport::FakeMaintenanceCash;

// The user-interface bridge with the acceptance test screens.
class TestScreens : public testsupport::FakeMaintenanceMmi, public IDeviceTestScreens {
public:
    // Each call becomes one line of text with its arguments, so a test can compare a whole run of
    // screens at once: step 2 with two coins of 10 and one of 5 reads "DisplayCoinTest 2 2 1".
    int DisplayCoinTest(int step, int coins10, int coins5) override {
        Record("DisplayCoinTest " + std::to_string(step) + " " + std::to_string(coins10) + " " +
               std::to_string(coins5));
        return 0;
    }
    int DisplayNoteTest(int step, int amount) override {
        Record("DisplayNoteTest " + std::to_string(step) + " " + std::to_string(amount));
        return 0;
    }
    // The values are optional and the error mark is added only when set, which gives lines such as
    // "DisplayTokenDispenserTest 2 480 0 0 0 mode 0 error", or "DisplayTokenDispenserTest 1 mode
    // 0" when values is null.
    int DisplayTokenDispenserTest(int step, const std::int32_t* values, int mode, std::uint8_t error) override {
        std::string call = "DisplayTokenDispenserTest " + std::to_string(step);
        // A non-null pointer must lead to four values; all four are read whatever the step.
        if (values != nullptr)
            for (int i = 0; i < 4; ++i) call += " " + std::to_string(values[i]);
        Record(call + " mode " + std::to_string(mode) + (error != 0 ? " error" : ""));
        return 0;
    }
};

// The alarm manager of the bench, recording the alarms signalled.
class Alarms : public maintenancetest::Alarms {
public:
    // Records the signals in order and always answers 0, so a test never sees an alarm refused.
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signalled.push_back({component, alarm, value});
        return 0;
    }
    std::vector<std::array<int, 3>> signalled;
};

// The maintenance bridge as the tag test reaches it: the managed boxes and the reads asked.
class TagBridge : public CNullMaintenanceBridge {
public:
    int GetHopperActionState(int box) override { return managed.count(box) != 0 ? 1 : 0; }
    // Only notes the request and gives no result. The end of the read has to be played by
    // TagTestTest::ReadEnds.
    int TestTag(int box) override {
        asked.push_back(box);
        return 0;
    }
    // The bridge's numbers of the eight boxes the tag test can pick: 0 to 3 unchanged, 9 to 12 for
    // screen boxes 4 to 7. A test erases one to make that box unmanaged.
    std::set<int> managed{0, 1, 2, 3, 9, 10, 11, 12};
    std::vector<int> asked;
};

// A status of 1 stands for a report of success; the failure cases pass 0.
CKIVEvent Cash(std::int16_t userType, std::int16_t status = 1) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// Money accepted: tag 1 the kind (1 coin, 2 note), tag 2 its value, tag 21 the accepted flag.
CKIVEvent Money(std::int32_t kind, std::int32_t value) {
    // User type 2 is the event that carries accepted money; the tags are added on top of it.
    CKIVEvent event = Cash(2);
    EXPECT_EQ(event.AddLong(1, kind), 0);
    EXPECT_EQ(event.AddLong(2, value), 0);
    EXPECT_EQ(event.AddByte(21, 1), 0);
    return event;
}

// The screen's answers differ by user type alone. These tests use 422 for return, 535 for escape
// and 274 for the test-menu key.
CKIVEvent Screen(std::int16_t code) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(code);
    return event;
}

// The typed text goes in tag 56 without a terminating zero, so its length comes from the tag's
// size and an empty text has length 0.
CKIVEvent Key(const std::string& typed) {
    CKIVEvent event = Screen(534);
    EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
    return event;
}

// The record travels as its raw bytes in tag 0, so the receiver must use the very same layout.
CKIVEvent WithRecord(std::int16_t code, const MMIAnswerRecord& record) {
    CKIVEvent event = Screen(code);
    EXPECT_EQ(event.AddData(0, &record, sizeof record), 0);
    return event;
}

// Runs the automaton against scripted fakes. A test sends events, then reads the state and what is
// new among screens and commands. NewScreens and NewCommands consume what they return, so two
// reads in a row give an empty second one.
class MaintenanceCashTestsTest : public ::testing::Test {
protected:
    // All the durations are zero, so no test has to wait for real time to pass. The maintenance
    // text becomes the settings of the bench, which lets a derived fixture choose its own.
    explicit MaintenanceCashTestsTest(const std::string& maintenance = "")
        : bench(maintenance, "", MaintenanceOptions{0ms, 0ms, {0ms, 0ms}}) {}
    void SetUp() override {
        // The fakes must be in the component table before Activate, where the automaton resolves
        // its components; one added later is not seen until the next activation.
        bench.mode.components[RORORODUZ_COMP] = &cash;
        bench.mode.components[KIVMMI_COMP] = &screens;
        bench.mode.components[ALARM_COMP] = &alarms;
        ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
        alarms.signalled.clear();  // the maintenance bridge's own at activation
    }
    CMaintenanceAutomaton& automaton() { return *bench.automaton; }
    int State() { return automaton().GetState(); }
    int Send(const CKIVEvent& event) { return automaton().ForwardEvent(event); }
    // The agent's inactivity timer runs out.
    int TimeOut() {
        // The expiry is sent by hand as a timer event of the automaton itself, so the time-out
        // path runs without a real timer.
        CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
        expiry.SetUserType(23);
        return Send(expiry);
    }
    // The screens and the cash commands since the last look.
    std::vector<std::string> NewScreens() {
        // The fake keeps its whole history; the mark seenScreens cuts off what earlier looks have
        // returned.
        const std::vector<std::string> all = screens.Calls();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenScreens), all.end());
        // The mark counts every recorded call, not only the screens returned. Taken from the
        // filtered list it would point too early, and old screens would come back.
        seenScreens = all.size();
        // Calls that are not screens, such as posted events, are dropped here. A test that needs
        // them reads screens.Calls() or Count instead.
        fresh.erase(
            std::remove_if(fresh.begin(), fresh.end(), [](const std::string& c) { return c.rfind("Display", 0) != 0; }),
            fresh.end());
        return fresh;
    }
    // Unlike NewScreens it filters nothing, so comparing with an exact list also proves that no
    // other cash command was sent.
    std::vector<std::string> NewCommands() {
        const std::vector<std::string> all = cash.Calls();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenCommands), all.end());
        seenCommands = all.size();
        return fresh;
    }
    // Moves both marks to the end, so that the next look covers only what follows.
    void Forget() {
        (void)NewScreens();
        (void)NewCommands();
    }

    // The fakes are declared before bench and so are destroyed after it; the automaton holds plain
    // pointers to them and must go first.
    AcceptanceCash cash;
    TestScreens screens;
    Alarms alarms;
    // Registered by the tests that eject a test token.
    maintenancetest::RecordingDispenser tokens;
    Bench bench;
    // Marks into the fakes' histories; they only grow, because the histories are not cleared by
    // the fixture.
    std::size_t seenScreens = 0;
    std::size_t seenCommands = 0;
};

using Strings = std::vector<std::string>;

// ---- coin test -----------------------------------------------------------------

TEST_F(MaintenanceCashTestsTest, ACoinTestRunsFromTheAcceptorTestToTheEscrowClosedAndReopened) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    // Entering asks the acceptor to test itself and does not wait, so the state is already the
    // waiting one when EnterState returns.
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_TEST_INIT);
    EXPECT_EQ(NewCommands(), (Strings{"ClearAlarmRefundFailed", "TestCoinAcceptor"}));
    EXPECT_EQ(NewScreens(), (Strings{"DisplayCoinTest 1 0 0"}));
    // Starting a test also clears alarm 70 of the cash service, signalled with 0, along with the
    // ClearAlarmRefundFailed command.
    EXPECT_EQ(alarms.signalled, (std::vector<std::array<int, 3>>{{RORORODUZ_COMP, 70, 0}}));

    // One step per row: the event, the state after it, the screens and the cash commands it gave.
    struct Step {
        CKIVEvent event;
        int state;
        Strings screens;
        Strings commands;
    };
    // The rows build on each other and must stay in order. The coins 10, 5 and 10 move the two
    // counts from 0 0 to 1 0, 1 1 and 2 1; after the escrow is closed and the acceptor opened
    // again they start from 0 0.
    const Step steps[] = {
        {Cash(43), STATE_MAINTENANCE_COIN_TEST, {"DisplayCoinTest 3 0 0"}, {}},
        {Key("1"), STATE_MAINTENANCE_COIN_TEST_INIT, {}, {"OpenCoinAcceptor"}},
        {Cash(52), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {"DisplayCoinTest 2 0 0"}, {}},
        {Money(1, 10), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {"DisplayCoinTest 2 1 0"}, {}},
        {Money(1, 5), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {"DisplayCoinTest 2 1 1"}, {}},
        {Money(1, 10), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {"DisplayCoinTest 2 2 1"}, {}},
        // Key 1 closes the escrow and opens the acceptor again.
        {Key("1"), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {"DisplayCoinTest 1 0 0"}, {"MaintenanceCloseEscrow 1"}},
        {Cash(45), STATE_MAINTENANCE_COIN_TEST, {"DisplayCoinTest 3 0 0"}, {}},
        // Keying 1 before a coin only traces.
        {Key("1"), STATE_MAINTENANCE_COIN_TEST_INIT, {}, {"OpenCoinAcceptor"}},
        {Cash(52), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {"DisplayCoinTest 2 0 0"}, {}},
        {Key("1"), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {}, {}},
        {Key("2"), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, {}, {}},
    };
    // Both lists are read for each row, even when empty ones are expected, so that a stray screen
    // or command is charged to the row that caused it.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        (void)Send(steps[i].event);
        EXPECT_EQ(State(), steps[i].state) << "step " << i;
        EXPECT_EQ(NewScreens(), steps[i].screens) << "step " << i;
        EXPECT_EQ(NewCommands(), steps[i].commands) << "step " << i;
    }
    // Closing the escrow is asked only when a coin went in; the key pressed before any coin leaves
    // this debug line and nothing else.
    EXPECT_TRUE(bench.trace.Has(CTrace::kDebug, "STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - no coin insertion"));
    EXPECT_TRUE(
        bench.trace.Has(CTrace::kInfo, "TreatAllRororoduzEvtDuringCoinAndNoteTest: COIN Test - inserted amount = 10"));

    // Leaving a running test: the menu first, then the escrow closed without reopening, then state 4.
    cash.answers["MaintenanceCloseEscrow"] = 3;
    // Closing the escrow is scripted to answer 3 here, yet leaving is not held back: the event is
    // answered with success and the menu is reached.
    EXPECT_EQ(Send(Screen(535)), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
    // The argument is 0 on leaving, where key 1 during the test gave 1: the acceptor is not to
    // open again.
    EXPECT_EQ(NewCommands(), (Strings{"MaintenanceCloseEscrow 0"}));
    // The whole history is searched, since only the fact that the menu was drawn matters, not its
    // place among the other screens.
    const Strings calls = screens.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DisplayTestPeripheralMenu"), calls.end());
}

// The coin module's report of the coins its test acceptor took in: their running value (tag 32).
TEST_F(MaintenanceCashTestsTest, TheCoinModulesRunningValueCountsEachCoinOfTheTest) {
    // User type 62 carries a total in tag 32, not the value of one coin; the automaton has to work
    // out the coin from the difference.
    const auto takenIn = [](std::int32_t value) {
        CKIVEvent event = Cash(62);
        EXPECT_EQ(event.AddLong(32, value), 0);
        return event;
    };
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    (void)Send(Cash(43));
    (void)Send(Key("1"));
    (void)Send(Cash(52));
    Forget();
    struct Step {
        CKIVEvent event;
        Strings screens;
    };
    // From 10 to 15 the difference is 5, so the second count goes up. The same total again is no
    // coin and draws nothing. A total that falls from 15 to 10 cannot be a difference, so 10
    // itself is taken as the coin.
    const Step steps[] = {
        {takenIn(10), {"DisplayCoinTest 2 1 0"}},
        {takenIn(15), {"DisplayCoinTest 2 1 1"}},
        {takenIn(15), {}},                         // nothing more taken in
        {takenIn(10), {"DisplayCoinTest 2 2 1"}},  // the value started again from this coin
        // Given back and opened again: the acceptor's new opening counts from nothing.
        {Key("1"), {"DisplayCoinTest 1 0 0"}},
        {Cash(45), {"DisplayCoinTest 3 0 0"}},
        {Key("1"), {}},
        {Cash(52), {"DisplayCoinTest 2 0 0"}},
        {takenIn(5), {"DisplayCoinTest 2 0 1"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        (void)Send(steps[i].event);
        EXPECT_EQ(NewScreens(), steps[i].screens) << "step " << i;
    }
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
    // The coins taken in are paid back at the end of the acceptance.
    Forget();
    (void)Send(Cash(18));
    // Coins known only from the running value count as money held, just as those reported one by
    // one do; otherwise no Payback would be asked here.
    EXPECT_EQ(NewCommands(), (Strings{"Payback"}));
}

TEST_F(MaintenanceCashTestsTest, TheCoinTestScreenLeavesOnAnyOtherNumberOrEscape) {
    // Two ways out with the same result. On this screen only key 1 goes on to open the acceptor.
    for (const CKIVEvent& answer : {Key("2"), Screen(535)}) {
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
        (void)Send(Cash(43));
        ASSERT_EQ(State(), STATE_MAINTENANCE_COIN_TEST);
        Forget();
        (void)Send(answer);
        EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
        // The acceptor has been tested but not opened, so there is no escrow to close and leaving
        // sends no cash command.
        EXPECT_TRUE(NewCommands().empty());
    }
}

TEST_F(MaintenanceCashTestsTest, APaybackStartsTheCoinTestAgainWithoutTestingTheAcceptor) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    (void)Send(Cash(43));
    (void)Send(Key("1"));
    (void)Send(Cash(52));
    (void)Send(Money(1, 10));
    Forget();
    // The acceptance ends: the money is paid back, then the test starts again.
    (void)Send(Cash(18));
    // The end of the acceptance only asks for the pay-back; the test does not start again until
    // the cash service's next report, user type 21.
    EXPECT_EQ(NewCommands(), (Strings{"Payback"}));
    (void)Send(Cash(21));
    // Only the alarm is cleared. TestCoinAcceptor is absent from the list, because the acceptor is
    // not tested a second time after a pay-back, though the state is the waiting one again.
    EXPECT_EQ(NewCommands(), (Strings{"ClearAlarmRefundFailed"}));
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_TEST_INIT);
    // The opening is still asked; refused, it is a failed test even so.
    cash.answers["OpenCoinAcceptor"] = 3;
    // A refused command is not returned as an error: the call answers AUTOMATON_OK and the failure
    // shows in the state and on the screen. Callers have to look at the state.
    EXPECT_EQ(automaton().OpenCoinAcceptor(), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_TEST_FAILURE);
    EXPECT_EQ(screens.lastMaintMsg.command, 145);  // the error of function 30
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kFunction), 30);
    // A new coin test forgets the pay-back.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    // One test from the first entry and one from this last entry; the restart after the pay-back
    // added none.
    EXPECT_EQ(cash.Count("TestCoinAcceptor"), 2);
}

TEST_F(MaintenanceCashTestsTest, RefusedCommandsLeaveTheTestInItsFailureState) {
    // A case fails the test either by a command the cash service refuses or by a report with
    // status 0. With an empty refused name no answer is scripted, and the last event makes the
    // failure.
    struct Case {
        const char* refused;
        int entry;
        std::vector<CKIVEvent> events;
        int failure;
    };
    // Each list stops right at the failing step. For MaintenanceCloseAcceptor the refusal comes
    // only after a note of 100 is accepted, since that is when the acceptor is closed; for the
    // escrow a coin must be in first.
    const Case cases[] = {
        {"TestCoinAcceptor", STATE_MAINTENANCE_COIN_TEST, {}, STATE_MAINTENANCE_COIN_TEST_FAILURE},
        {"OpenCoinAcceptor", STATE_MAINTENANCE_COIN_TEST, {Cash(43), Key("1")}, STATE_MAINTENANCE_COIN_TEST_FAILURE},
        {"TestBNAcceptor", STATE_MAINTENANCE_NOTE_TEST, {}, STATE_MAINTENANCE_NOTE_TEST_FAILURE},
        {"MaintenanceCloseAcceptor",
         STATE_MAINTENANCE_NOTE_TEST,
         {Cash(44), Money(2, 100)},
         STATE_MAINTENANCE_NOTE_TEST_FAILURE},
        // A failed report of the device: the acceptor test, the escrow closing.
        {"", STATE_MAINTENANCE_COIN_TEST, {Cash(43, 0)}, STATE_MAINTENANCE_COIN_TEST_FAILURE},
        {"",
         STATE_MAINTENANCE_COIN_TEST,
         {Cash(43), Key("1"), Cash(52), Money(1, 5), Key("1"), Cash(45, 0)},
         STATE_MAINTENANCE_COIN_TEST_FAILURE},
        {"", STATE_MAINTENANCE_NOTE_TEST, {Cash(44, 0)}, STATE_MAINTENANCE_NOTE_TEST_FAILURE},
        {"", STATE_MAINTENANCE_NOTE_TEST, {Cash(44), Cash(4)}, STATE_MAINTENANCE_NOTE_TEST_FAILURE},
    };
    for (const Case& c : cases) {
        // Clears the refusal of the case before, which would otherwise fail the next one too
        // early.
        cash.answers.clear();
        if (*c.refused != '\0') cash.answers[c.refused] = 3;
        ASSERT_EQ(automaton().EnterState(c.entry), AUTOMATON_OK);
        for (const CKIVEvent& event : c.events) (void)Send(event);
        // The failure state depends on the test that was running: coin cases end in the coin
        // failure, note cases in the note failure.
        EXPECT_EQ(State(), c.failure) << c.refused << " " << c.events.size();
        // The failure screen waits for return or escape; other answers change nothing.
        (void)Send(Key("1"));
        EXPECT_EQ(State(), c.failure);
        (void)Send(Screen(422));
        // Each case must end at the menu, where the next one enters its test from a known state.
        EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
    }
    // Activated without the cash service, the coin test fails at once.
    bench.mode.components.erase(RORORODUZ_COMP);
    // Activation resolves the components anew, so the erased cash service is now missing; the
    // automaton of SetUp would still hold its pointer.
    ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    // No event is needed: without the service the test cannot be asked, so the failure is reached
    // within EnterState.
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_TEST_FAILURE);
}

TEST_F(MaintenanceCashTestsTest, TheTestMenuKeyWhileWaitingMarksTheTestAndTheOpenAcceptorIsDenied) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    Forget();
    // While the acceptor is still being tested this key does not leave. The wait screen is drawn
    // again and the state holds, unlike on the running note test, where the same key goes to the
    // menu.
    EXPECT_EQ(Send(Screen(274)), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_TEST_INIT);
    EXPECT_EQ(NewScreens(), (Strings{"DisplayCoinTest 1 0 0"}));
    // The acceptor reported open: the payment is denied and the agent is back at the menu.
    (void)Send(Cash(1));
    // The key pressed earlier takes effect only now: the acceptor reports after the agent asked to
    // leave, so the payment it opened is denied before the menu is shown.
    EXPECT_EQ(NewCommands(), (Strings{"DenyPayment 0 0"}));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
    // Return in a waiting state leaves at once.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NOTE_TEST), AUTOMATON_OK);
    ASSERT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_INIT);
    (void)Send(Screen(422));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(MaintenanceCashTestsTest, ADenyThatFailsKeepsTheFailureState) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    // Called directly, without the event that normally leads to it. With an accepting cash service
    // the coin test moves to its running state.
    EXPECT_EQ(automaton().TreatDeny(), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
    cash.answers["DenyPayment"] = 3;
    // Again the return value stays AUTOMATON_OK although the cash service answers 3; only the
    // state tells of the refusal.
    EXPECT_EQ(automaton().TreatDeny(), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_TEST_FAILURE);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NOTE_TEST), AUTOMATON_OK);
    EXPECT_EQ(automaton().TreatDeny(), AUTOMATON_OK);
    // The scripted refusal is still in force, and the failure state follows the test now entered,
    // the note test.
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_FAILURE);
}

// ---- note test -----------------------------------------------------------------

TEST_F(MaintenanceCashTestsTest, ANoteIsShownGivenBackAndTheScreenShowsZeroAgain) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NOTE_TEST), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_INIT);
    // The note test asks for its own acceptor and, unlike the coin test, sends no
    // ClearAlarmRefundFailed before it.
    EXPECT_EQ(NewCommands(), (Strings{"TestBNAcceptor"}));
    EXPECT_EQ(NewScreens(), (Strings{"DisplayNoteTest 1 0"}));
    (void)Send(Cash(44));
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_RUNNING);
    EXPECT_EQ(NewScreens(), (Strings{"DisplayNoteTest 2 0"}));
    (void)Send(Money(2, 100));
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_RUNNING);
    // One event gives two screens: the amount first, then zero again once the note has been handed
    // to the outlet.
    EXPECT_EQ(NewScreens(), (Strings{"DisplayNoteTest 2 100", "DisplayNoteTest 2 0"}));
    // The acceptor is closed before the note is given back; the order in this list is part of what
    // is checked.
    EXPECT_EQ(NewCommands(), (Strings{"MaintenanceCloseAcceptor", "MoneyatOutlet 1"}));
    (void)Send(Cash(47));
    // This report makes the automaton ask for the outlet once more, without closing the acceptor a
    // second time.
    EXPECT_EQ(NewCommands(), (Strings{"MoneyatOutlet 1"}));
    EXPECT_EQ(NewScreens(), (Strings{"DisplayNoteTest 2 0"}));
    (void)Send(Cash(46));
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_RUNNING);
    Forget();
    (void)Send(Screen(274));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
    // Leaving a running note test closes its acceptor; there is no escrow command as in the coin
    // test.
    EXPECT_EQ(NewCommands(), (Strings{"MaintenanceCloseAcceptor"}));
    // A refused give-back is a failed note test, and the screen does not say otherwise.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NOTE_TEST), AUTOMATON_OK);
    (void)Send(Cash(44));
    Forget();
    cash.answers["MoneyatOutlet"] = 7;
    (void)Send(Cash(47));
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_FAILURE);
    // The zero screen follows only a successful give-back. Drawn after a refusal it would hide the
    // failure.
    EXPECT_TRUE(NewScreens().empty());
    (void)Send(Cash(46));
    // A later report that is harmless during a running test must not bring a failed one back to
    // life.
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_FAILURE);
}

TEST_F(MaintenanceCashTestsTest, MoneyOfTheOtherKindLeavesTheScreenAndMovesTheStateByTheMoney) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NOTE_TEST), AUTOMATON_OK);
    (void)Send(Cash(44));
    Forget();
    (void)Send(Money(1, 10));
    // The state follows the kind of money, not the test that was chosen: a coin during the note
    // test leads to the state the coin test runs in. The amount is traced but not shown.
    EXPECT_EQ(State(), STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING);
    EXPECT_TRUE(NewScreens().empty());
    EXPECT_TRUE(
        bench.trace.Has(CTrace::kWarning, "In TreatMoneyInsertion -  COIN Inserted During NOTE Test, amount = 10"));

    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_COIN_TEST), AUTOMATON_OK);
    // The reverse case, called directly: kind 2 with an amount of 200 during the coin test, which
    // is still waiting for its acceptor.
    EXPECT_EQ(automaton().TreatMoneyInsertion(2, 200, 0, 0), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_NOTE_TEST_RUNNING);
    EXPECT_TRUE(
        bench.trace.Has(CTrace::kWarning, "In TreatMoneyInsertion -  NOTE Inserted During COIN Test, amount = 200"));
}

// ---- bank-note module status ---------------------------------------------------------

constexpr char kErrorList[] =
    "[BNA_ERROR_MSG_CHINESE]\nE1=\xe9\x8c\xaf\xe8\xaa\xa4\n"   // 錯誤
    "[BNA_ERROR_MSG_ENGLISH]\nE1=Caf\xc3\xa9 \xe9\x8c\xaf\n";  // "Café 錯"

// The tag always takes 11 bytes, so a text must have ten characters plus its terminating zero; a
// shorter literal would be read past its end. A null text leaves the tag out altogether.
CKIVEvent StatusAnswer(const char* text, std::int16_t status = 1) {
    CKIVEvent event = Cash(33, status);
    if (text != nullptr) {
        EXPECT_EQ(event.AddData(22, text, 11), 0);
    }
    return event;
}

std::string MessageText(const MMIMaintMsg& message) { return maintmsg::GetText(message); }

// Reads the ten status characters straight from the message's bytes at kValues. They are copied by
// length, so no terminator is needed there.
std::string StatusChars(const MMIMaintMsg& message) {
    const auto* bytes = reinterpret_cast<const char*>(&message);
    return std::string(bytes + maintmsg::kValues, 10);
}

TEST_F(MaintenanceCashTestsTest, TheStatusOfLanguageOneIsTheChineseTextInBig5) {
    // The error list is written after activation and still found, so it is not among the settings
    // read at activation.
    bench.root.WriteFile("Data/Parameters/BNAErrorList.ini", kErrorList);
    bench.mode.language = 1;
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_BNA_STATUS), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS);
    // Entering only asks the module; the state stays the waiting one until the answer arrives as
    // user type 33.
    EXPECT_EQ(NewCommands(), (Strings{"GetPeripheralModuleStatus 2"}));
    // The wait screen until the module answers.
    EXPECT_EQ(screens.lastMaintMsg.command, 190);
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kFunction), 47);
    (void)Send(StatusAnswer("xE1xBxxxxx"));
    EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS_END);
    const MMIMaintMsg& shown = screens.lastMaintMsg;
    EXPECT_EQ(shown.command, 190);
    EXPECT_EQ(maintmsg::GetInt(shown, maintmsg::kFunction), 47);
    // A status of 0 marks an answer that could be read; 2 is used for one that could not.
    EXPECT_EQ(maintmsg::GetInt(shown, maintmsg::kStatus), 0);
    // 錯誤 in Big5, as Python's own codec gives it: BF F9 BB 7E.
    EXPECT_EQ(MessageText(shown), "E1: \xbf\xf9\xbb\x7e");
    EXPECT_EQ(StatusChars(shown), "xE1xBxxxxx");
    EXPECT_EQ(maintmsg::GetInt(shown, maintmsg::kValues + 12), 1);
    // The fifth character of the status is a hexadecimal digit and is passed on as a number: B
    // gives 11.
    EXPECT_EQ(maintmsg::GetInt(shown, maintmsg::kValues + 16), 11);

    // The screen's language index 0 is Chinese, any other English (code page 1252, "?" for what it lacks).
    MMIAnswerRecord record{};
    // A language change draws the stored status again in the other language, so the code E1 stays
    // and only the text after it changes.
    record.language = 2;
    (void)Send(WithRecord(5, record));
    EXPECT_EQ(MessageText(screens.lastMaintMsg), "E1: Caf\xe9 ?");
    // Changing the language does not restart the query; the state remains the finished one, and
    // further changes are possible.
    EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS_END);
    record.language = 0;
    (void)Send(WithRecord(5, record));
    EXPECT_EQ(MessageText(screens.lastMaintMsg), "E1: \xbf\xf9\xbb\x7e");
}

TEST_F(MaintenanceCashTestsTest, TheStatusInEnglishAndTheStatusesThatCannotBeRead) {
    bench.root.WriteFile("Data/Parameters/BNAErrorList.ini", kErrorList);
    bench.mode.language = 2;
    struct Case {
        const char* text;  // 11 bytes of tag 22, null: no tag
        std::int16_t status;
        int mode;
        std::string line;
    };
    // A code missing from the list still counts as read: mode 0 and its own letters ZZ. Without
    // the tag, or with status 0, the mode is 2 and the code is two blanks, even when a good text
    // came along with the failure.
    const Case cases[] = {
        {"xE1x5xxxxx", 1, 0, "E1: Caf\xe9 ?"},
        {"xZZx5xxxxx", 1, 0, "ZZ: Unknown code"},
        {nullptr, 1, 2, "  : Unknown code"},
        {"xE1x5xxxxx", 0, 2, "  : Unknown code"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_BNA_STATUS), AUTOMATON_OK);
        (void)Send(StatusAnswer(c.text, c.status));
        EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS_END);
        EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kStatus), c.mode);
        EXPECT_EQ(MessageText(screens.lastMaintMsg), c.line);
    }
    // The language selection waits for the status; the status is asked again on function 47.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_BNA_STATUS), AUTOMATON_OK);
    Forget();
    // Remembered to show that the language record draws nothing while the answer is outstanding,
    // as there is no status to translate yet.
    const std::int32_t before = screens.lastMaintMsg.command;
    (void)Send(WithRecord(5, MMIAnswerRecord{}));
    EXPECT_EQ(screens.lastMaintMsg.command, before);
    EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS);
    MMIAnswerRecord choice{};
    choice.number = 47;
    (void)Send(WithRecord(271, choice));
    // The request made on entry was dropped by Forget, so this one comes from function 47 alone.
    EXPECT_EQ(NewCommands(), (Strings{"GetPeripheralModuleStatus 2"}));
    (void)Send(Screen(274));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(MaintenanceCashTestsTest, ADisconnectedOrRefusingModuleGivesTheBlankStatusAtOnce) {
    alarms.active.insert({RORORODUZ_COMP, 14});
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_BNA_STATUS), AUTOMATON_OK);
    // With alarm 14 of the cash service active the module is not asked at all, and the result is
    // there without any event.
    EXPECT_TRUE(NewCommands().empty());
    EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS_END);
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kStatus), 2);
    // Kept for comparison with the second way to this result, a refused request, which must look
    // the same to the agent.
    const std::string blank = MessageText(screens.lastMaintMsg);
    alarms.active.clear();
    cash.answers["GetPeripheralModuleStatus"] = 3;
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_BNA_STATUS), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_BNA_STATUS_END);
    // The same blank status as the disconnected module's.
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kStatus), 2);
    EXPECT_EQ(MessageText(screens.lastMaintMsg), blank);
}

// ---- driver log ----------------------------------------------------------------

class DriverLogTest : public MaintenanceCashTestsTest {
protected:
    // The path is given with backslashes and capitals, while the test below writes
    // Data/log/esmcommand.txt, so both the separators and the case have to be resolved.
    DriverLogTest() : MaintenanceCashTestsTest("[GeneralConfig]\nCnfCoinSCommandLog=..\\Data\\LOG\\EsmCommand.TXT\n") {}
};

TEST_F(DriverLogTest, EachTextGetsTheCodeOfItsFirstLineAndTheLogIsFoundWithCaseFolding) {
    bench.root.WriteFile("Data/log/esmcommand.txt",
                         "12/03/2026 10:00:01 dispense|ERR_JAM_Hopper code 4\r\n"
                         "12/03/2026 10:00:01 again|OTHER\r\n"
                         "13/03/2026 11:30:00 read|\r\n"
                         "14/03/2026 09:15:42 init|Bad\n");
    // The code is the text after the bar up to the first blank, with all but its first letter
    // lowered: "ERR_JAM_Hopper code 4" gives "Err_jam_hopper". The second line of the same time,
    // OTHER, is ignored. A time that is not found and an empty text after the bar both give N/A.
    const Strings codes = automaton().GetErrorCodeFromDriverLog(
        {"12/03/2026 10:00:01", "01/01/2020 00:00:00", "13/03/2026 11:30:00", "14/03/2026 09:15:42"});
    EXPECT_EQ(codes, (Strings{"Err_jam_hopper", "N/A", "N/A", "Bad"}));
}

TEST_F(MaintenanceCashTestsTest, ALogThatCannotBeOpenedGivesOneNotAvailable) {
    // Three texts were asked but one answer comes back, so with an unreadable log the result
    // cannot be matched to the request by index.
    EXPECT_EQ(automaton().GetErrorCodeFromDriverLog({"a", "b", "c"}), (Strings{"N/A"}));
    EXPECT_TRUE(bench.trace.Has(CTrace::kDebug, "Load key simulation From .ini is failed we use the default path"));
    // Not opening is told apart from finding nothing: no value at all here, an N/A per text
    // otherwise.
    EXPECT_EQ(cashdiagnostics::DriverLogCodes(bench.root.Path() / "Data", {"a"}), std::nullopt);  // a folder
}

TEST(CashDiagnosticsTest, ACodeKeepsItsFirstCharacterAndAtMostNineteen) {
    testsupport::TestRoot root;
    const auto log = root.WriteFile("Data/log.txt", "x|ABCDEFGHIJKLMNOPQRSTUVWXYZ tail\n");
    // The cut comes after 19 characters, A to S; the rest up to the blank is dropped.
    EXPECT_EQ(cashdiagnostics::DriverLogCodes(log, {"x"}), (Strings{"Abcdefghijklmnopqrs"}));
    // With no texts to look up the answer is an empty list, which still means that the log was
    // opened.
    EXPECT_EQ(cashdiagnostics::DriverLogCodes(log, {}), Strings{});
    // The code is the second and third characters. A text too short to hold them gives two blanks
    // instead of a read past its end.
    EXPECT_EQ((cashdiagnostics::BnaStatus{"xE1x"}.Code()), "E1");
    EXPECT_EQ((cashdiagnostics::BnaStatus{"x"}.Code()), "  ");
    // The fifth character is taken as a hexadecimal digit in either case, so f gives 15; anything
    // else, such as g, gives 0 and cannot be told from a real 0.
    EXPECT_EQ((cashdiagnostics::BnaStatus{"xE1xfx"}.DigitValue()), 15);
    EXPECT_EQ((cashdiagnostics::BnaStatus{"xE1xgx"}.DigitValue()), 0);
}

// ---- tag test -------------------------------------------------------------------

class TagTestTest : public MaintenanceCashTestsTest {
protected:
    void SetUp() override {
        MaintenanceCashTestsTest::SetUp();
        auto owned = std::make_unique<TagBridge>();
        // The plain pointer is taken before the move. The automaton owns the bridge from then on,
        // so the pointer is good only as long as the automaton keeps this bridge.
        bridge = owned.get();
        // Replaces the bridge the automaton built at activation, hence after the base SetUp;
        // another activation might put a different one in its place.
        automaton().SetMaintenanceBridge(std::move(owned));
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_TAGS_TESTS), AUTOMATON_OK);
    }
    // The number is the one on the screen, not the bridge's: picking 5 has the bridge asked for
    // 10.
    void Pick(int screenBox) {
        MMIAnswerRecord record{};
        record.number = screenBox;
        (void)Send(WithRecord(412, record));
    }
    // The bridge's read ends, written where the automaton's bridge writes it; the next cash event draws it.
    void ReadEnds(bool success, const std::array<std::uint8_t, 16>& tag = {}) {
        // The links point into the automaton itself. The flag, the result and the tag must be
        // written before the event is sent, because the event only makes the automaton look at
        // them.
        const MaintenanceBridgeLinks links = automaton().BridgeLinks();
        ASSERT_NE(links.tagTestDone, nullptr);
        *links.tagTestDone = 1;
        *links.tagTestSuccess = success ? 1 : 0;
        *links.tagTestData = tag;
        (void)Send(Cash(31, success ? 1 : 0));
    }
    // The results as the test screen shows them when the agent comes back to it.
    std::array<std::int32_t, 11> Results() {
        (void)Send(Screen(422));
        // Eleven 32-bit values lie one after another from kValues. The answer sent just before
        // draws the screen again, so the last message is up to date.
        std::array<std::int32_t, 11> results{};
        for (std::size_t i = 0; i < results.size(); ++i)
            results[i] = maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kValues + 4 * i);
        return results;
    }
    // The agent leaves for the test menu, which forgets the results, and comes back.
    void Restart() {
        (void)Send(Screen(274));
        // Entering again starts with all results at zero; without it a case would still see the
        // marks of the one before.
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_TAGS_TESTS), AUTOMATON_OK);
    }
    TagBridge* bridge = nullptr;
};

TEST_F(TagTestTest, TheAgentsTimeOutWaitsForARunningReadAndLeavesForTheMenuOtherwise) {
    // A picked box stays under way until ReadEnds, and this is what the first time-out meets.
    Pick(5);
    EXPECT_EQ(TimeOut(), AUTOMATON_OK);
    EXPECT_EQ(State(), STATE_MAINTENANCE_TAGS_TESTS);
    // With the read over, the same timer event is no longer held back and leads to the menu.
    ReadEnds(true);
    (void)TimeOut();
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(TagTestTest, ScreenBoxFiveIsReadAsBoxTenAndRecordedInEntryFiveWithItsTagDecoded) {
    // The expected trace gives the time of day, so the zone is fixed; tzset makes the C library
    // take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    Pick(5);
    EXPECT_EQ(bridge->asked, (std::vector<int>{10}));
    EXPECT_TRUE(bench.trace.Has(CTrace::kInfo, "TreatAllMMIAll - Testtag for hopper : 10"));
    // Box type 3, coin type 2; amount 70000; 2010-01-01 00:00 UTC; operator 0x1234; stamp 0x5A.
    const std::array<std::uint8_t, 16> tag{0x13, 7,    8,    9,    0x01, 0x11, 0x70, 0x4B,
                                           0x3D, 0x3B, 0x00, 0x12, 0x34, 0,    0,    0x5A};
    // The bytes 01 11 70 are 0x011170, which is 70000. The bytes 4B 3D 3B 00 are 1262304000
    // seconds, midnight of 1 January 2010 in UTC. The bytes 12 34 give 4660 and the last one, 5A,
    // gives 90. The high byte comes first in each number.
    ReadEnds(true, tag);
    EXPECT_EQ(screens.lastGrid.field4, 45);
    // The screen gets its own number 5 back, not the 10 the bridge was asked for.
    EXPECT_EQ(screens.lastGrid.items[0].field4, 5);
    EXPECT_EQ(Results()[5], MaintenanceTagTest::kRead);
    EXPECT_TRUE(bench.trace.Has(
        CTrace::kInfo,
        "Tag of box 5 : 13 07 08 09 01 11 70 4B 3D 3B 00 12 34 00 00 5A - box type 3 coin type 2 - equipment type 7 - "
        "station 8 - equipment logical id 9 - amount 70000 - 01/01/2010 - 00:00:00 - operator 4660 - security stamp "
        "90"));
    // The result is drawn once; a failed read of the coin box records 2 and no tag.
    Pick(1);
    // Marks the end of the trace so far, so that the loop below looks only at lines written for
    // the failed read; the line of box 5 would be found otherwise.
    const std::size_t lines = bench.trace.lines.size();
    ReadEnds(false);
    EXPECT_EQ(Results()[1], MaintenanceTagTest::kNotRead);
    for (std::size_t i = lines; i < bench.trace.lines.size(); ++i)
        EXPECT_EQ(bench.trace.lines[i].second.find("Tag of box"), std::string::npos);
    // Return draws the screen again with the results; the test-menu key forgets them.
    (void)Send(Screen(422));
    EXPECT_EQ(screens.lastMaintMsg.command, 190);
    // The result of box 5 has survived the read of box 1: each read changes its own entry only.
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kValues + 4 * 5), 1);
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kValues + 4 * 1), 2);
    (void)Send(Screen(274));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_TAGS_TESTS), AUTOMATON_OK);
    EXPECT_EQ(Results(), (std::array<std::int32_t, 11>{}));
}

TEST_F(TagTestTest, AReadThatMayNotStartIsAFailedResultAndTheBridgeIsNotAsked) {
    struct Case {
        const char* why;
        int screenBox;
        std::function<void()> set;
        std::function<void()> unset;
    };
    // The alarm numbers are a base plus the bridge's box number: 16 is 15 + 1 and 28 is 25 + 3.
    // Each case puts one obstacle in place and takes it away again, so that no two act together.
    const Case cases[] = {
        {"container 0 extracted", 4,
         [&] {
             alarms.active.insert({CST_DISPENSER_COMP, 50});
         },
         [&] { alarms.active.clear(); }},
        {"bank notes extracted", 0,
         [&] {
             alarms.active.insert({RORORODUZ_COMP, 62});
         },
         [&] { alarms.active.clear(); }},
        {"refused tag of the coin box", 1,
         [&] {
             alarms.active.insert({APPLICATION_COMP, 16});
         },
         [&] { alarms.active.clear(); }},
        {"changed tag of hopper 2", 3,
         [&] {
             alarms.active.insert({APPLICATION_COMP, 28});
         },
         [&] { alarms.active.clear(); }},
        {"box not managed", 6, [&] { bridge->managed.erase(11); }, [&] { bridge->managed.insert(11); }},
        {"cash service not started", 2, [&] { cash.notStarted = true; }, [&] { cash.notStarted = false; }},
        {"no such box on the screen", 8, [] {}, [] {}},
    };
    for (const Case& c : cases) {
        c.set();
        // Done after the obstacle is set, so both the entry into the test and the pick take place
        // with it in force.
        Restart();
        Pick(c.screenBox);
        // The list of requests is not emptied between cases, so this also shows that no earlier
        // case reached the bridge.
        EXPECT_TRUE(bridge->asked.empty()) << c.why;
        std::array<std::int32_t, 11> expected{};
        // Screen box 8 has no entry of its own; the pick is dropped and all results stay zero,
        // although the message has room for eleven.
        if (c.screenBox <= 7) expected[static_cast<std::size_t>(c.screenBox)] = MaintenanceTagTest::kNotRead;
        EXPECT_EQ(Results(), expected) << c.why;
        EXPECT_EQ(State(), STATE_MAINTENANCE_TAGS_TESTS);
        c.unset();
    }
    // The same boxes are read when nothing stands in the way; a hopper's refusal alarms do not
    // concern the containers.
    alarms.active.insert({APPLICATION_COMP, 9 + 15});
    for (int box : {4, 0, 1, 3, 6, 2}) Pick(box);
    // The reads are asked one after another with no end reported in between, so a pick is not
    // refused for a read that has not finished. Screen boxes 4 and 6 arrive as 9 and 11.
    EXPECT_EQ(bridge->asked, (std::vector<int>{9, 0, 1, 3, 11, 2}));
}

TEST(TagTestNumbering, ScreenAndBridgeNumbers) {
    // Up to 3 the numbers agree; from 4 on the bridge's number is five higher, so 7 becomes 12.
    for (const auto& [screen, bridge] : {std::pair{0, 0}, {3, 3}, {4, 9}, {5, 10}, {6, 11}, {7, 12}})
        EXPECT_EQ(tagtest::BridgeBox(screen), bridge) << screen;
    // The way back takes the five off again.
    EXPECT_EQ(tagtest::ScreenBox(12), 7);
    // The argument is the bridge's number. Screen box 4 does have an extracted alarm, but as box
    // 9; the bridge's box 4 is not part of this test.
    EXPECT_FALSE(tagtest::ExtractedAlarmOf(4).has_value());
    EXPECT_FALSE(tagtest::ExtractedAlarmOf(13).has_value());
}

// ---- failed end of an intervention ------------------------------------------------------

TEST_F(MaintenanceCashTestsTest, AFailedInterventionEndsByTheDoorsAndThePowerCut) {
    tokens.cardPrepared = true;
    bench.mode.components[CST_DISPENSER_COMP] = &tokens;
    // The dispenser is registered only now, so the automaton has to be activated again to find it.
    ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    maintenancetest::RecordingSession session;
    automaton().SetSessionState(&session);
    struct Case {
        bool doorOpen;
        bool powerCut;
        std::vector<int> queued;      // user types handed to the application
        std::vector<int> dispatched;  // the session end
        int powerOffs;
    };
    // The doors and the power cut act separately. Without a cut one event is queued, 10 with the
    // doors closed and 11 with them open. With a cut nothing is queued and the power is switched
    // off once. The session end is dispatched only while the doors are closed.
    const Case cases[] = {
        {false, false, {10}, {1}, 0},
        {true, false, {11}, {}, 0},
        {false, true, {}, {1}, 1},
        {true, true, {}, {}, 1},
    };
    for (const Case& c : cases) {
        // Assigned in place: the address handed to the automaton stays the same, and only the
        // records are emptied.
        session = maintenancetest::RecordingSession{};
        cash.doorOpen = c.doorOpen;
        automaton().SetAgentPowerCut(c.powerCut);
        // A test token thrown away before the end.
        automaton().EjectToken();
        Forget();
        // The state entered is a passing one. All its work is done within this call, and the
        // automaton is idle when it returns.
        EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE), AUTOMATON_OK);
        EXPECT_EQ(State(), STATE_MAINTENANCE_IDLE);
        EXPECT_FALSE(automaton().IsAgentLoggedOn());
        // The eject flag cleared: the next eject throws a token away again.
        const int trashed = tokens.cardsTrashed;
        // A token already thrown away is remembered by a flag, so this second eject would do
        // nothing had the end of the intervention not reset it.
        automaton().EjectToken();
        EXPECT_EQ(tokens.cardsTrashed, trashed + 1);
        std::vector<int> queued;
        for (const CKIVEvent& event : session.queued) queued.push_back(event.GetUserType());
        EXPECT_EQ(queued, c.queued) << c.doorOpen << c.powerCut;
        EXPECT_EQ(session.DispatchedTypes(), c.dispatched) << c.doorOpen << c.powerCut;
        EXPECT_EQ(session.powerOffs, c.powerOffs);
        const Strings commands = NewCommands();
        // With the doors closed their opening is denied exactly once; with a door already open the
        // command is left out.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "BoxSecuDenyOpening 0"), c.doorOpen ? 0 : 1);
    }
}

// ---- token-dispenser test --------------------------------------------------------------

// The token dispenser: the test requests it was handed, answering as scripted.
class RecordingDispenser : public IComponent, public testsupport::FakeTokenDispenser {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    // Copies the request before answering, so a refused test is recorded as well and the caller's
    // structure need not live on.
    int TestDispenser(const DispenserTestRequest* request) override {
        requests.push_back(*request);
        return testAnswer;
    }
    std::vector<DispenserTestRequest> requests;
    int testAnswer = 0;
};

class TokenDispenserTestTest : public MaintenanceCashTestsTest {
protected:
    void SetUp() override {
        // The dispenser must be there before the base SetUp activates the automaton.
        bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
        bench.root.WriteFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nEmptyThreshold=20\n");
        MaintenanceCashTestsTest::SetUp();
        // Token counts of the two containers. Less the threshold of 20 they leave 480 and 10
        // tokens for a test, the limits the cases below rely on.
        bench.counters.values[140] = 500;
        bench.counters.values[141] = 30;
    }
    std::vector<std::string> TokenScreens() {
        // The other screens seen on the way are dropped too, since NewScreens has moved its mark
        // past them.
        Strings screens = NewScreens();
        screens.erase(std::remove_if(screens.begin(), screens.end(),
                                     [](const std::string& c) { return c.rfind("DisplayTokenDispenserTest", 0) != 0; }),
                      screens.end());
        return screens;
    }
    // The dispenser's distribution report (tag 6), then the end of the test.
    void Report(std::int32_t distributed, std::int32_t failed, std::int16_t status = 1) {
        // Two events are sent: the record with the counts first, then the end, which alone carries
        // the status. A failed end therefore still follows a valid report.
        CKIVEvent report(CST_DISPENSER_COMP, AUTO_EVENT);
        report.SetUserType(18);
        // The dispenser's 28-byte record: count, distributed, failed and four words of its own.
        const std::int32_t done[7] = {distributed + failed, distributed, failed, 0, 0, 0, 0};
        EXPECT_EQ(report.AddData(6, done, sizeof done), 0);
        (void)Send(report);
        CKIVEvent end(CST_DISPENSER_COMP, AUTO_EVENT);
        end.SetUserType(22);
        end.SetStatus(status);
        (void)Send(end);
    }
    std::int64_t Counter(int index) { return bench.counters.values[index]; }
    RecordingDispenser dispenser;
};

TEST_F(TokenDispenserTestTest, TheKeyboardScreensCheckEachValueAndTheEndBooksTheTokens) {
    ASSERT_EQ(automaton().EnterState(STATE_NEWMMI_CST_DISPENSOR_TEST), AUTOMATON_OK);
    EXPECT_EQ(TokenScreens(), (Strings{"DisplayTokenDispenserTest 1 mode 0"}));
    // Each typed value: the state reached and the screen shown.
    struct Step {
        const char* typed;
        int state;
        Strings screens;
    };
    // An accepted value leads to the next screen, a refused one draws the same screen with the
    // error mark. Container 3 does not exist, 481 is one more than the 480 available, 0 is no
    // quantity and 7 is no destination. Destination 1 starts the test at once.
    const Step steps[] = {
        {"3", STATE_NEWMMI_CST_DISPENSOR_TEST, {"DisplayTokenDispenserTest 1 mode 0 error"}},
        {"1", STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, {"DisplayTokenDispenserTest 2 480 0 0 0 mode 0"}},
        {"481", STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, {"DisplayTokenDispenserTest 2 480 0 0 0 mode 0 error"}},
        {"0", STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER, {"DisplayTokenDispenserTest 2 480 0 0 0 mode 0 error"}},
        {"10", STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, {"DisplayTokenDispenserTest 3 mode 0"}},
        {"7", STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, {"DisplayTokenDispenserTest 3 mode 0 error"}},
        {"1", STATE_NEWMMI_CST_DISPENSOR_EXECUTE, {"DisplayTokenDispenserTest 4 mode 1"}},
    };
    for (const Step& step : steps) {
        (void)Send(Key(step.typed));
        EXPECT_EQ(State(), step.state) << step.typed;
        EXPECT_EQ(TokenScreens(), step.screens) << step.typed;
    }
    // One request for the whole dialogue: none of the refused values reached the dispenser.
    ASSERT_EQ(dispenser.requests.size(), 1u);
    // The quantity goes into the field of the chosen container and the other one stays 0.
    EXPECT_EQ(dispenser.requests[0].firstContainer, 10);
    EXPECT_EQ(dispenser.requests[0].secondContainer, 0);
    EXPECT_EQ(dispenser.requests[0].destination, 1);
    // 10 asked, 9 distributed, 1 failed: 9 more tokens tested and 9 more to the outlet.
    const std::int64_t tested = Counter(173);
    const std::int64_t outlet = Counter(174);
    Report(9, 1);
    // The values are container 1, 10 asked, 9 distributed and 1 failed; mode 2 marks the end of
    // the test.
    EXPECT_EQ(TokenScreens(), (Strings{"DisplayTokenDispenserTest 4 1 10 9 1 mode 2"}));
    EXPECT_EQ(Counter(173), tested + 9);
    EXPECT_EQ(Counter(174), outlet + 9);
    EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kValues), 2);
    (void)Send(Screen(535));
    EXPECT_EQ(State(), STATE_TD_MAINTEN_MENU);
}

TEST_F(TokenDispenserTestTest, ATestToTheTrashBooksTheTestedTokensOnlyAndARefusedTestShowsItsFailure) {
    ASSERT_EQ(automaton().EnterState(STATE_NEWMMI_CST_DISPENSOR_TEST), AUTOMATON_OK);
    // Container 2, five tokens, destination 2, which reaches the dispenser as -1 and not as the
    // number typed.
    for (const char* typed : {"2", "5", "2"}) (void)Send(Key(typed));
    ASSERT_EQ(State(), STATE_NEWMMI_CST_DISPENSOR_EXECUTE);
    EXPECT_EQ(dispenser.requests.back().secondContainer, 5);
    EXPECT_EQ(dispenser.requests.back().destination, -1);
    const std::int64_t outlet = Counter(174);
    const std::int64_t tested = Counter(173);
    Report(5, 0, 0);
    // The end has status 0 and the failure is traced, but the five tokens have left the container
    // all the same and are booked.
    EXPECT_EQ(Counter(173), tested + 5);
    EXPECT_EQ(Counter(174), outlet);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "event failure on command distribute"));

    dispenser.testAnswer = 3;
    ASSERT_EQ(automaton().EnterState(STATE_NEWMMI_CST_DISPENSOR_TEST), AUTOMATON_OK);
    Forget();
    for (const char* typed : {"1", "2", "1"}) (void)Send(Key(typed));
    // The running screen is drawn before the dispenser answers, so a refusal first shows mode 1
    // and then the end with the error mark and no tokens distributed.
    EXPECT_EQ(TokenScreens(),
              (Strings{"DisplayTokenDispenserTest 2 480 0 0 0 mode 0", "DisplayTokenDispenserTest 3 mode 0",
                       "DisplayTokenDispenserTest 4 mode 1", "DisplayTokenDispenserTest 4 1 2 0 0 mode 2 error"}));
}

TEST_F(TokenDispenserTestTest, TheAgentsTimeOutEndsARunningTestAndOtherwiseLeavesForTheMenu) {
    struct Case {
        int testAnswer;
        bool reported;
        int state;
        bool endShown;
    };
    // Only a test that was accepted and has not reported counts as running. A report, or a refusal
    // with answer 3, ends it, and the time-out then goes to the menu without an end screen.
    const Case cases[] = {
        {0, false, STATE_TIMEOUT_PERIPH_TEST, true},
        {0, true, STATE_MAINTENANCE_MENU_SELECTION, false},
        {3, false, STATE_MAINTENANCE_MENU_SELECTION, false},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message: answer 3 without a report reads 30, answer 0 with
        // one reads 1.
        SCOPED_TRACE(c.testAnswer * 10 + c.reported);
        dispenser.testAnswer = c.testAnswer;
        ASSERT_EQ(automaton().EnterState(STATE_NEWMMI_CST_DISPENSOR_TEST), AUTOMATON_OK);
        for (const char* typed : {"1", "2", "1"}) (void)Send(Key(typed));
        if (c.reported) Report(2, 0);
        // Drops the screens of the dialogue, so that those left can only come from the time-out.
        Forget();
        (void)TimeOut();
        EXPECT_EQ(State(), c.state);
        const Strings shown = TokenScreens();
        // The test's end with the agent's choices (container 1, 2 tokens, to the outlet, 480 available).
        EXPECT_EQ(shown, c.endShown ? Strings{"DisplayTokenDispenserTest 4 1 2 1 480 mode 2"} : Strings{});
    }
}

TEST_F(TokenDispenserTestTest, TheThresholdBelowOneCountsNothing) {
    // Rewritten after activation and still effective, so the threshold is not fixed at activation.
    bench.root.WriteFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nEmptyThreshold=-5\n");
    ASSERT_EQ(automaton().EnterState(STATE_NEWMMI_CST_DISPENSOR_TEST), AUTOMATON_OK);
    Forget();
    (void)Send(Key("2"));
    // Counter 141 holds 30. A threshold of -5 is taken as 0; subtracted as it stands it would
    // offer 35 tokens, more than there are.
    EXPECT_EQ(TokenScreens(), (Strings{"DisplayTokenDispenserTest 2 30 0 0 0 mode 0"}));
}

TEST_F(TokenDispenserTestTest, TheClassicAnswerIsCheckedAsTheKeyboardScreensCheckIt) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_CST_DISPENSOR_TEST), AUTOMATON_OK);
    // The container and the destination are placed by byte offset, 152 and 156, as the record is
    // used here without members for them. On this screen the containers count from 0, on the
    // keyboard screens from 1.
    const auto classic = [](std::int32_t container, std::int32_t number, std::int32_t destination) {
        MMIAnswerRecord record{};
        record.quantity = number;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 152, &container, 4);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 156, &destination, 4);
        return WithRecord(432, record);
    };
    struct Case {
        std::int32_t container, number, destination;
        bool run;
    };
    // The limits are those of the keyboard dialogue: 480 and 10 pass as the exact maximum, 481 and
    // 0 do not. Container 2 is out of range here because counting starts at 0.
    const Case cases[] = {
        {0, 480, 1, true}, {1, 10, 2, true}, {0, 481, 1, false}, {2, 1, 1, false}, {0, 1, 7, false}, {0, 0, 1, false},
    };
    for (const Case& c : cases) {
        const std::size_t before = dispenser.requests.size();
        (void)Send(classic(c.container, c.number, c.destination));
        EXPECT_EQ(dispenser.requests.size(), before + (c.run ? 1u : 0u)) << c.container << " " << c.number;
        EXPECT_EQ(State(), STATE_MAINTENANCE_CST_DISPENSOR_TEST);
        if (!c.run) {
            // A refused answer shows the end result at once, without a request to the dispenser.
            EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kValues), 2);
        }
    }
    // Requests are stored only for the cases that ran, so index 1 is the second case: ten tokens
    // from the second container to the trash.
    EXPECT_EQ(dispenser.requests[1].secondContainer, 10);
    EXPECT_EQ(dispenser.requests[1].destination, -1);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "TreatAllMMIAll - Test Dispenser: Invalid destination"));
    // The state's operation answers as the state does.
    const std::size_t before = dispenser.requests.size();
    // The handler is called directly with the first accepted answer and has to start a test just
    // as the event path did.
    EXPECT_EQ(automaton().TreatAllMMIEvtDuringTokenDispenserTest(classic(0, 480, 1)), AUTOMATON_OK);
    EXPECT_EQ(dispenser.requests.size(), before + 1);
    MMIAnswerRecord retest{};
    retest.number = 34;
    (void)Send(WithRecord(425, retest));
    // Asking for the test again keeps the state; only the test-menu key leaves it.
    EXPECT_EQ(State(), STATE_MAINTENANCE_CST_DISPENSOR_TEST);
    (void)Send(Screen(274));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
}

// ---- device test screens ----------------------------------------------------------------

class DeviceTestScreensTest : public MaintenanceCashTestsTest {
protected:
    void SetUp() override {
        MaintenanceCashTestsTest::SetUp();
        // The communication test's echoes: the address asked, the reply time scripted.
        bench.automaton = nullptr;
        MaintenanceOptions options{0ms, 0ms};
        // The lambda refers to the fixture, which therefore has to outlive the automaton. It notes
        // the echo count with the address and answers with pingAnswer, so no network is used.
        options.ping = [this](std::uint32_t count, const std::string& host) {
            pinged.push_back(std::to_string(count) + " " + host);
            return pingAnswer;
        };
        // The automaton made by the base SetUp knows nothing of this ping; the options take effect
        // only through the activation that follows.
        bench.options = options;
        ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
    }
    CKIVEvent Address(const std::string& text) {
        MMIAnswerRecord record{};
        // At most one byte less than the field is copied into a zeroed record, so the address
        // always ends in a zero; a longer text is cut.
        std::memcpy(record.ipAddress.data(), text.data(), std::min(text.size(), record.ipAddress.size() - 1));
        return WithRecord(224, record);
    }
    std::vector<std::string> pinged;
    std::uint32_t pingAnswer = 0;
};

TEST_F(DeviceTestScreensTest, TheIntrusionTestSwitchesTheDoorsAlarmAndLeavesWithItOff) {
    (void)automaton().EnterState(STATE_MAINTENANCE_INTRUSION_TEST);  // no servitude: its screen fails, the state holds
    ASSERT_EQ(State(), STATE_MAINTENANCE_INTRUSION_TEST);
    Forget();
    EXPECT_EQ(Send(Screen(230)), 0);
    // Maintenance mode is switched on before the opening is denied, and the list checks that
    // order.
    EXPECT_EQ(NewCommands(), (Strings{"BoxSecuSetMaintenanceMode 1", "BoxSecuDenyOpening 0"}));
    cash.denyAnswer = 3;
    // Here the cash service's answer is handed back to the caller, unlike in the coin and note
    // tests, where a refusal shows only in the state.
    EXPECT_EQ(Send(Screen(230)), 3);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "TreatAllMMIAll - Test Alarm : error in BoxSecuDenyOpening  - 3"));
    Forget();
    EXPECT_EQ(Send(Screen(283)), 0);
    EXPECT_EQ(State(), STATE_MAINTENANCE_INTRUSION_TEST);
    // The counterpart of the pair above: maintenance mode off first, then the opening accepted.
    EXPECT_EQ(NewCommands(), (Strings{"BoxSecuSetMaintenanceMode 0", "BoxSecuAcceptOpening 0"}));
    // A refused accept is traced and is the answer's result too.
    cash.acceptAnswer = 4;
    EXPECT_EQ(Send(Screen(283)), 4);
    EXPECT_TRUE(bench.Traced(CTrace::kError, "TreatAllMMIAll - Test Alarm : error in BoxSecuAcceptOpening  - 4"));
    EXPECT_EQ(State(), STATE_MAINTENANCE_INTRUSION_TEST);
    // Back to success, so that leaving below is judged without a scripted refusal.
    cash.acceptAnswer = 0;
    Forget();
    (void)Send(Screen(274));
    // The agent may leave without switching the alarm off, so leaving sends the same pair;
    // otherwise the doors would stay in maintenance mode.
    EXPECT_EQ(NewCommands(), (Strings{"BoxSecuSetMaintenanceMode 0", "BoxSecuAcceptOpening 0"}));
    EXPECT_EQ(State(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(DeviceTestScreensTest, TheCommunicationTestPingsOnlyADottedAddress) {
    struct Case {
        std::string address;
        std::uint32_t answer;
        int reported;
        int shown;  // 2 passed, 3 failed
        bool pinged;
    };
    // A reply time of 0 is reported as 1 and 12 as 12. The value 0xFFFFFFFF means no reply and
    // gives -1. Text that is not a dotted address gives -2 without an echo, including an address
    // with more text behind it, a host name and an empty field.
    const Case cases[] = {
        {"127.0.0.2", 0, 1, 2, true},           {"10.0.0.7", 12, 12, 2, true},  {"127.0.0.2", 0xFFFFFFFF, -1, 3, true},
        {"127.0.0.2; reboot", 0, -2, 3, false}, {"localhost", 0, -2, 3, false}, {"", 0, -2, 3, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_EXTERNAL_COM_TEST), AUTOMATON_OK);
        pinged.clear();
        pingAnswer = c.answer;
        EXPECT_EQ(Send(Address(c.address)), AUTOMATON_OK);
        // The echo is asked with a count of 4 and the text exactly as typed.
        EXPECT_EQ(pinged, c.pinged ? Strings{"4 " + c.address} : Strings{}) << c.address;
        EXPECT_EQ(screens.lastMaintMsg.command, 118);
        EXPECT_EQ(maintmsg::GetInt(screens.lastMaintMsg, maintmsg::kValues), c.reported) << c.address;
        const Strings calls = screens.Calls();
        EXPECT_EQ(calls.back(), "DisplayCommunicationTestResult " + c.address + " " + std::to_string(c.shown));
        EXPECT_EQ(State(), STATE_MAINTENANCE_EXTERNAL_COM_TEST);
    }
    // Typing 1 on the keypad asks the test without an address; escape goes back to the menu.
    Forget();
    (void)Send(Key("1"));
    // Key 1 only posts the event for the test; the count staying at 1 after key 2 shows that no
    // other key does so.
    EXPECT_EQ(screens.Count("PostMMIEvent 224"), 1);
    (void)Send(Key("2"));
    EXPECT_EQ(screens.Count("PostMMIEvent 224"), 1);
    (void)Send(Screen(535));
    EXPECT_EQ(State(), STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU);
}

TEST_F(DeviceTestScreensTest, TheLoudSpeakerTakesZeroToOneHundredAndAlwaysRearmsTheTimer) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER), AUTOMATON_OK);
    // The volume is the percentage of 65535 rounded down: 50 gives 32767. After 101 and -1 the
    // value of the step before, 32767, is still in place, so the order of these pairs matters.
    for (const auto& [typed, volume] : {std::pair{"100", 65535}, std::pair{"50", 32767}, std::pair{"101", 32767},
                                        std::pair{"-1", 32767}, std::pair{"0", 0}}) {
        (void)Send(Key(typed));
        EXPECT_EQ(screens.volume, volume) << typed;
        EXPECT_EQ(State(), STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER);
    }
    EXPECT_EQ(screens.Count("DisplayLoudSpeakerVolume 50"), 1);
    // A value out of range is not shown either, so the screen keeps agreeing with the real volume.
    EXPECT_EQ(screens.Count("DisplayLoudSpeakerVolume 101"), 0);
    // A text longer than the older screens' 15 characters is read whole.
    (void)Send(Key("0000000000000050"));
    EXPECT_EQ(screens.volume, 32767);
    (void)Send(Screen(535));
    EXPECT_EQ(State(), STATE_ECU_MAINTEN_MENU);
}

TEST_F(DeviceTestScreensTest, TheOtherTestScreensLeaveForTheirMenus) {
    struct Case {
        int state;
        std::int16_t code;
        int next;
    };
    // A row whose next state equals its own state means that the answer changes nothing; the
    // others name the menu to which the screen leaves.
    const Case cases[] = {
        {STATE_MAINTENANCE_TEMPERATURE_TEST, 274, STATE_MAINTENANCE_MENU_SELECTION},
        {STATE_MAINTENANCE_TEMPERATURE_TEST, 102, STATE_MAINTENANCE_TEMPERATURE_TEST},
        {STATE_MAINTENANCE_PRINTER_TEST, 535, STATE_PRINTER_MAINTEN_MENU},
        {STATE_MAINTENANCE_CT_DISPENSOR_TEST, 274, STATE_MAINTENANCE_MENU_SELECTION},
        {STATE_MAINTENANCE_TFC_DISPENSOR_TEST, 136, STATE_MAINTENANCE_TFC_DISPENSOR_TEST},
        {STATE_MAINTENANCE_CSC_DISPENSOR_TEST, 274, STATE_MAINTENANCE_MENU_SELECTION},
        {STATE_MAINTENANCE_TPE_TEST, 999, STATE_MAINTENANCE_TPE_TEST},
        {STATE_MAINTENANCE_RW_TEST, 425, STATE_MAINTENANCE_RW_TEST},
        {STATE_MAINTENANCE_RW_TEST, 274, STATE_MAINTENANCE_MENU_SELECTION},
    };
    for (const Case& c : cases) {
        (void)automaton().EnterState(c.state);
        // Entering may settle in another state than the one asked for, so the state really reached
        // is kept for the rows that must not move.
        const int entered = State();
        (void)Send(Screen(c.code));
        EXPECT_EQ(State(), c.next == c.state ? entered : c.next) << c.state << " " << c.code;
    }
    // The code 999 is no answer of that screen: it is traced as unhandled with its number and
    // otherwise ignored.
    EXPECT_TRUE(bench.Traced(CTrace::kError,
                             "TreatAllMMIAll - STATE_MAINTENANCE_TPE_TEST. UnHandled evtUserType (cf arg) - 999"));
}

}  // namespace
