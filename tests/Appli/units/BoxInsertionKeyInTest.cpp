// The quantity keyed for a box put in, through its ports: the face value
// shown, the quantity refused or keyed and confirmed, the checkout totals
// raised, the receipt the bridge asks for, and the boxes confirmed at once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/boxes/BoxInsertionKeyIn.h"
#include "Appli/src/maintenance/MaintenanceState.h"

namespace {

// One object stands behind the screens, bridge, counters and host ports, so their calls share one
// ordered list. The entered state and the counters are kept apart as plain values, and disarming
// the passive timer is not recorded.
class FakeKeyInWorld : public IBoxKeyInScreens, public IBoxKeyInBridge, public IBoxKeyInCounters, public IBoxKeyInHost {
public:
    bool ScreensPresent() override { return screens; }
    void ShowContainer(int box, int stage, std::int32_t id, std::int32_t quantity, std::int32_t flag) override {
        calls.push_back("container " + std::to_string(box) + " " + std::to_string(stage) + " " + std::to_string(id) +
                        " " + std::to_string(quantity) + " " + std::to_string(flag));
    }
    bool Present() override { return bridge; }
    // The serial number and box are filled in even when the answer is false, so a caller that
    // ignored the answer would go on with serial 812. True needs both the bridge and a pending
    // insertion.
    bool InsertionData(std::int32_t& serial, std::int32_t& insertedBox) override {
        serial = 812;
        insertedBox = box;
        return bridge && pending;
    }
    // The result says whether a receipt is wanted, not whether the quantity was accepted.
    bool Confirm(std::int32_t quantity) override {
        calls.push_back("confirm " + std::to_string(quantity));
        return receipt;
    }
    // A counter that was never set reads as 0, because the map creates it on first access.
    std::int32_t Value(int index) override { return static_cast<std::int32_t>(counters[index]); }
    std::int64_t Value64(int index) override { return counters[index]; }
    void Set(int index, std::int32_t value) override { counters[index] = value; }
    void Enter(int next) override { state = next; }
    void RelaunchAgentTimer(int function) override { calls.push_back("timer " + std::to_string(function)); }
    void DisarmPassiveTimer() override {}
    void TakeHopperConfirmation() override { calls.push_back("confirmation taken"); }
    void PrintPreparedReceipt() override { calls.push_back("receipt"); }
    bool FinishedBox(std::int32_t& finished) override {
        finished = box;
        return bridge && identifierPending;
    }
    void ConfirmSerial(std::int32_t serial) override { calls.push_back("serial " + std::to_string(serial)); }
    MaintenanceStep OpenActionScreen(int openedBox, const char*) override {
        calls.push_back("action screen " + std::to_string(openedBox));
        return MaintenanceStep::Stay();
    }

