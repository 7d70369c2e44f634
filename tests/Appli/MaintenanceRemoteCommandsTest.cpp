// The central system's remote commands and the card-loader events on
// recording neighbours: what starts, what is answered at once.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MaintenanceTestBench.h"
#include "mmi/IAgentDeviceScreens.h"
#include "tests/support/FakeTokenDispenser.h"

namespace {

using maintenancetest::Bench;

class Cash : public testsupport::FakeApplicationCash {
public:
    // The interface, the store and the coins are all recorded, since the interface is chosen by
    // the automaton from the store number.
    int MoveIntoBox(int interface, std::uint32_t store, std::uint32_t coins) override {
        Record("MoveIntoBox " + std::to_string(interface) + " " + std::to_string(store) + " " + std::to_string(coins));
        return answer;
    }
    // 0 accepts the move and another value refuses it. It holds for all later moves until a test
    // changes it.
    int answer = 0;
};

class Dispenser : public testsupport::CallRecorder, public testsupport::FakeTokenDispenser {
public:
    // Only the container is recorded; the other two arguments are not checked by these tests.
    int Dump(std::int32_t container, std::int32_t, std::int32_t) override {
        calls.push_back("Dump " + std::to_string(container));
        return answer;
    }
    int DumpAll() override {
        calls.push_back("DumpAll");
        return answer;
    }
    int answer = 0;
};

class Mmi : public testsupport::FakeMaintenanceMmi, public IAgentDeviceScreens {
public:
    int DisplayCardLoaderTest(int caption, int position) override {
        Record("DisplayCardLoaderTest " + std::to_string(caption) + " " + std::to_string(position));
        return 0;
    }
};

class MaintenanceRemoteCommandsTest : public ::testing::Test {
protected:
    MaintenanceRemoteCommandsTest() {
        bench.mode.components[RORORODUZ_COMP] = &cash;
        bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
        bench.mode.components[KIVMMI_COMP] = &mmi;
        // The automaton the bench already holds is dropped, so Activate starts from nothing with
        // the neighbours above in place.
        bench.automaton.reset();
        EXPECT_EQ(bench.Activate(), AUTOMATON_OK);
        // The session is handed to the automaton itself, so this has to follow the reset and
        // Activate.
        bench.automaton->SetSessionState(&session);
        (void)bench.automaton->EnterState(STATE_MAINTENANCE_MENU_SELECTION);
    }
    int Command(std::int16_t userType, int number = -2) {
        CKIVEvent event(CENTRAL_PROXY_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        // -2 stands for a command without tag 17. Other numbers, 0 included, are sent, so a
        // missing number and a bad one can be tested apart.
        if (number != -2) {
            const auto value = static_cast<std::int16_t>(number);
            EXPECT_EQ(event.AddData(17, &value, sizeof value), 0);
        }
        return bench.automaton->ForwardEvent(event);
    }
    // Each pair is the answer's type and its result: type 38 answers the coin dump (31), type 40
    // the token dump (32).
    std::vector<std::pair<int, int>> Answers() const { return bench.proxy.Completions(); }
    // The end of a started dump: the cash service's move into the box, or the dispenser's dump.
    void Ended(EComponentId source, std::int16_t userType, std::int16_t status) {
        // Until such an event arrives the dump counts as pending, and a further one is refused as
        // busy.
        CKIVEvent event(source, AUTO_EVENT);
        event.SetUserType(userType);
        event.SetStatus(status);
        (void)bench.automaton->ForwardEvent(event);
    }

    Bench bench;
    Mmi mmi;
    Cash cash;
    Dispenser dispenser;
    maintenancetest::RecordingSession session;
};

TEST_F(MaintenanceRemoteCommandsTest, ACoinDumpMovesItsStoreOnceAndABadOrBusyOneIsAnswered) {
    // Called directly to see the handler's own result: accepted here, 8 for the second command.
    EXPECT_EQ(bench.automaton->TreatAllCentralProxyAll([&] {
        CKIVEvent event(CENTRAL_PROXY_COMP, AUTO_EVENT);
        event.SetUserType(31);
        const std::int16_t store = 3;
        EXPECT_EQ(event.AddData(17, &store, sizeof store), 0);
        return event;
    }()),
              AUTOMATON_OK);
    // Store 3 goes through interface 2; the next test shows interface 5 for stores 1 and 5.
    EXPECT_EQ(cash.Calls(), std::vector<std::string>{"MoveIntoBox 2 3 65535"});
    // A second command before the report: busy, result 8.
    CKIVEvent second(CENTRAL_PROXY_COMP, AUTO_EVENT);
    second.SetUserType(31);
    const std::int16_t one = 1;
    ASSERT_EQ(second.AddData(17, &one, sizeof one), 0);
    EXPECT_EQ(bench.automaton->TreatAllCentralProxyAll(second), 8);
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{38, 3}}));
    EXPECT_EQ(cash.Calls().size(), 1u);
}