    std::vector<std::string> calls;
    std::map<int, std::int64_t> counters;
    bool screens = true;
    bool bridge = true;
    bool pending = true;
    bool receipt = false;
    bool identifierPending = true;
    int box = 2;
    int state = STATE_MAINTENANCE_PERIPH_STATE;
};

class BoxInsertionKeyInTest : public ::testing::Test {
protected:
    FakeKeyInWorld world;
    // The world is declared first, so it exists before its address goes into the four ports. The
    // fifth port stays null in all these tests.
    BoxInsertionKeyIn keyIn{BoxInsertionKeyInPorts{&world, &world, &world, &world, nullptr}};
};

TEST_F(BoxInsertionKeyInTest, AHopperShowsItsCoinsFaceValueAndTheKeyedQuantityIsConfirmedAndCounted) {
    // The 200 in counter 672 should come back on the screen as the first quantity shown. Counter
    // 1022 is the running total for box 2, starting at 40.
    world.counters = {{604, 3}, {672, 200}, {1022, 40}};
    world.receipt = true;
    EXPECT_EQ(keyIn.Begin(), MaintenanceStep::Stay());
    EXPECT_EQ(world.state, STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    // The hopper confirmation is taken before the container is shown, and the agent timer is
    // relaunched last.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"confirmation taken", "container 2 2 812 200 1", "timer 206"}));
    world.calls.clear();
    (void)keyIn.OnKey(150);
    EXPECT_TRUE(keyIn.QuantityKeyed());
    // The keyed quantity is shown again at stage 5, replacing the 200, and waits for an answer.
    // Nothing is confirmed or counted yet.
    EXPECT_EQ(world.calls, std::vector<std::string>{"container 2 5 812 150 1"});
    world.calls.clear();
    (void)keyIn.OnKey(1);
    // OnKey has two meanings: with no quantity held the number is a quantity, and with one held it
    // is the answer, where 1 confirms. The receipt comes after the confirmation that asked for it,
    // and the action screen comes last.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"confirm 150", "receipt", "action screen 2"}));
    // 40 already counted plus the 150 keyed gives 190.
    EXPECT_EQ(world.counters[1022], 190);
    // The held quantity is dropped once confirmed, so the next number keyed is read as a quantity
    // again.
    EXPECT_FALSE(keyIn.QuantityKeyed());
}

TEST_F(BoxInsertionKeyInTest, ARefusedQuantityOrAnotherChoiceAsksTheQuantityAgain) {
    world.box = 12;
    // Counter 1027 is the total for box 12, set 47 below the largest 32-bit value, 2147483647. A
    // quantity of 47 just fits, while 48 would overflow the total and is refused like the negative
    // one.
    world.counters = {{1027, 2147483600}};
    (void)keyIn.Begin();
    for (const int refused : {-1, 48}) {
        world.calls.clear();
        (void)keyIn.OnKey(refused);
        EXPECT_FALSE(keyIn.QuantityKeyed()) << refused;
        // A relaunched timer as the last call shows that the quantity is being asked for again.
        EXPECT_EQ(world.calls.back(), "timer 206") << refused;
    }
    (void)keyIn.OnKey(47);
    ASSERT_TRUE(keyIn.QuantityKeyed());
    world.calls.clear();
    (void)keyIn.OnKey(2);
    EXPECT_FALSE(keyIn.QuantityKeyed());
    EXPECT_EQ(world.calls.back(), "timer 206");
    // Neither the refused quantities nor the 47 that was keyed but not confirmed may change the
    // total.
    EXPECT_EQ(world.counters[1027], 2147483600);
}

TEST_F(BoxInsertionKeyInTest, TheBoxesTheCashServiceCountsAreConfirmedAtOnce) {
    // For these boxes a quantity of 0 is confirmed straight away, with no container shown and no
    // timer started, and the action screen opens.
    for (const int box : {0, 1, 14}) {
        world.calls.clear();
        world.box = box;
        (void)keyIn.Begin();
        EXPECT_EQ(world.calls,
                  (std::vector<std::string>{"confirmation taken", "confirm 0", "action screen " + std::to_string(box)}))
            << box;
    }
}

TEST_F(BoxInsertionKeyInTest, NothingIsAskedWithoutTheScreensOrAnInsertionPending) {
    // Without screens the hopper confirmation is not even taken, so the list stays completely
    // empty.
    world.screens = false;
    (void)keyIn.Begin();
    EXPECT_TRUE(world.calls.empty());
    world.screens = true;
    // With screens but no pending insertion, the confirmation is taken and the key-in stops there.
    world.pending = false;
    (void)keyIn.Begin();
    EXPECT_EQ(world.calls, std::vector<std::string>{"confirmation taken"});
    // A confirmed quantity without the bridge books nothing but still opens the action screen.
    world.pending = true;
    (void)keyIn.Begin();
    (void)keyIn.OnKey(5);
    // The bridge goes away between keying the quantity and confirming it, so the confirming key
    // meets a bridge that is no longer present.
    world.bridge = false;
    world.calls.clear();
    (void)keyIn.OnKey(1);
    EXPECT_EQ(world.calls, std::vector<std::string>{"action screen 2"});
}

TEST_F(BoxInsertionKeyInTest, TheIdentifierKeyInHandsTheSerialNumberOnAndTheTrashBoxTakesItsOwn) {
    EXPECT_EQ(keyIn.BeginIdentifier(), MaintenanceStep::Stay());
    EXPECT_EQ(world.state, STATE_NEWMMI_HOPPERINSERT_KEYIN_ID);
    // The identifier is asked at stage 1 with serial, quantity and flag all zero, since none of
    // them is known yet.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"confirmation taken", "container 2 1 0 0 0", "timer 206"}));
    // Only a key answers; its leading digits are the serial number.
    world.calls.clear();
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    // The same text serves both attempts, so only the event code decides whether it counts. Escape
    // ignores it; the keyboard event reads 4321 and stops at the x.
    screen.typed = "4321x";
    EXPECT_EQ(keyIn.OnIdentifierScreen(screen), MaintenanceStep::Stay());
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    // Once the serial number is handed on, the next state is the quantity key-in.
    EXPECT_EQ(keyIn.OnIdentifierScreen(screen), MaintenanceStep::To(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"serial 4321"}));
    // The bill trash box has no serial number to key.
    world.calls.clear();
    world.box = 14;
    EXPECT_EQ(keyIn.BeginIdentifier(), MaintenanceStep::To(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM));
    // Box 14 is given 6666 without showing a container or starting a timer, and moves straight on
    // to the quantity.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"confirmation taken", "serial 6666"}));
    // No box read, or no screens: nothing is asked.
    for (const bool screens : {true, false}) {
        world.calls.clear();
        world.screens = screens;
        world.identifierPending = false;
        EXPECT_EQ(keyIn.BeginIdentifier(), MaintenanceStep::Stay());
        // With screens present something is still called before the key-in stops; without them
        // nothing is called.
        EXPECT_EQ(world.calls.empty(), !screens);
    }
}

TEST_F(BoxInsertionKeyInTest, TheQuantityScreenTakesTheKeyedNumberOfAKeyOnly) {
    (void)keyIn.Begin();
    world.calls.clear();
    MMIScreenEvent screen;
    // The quantity screen is open and a 7 is typed, but an escape event must not turn it into a
    // quantity.
    screen.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    screen.typed = "7";
    EXPECT_EQ(keyIn.OnQuantityScreen(screen), MaintenanceStep::Stay());
    EXPECT_FALSE(keyIn.QuantityKeyed());
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    EXPECT_EQ(keyIn.OnQuantityScreen(screen), MaintenanceStep::Stay());
    EXPECT_TRUE(keyIn.QuantityKeyed());
    // The text was left unchanged, so the 7 is taken as soon as the event is a keyboard one.
    EXPECT_EQ(keyIn.Quantity(), 7);
}

}  // namespace