TEST_F(MaintenanceRemoteCommandsTest, ABadStoreOrARefusedMoveIsAnsweredAndStartsNothing) {
    (void)Command(31, 9);
    (void)Command(31);
    // Store 9 and the command without a number both get result 4, and neither reaches the cash
    // service.
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{38, 4}, {38, 4}}));
    EXPECT_TRUE(cash.Calls().empty());
    // The other store with interface 5; its end is answered and frees the next command.
    (void)Command(31, 5);
    EXPECT_EQ(cash.Calls(), std::vector<std::string>{"MoveIntoBox 5 5 65535"});
    // Status 1 at the end of the move becomes result 1 for the central system.
    Ended(RORORODUZ_COMP, 29, 1);
    EXPECT_EQ(Answers().back(), (std::pair<int, int>{38, 1}));
    // A refused move is answered 2 and leaves nothing pending.
    cash.answer = 3;
    (void)Command(31, 1);
    EXPECT_EQ(Answers().back(), (std::pair<int, int>{38, 2}));
    cash.answer = 0;
    EXPECT_EQ(Command(31, 1), AUTOMATON_OK);
    EXPECT_EQ(cash.Calls().back(), "MoveIntoBox 5 1 65535");
    // Still the answer to the refused move: an accepted one is not answered until its end is
    // reported.
    EXPECT_EQ(Answers().back(), (std::pair<int, int>{38, 2}));
}

TEST_F(MaintenanceRemoteCommandsTest, TokenDumpsStartOneAtATimeAndBadNumbersAreAnswered) {
    (void)Command(32, 3);
    // Number 3 empties all containers with one call; 1 and 2 name a single one.
    EXPECT_EQ(dispenser.calls, std::vector<std::string>{"DumpAll"});
    EXPECT_TRUE(Answers().empty());
    (void)Command(32, 1);
    (void)Command(32, 0);
    (void)Command(32);
    // The first dump is still running, yet 0 and the missing number get 4 and not the busy result
    // 3. The number is therefore checked before the pending dump.
    EXPECT_EQ(Answers(), (std::vector<std::pair<int, int>>{{40, 3}, {40, 4}, {40, 4}}));
    EXPECT_EQ(dispenser.calls.size(), 1u);
    // A dump ended without its count is answered 2 and frees the next command.
    Ended(CST_DISPENSER_COMP, 37, 0);
    EXPECT_EQ(Answers().back(), (std::pair<int, int>{40, 2}));
    dispenser.answer = 3;
    (void)Command(32, 2);
    // The command counts containers from 1 and the dispenser from 0, so number 2 becomes container
    // 1.
    EXPECT_EQ(dispenser.calls.back(), "Dump 1");
    EXPECT_EQ(Answers().back(), (std::pair<int, int>{40, 2}));
}

TEST_F(MaintenanceRemoteCommandsTest, DeviceOffAsksThePowerOffWithoutLeavingTheStateAndTheInsertionIgnoresAll) {
    (void)Command(33);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(session.powerOffs, 1);
    EXPECT_EQ(mmi.Count("DisplayShutdownInProgress"), 1);
    // In the container insertion only the quantity answer counts.
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_CST_INSERTION);
    (void)Command(31, 3);
    (void)Command(32, 3);
    (void)Command(33);
    // The one power-off is from the first command; in the insertion state the same command adds
    // none.
    EXPECT_EQ(session.powerOffs, 1);
    EXPECT_TRUE(cash.Calls().empty());
    EXPECT_TRUE(dispenser.calls.empty());
    // Ignored means without any answer, not even the busy or bad-number result.
    EXPECT_TRUE(Answers().empty());
}

TEST_F(MaintenanceRemoteCommandsTest, CardLoaderEventsAreShownOnlyOnItsTest) {
    CKIVEvent detected(ADDVALUE_CSC_COMP, AUTO_EVENT);
    detected.SetUserType(4);
    (void)bench.automaton->TreatAllAddValueAll(detected);
    // In the menu the event is dropped, not kept for later, which is why the same event gives
    // exactly one display once the test is open.
    EXPECT_EQ(mmi.Count("DisplayCardLoaderTest 103 1"), 0);
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_CARDLOADER_TEST);
    (void)bench.automaton->TreatAllAddValueAll(detected);
    // The same event object is used again with another type: type 4 shows position 1, type 2 shows
    // position 0.
    detected.SetUserType(2);
    (void)bench.automaton->TreatAllAddValueAll(detected);
    EXPECT_EQ(mmi.Count("DisplayCardLoaderTest 103 1"), 1);
    // The entry's screen and the ejection's.
    EXPECT_EQ(mmi.Count("DisplayCardLoaderTest 103 0"), 2);
}

}  // namespace
