// The dispensers' smaller screens through their ports: the card and ticket
// containers filled or refused with the ticket counters, their put into
// service, the token module put back and the bin and trash counters reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/containers/DispenserScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "ContainerTestWorld.h"
#include "mmi/MMICodes.h"

namespace {

using containertest::FakeContainerWorld;

// The screens and devices of these screens, recording into the world's list.
class FakeDispensers final : public IDispenserScreensView, public IDispenserScreenDevices {
public:
    explicit FakeDispensers(FakeContainerWorld& world) : m_world(world) {}
    void SendCommand(std::int32_t command, int function, std::initializer_list<std::int32_t> values,
                     const std::string& text) override {
        // Forwarded so that commands land in the same list as the fake's own calls, which lets a
        // test compare their order in one vector.
        m_world.SendCommand(command, function, values, text);
    }
    void ShowManagementMenu() override { m_world.calls.push_back("menu"); }
    void ShowModuleReinsertion() override { m_world.calls.push_back("reinsertion screen"); }
    // The line is recorded before the answer is given, so a refused fill leaves the same trace as
    // an accepted one. The numbers follow the order serial, value, quantity, hopper.
    bool FillCardContainer(std::int32_t serial, std::int32_t value, std::int32_t quantity,
                           std::int32_t hopper) override {
        m_world.calls.push_back("fill card " + std::to_string(serial) + " " + std::to_string(value) + " " +
                                std::to_string(quantity) + " " + std::to_string(hopper));
        return fillAccepted;
    }
    // Asking for the dispenser is not recorded, so a test can still require an empty list when the
    // dispenser is absent.
    bool TicketDispenserPresent() override { return ticketDispenser; }
    bool FillTicketContainer(std::int32_t quantity) override {
        m_world.calls.push_back("fill ticket " + std::to_string(quantity));
        return fillAccepted;
    }
    void NotifyReinsertion() override { m_world.calls.push_back("message 110"); }
    // Answers true in all cases, so these tests run the replacement only on its successful path.
    bool ReplaceTokenDispenser() override {
        m_world.calls.push_back("replace");
        return true;
    }
    void ResetRetainedCounters() override { m_world.calls.push_back("bin reset"); }
    void ResetCardTrash() override { m_world.calls.push_back("trash reset"); }

    // Shared answer of the card and the ticket fill; a test sets it to false to play a refusal by
    // the device.
    bool fillAccepted = true;
    bool ticketDispenser = true;

private:
    // Not owned. The fixture declares its world before this object, so the world is built first
    // and destroyed last.
    FakeContainerWorld& m_world;
};

// Sets the code only; a test that needs keyed values fills in the record afterwards.
MMIScreenEvent Answer(std::int16_t code) {
    MMIScreenEvent screen;
    screen.code = code;
    return screen;
}

class DispenserScreensTest : public ::testing::Test {
protected:
    // The order of these three members matters: the devices keep a reference to the world, and the
    // screens receive pointers to both.
    FakeContainerWorld world;
    FakeDispensers devices{world};
    // One fake stands behind the first two ports and the world behind the next two, so their calls
    // meet in a single list. The last port stays null.
    DispenserScreens screens{DispenserScreensPorts{&devices, &devices, &world, &world, nullptr}};
};

TEST_F(DispenserScreensTest, TheKeyedCardContainerIsFilledAndARefusalStays) {
    MMIScreenEvent screen = Answer(E_NEW_HOPPER_VALUE);
    // Four digits are copied without a terminator. The expected line shows 42, so the text is read
    // as decimal with its leading zeros dropped; an octal reading would give 34.
    std::memcpy(screen.record.firstContainerId.data(), "0042", 4);
    screen.record.firstContainerValue = 150;
    screen.record.firstContainerQuantity = 300;
    screen.record.quantity = 1;
    EXPECT_EQ(screens.OnCardInsertionScreen(screen), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    devices.fillAccepted = false;
    // The same answer is sent again with the device refusing. The screen stays, and the second
    // identical fill line below shows that the device was asked before the step was chosen.
    EXPECT_EQ(screens.OnCardInsertionScreen(screen), MaintenanceStep::Stay());
    EXPECT_EQ(world.calls, (std::vector<std::string>{"fill card 42 150 300 1", "fill card 42 150 300 1"}));
    EXPECT_EQ(screens.OnCardInsertionScreen(Answer(E_KIV_MANAGEMENT)),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
}

TEST_F(DispenserScreensTest, TheTicketContainerMovesItsCountersAndCountsTheTicketsOnlyWhenFilled) {
    // Counter 209 holds the 40 to be moved and 222 already stands at 100, so a sum can be told
    // apart from a plain copy.
    world.counters = {{209, 40}, {222, 100}};
    MMIScreenEvent screen = Answer(E_NEW_HOPPER_VALUE);
    screen.record.quantity = 500;
    EXPECT_EQ(screens.OnTicketInsertionScreen(screen), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"fill ticket 500", "menu"}));
    // The 40 of counter 209 is copied to 210 and added to 222, giving 100 + 40 = 140. Counter 206
    // takes the 500 tickets filled.
    EXPECT_EQ(world.counters[210], 40);
    EXPECT_EQ(world.counters[222], 140);
    EXPECT_EQ(world.counters[206], 500);

    world.calls.clear();
    devices.fillAccepted = false;
    EXPECT_EQ(screens.OnTicketInsertionScreen(screen), MaintenanceStep::Stay());
    EXPECT_EQ(world.calls, std::vector<std::string>{"fill ticket 500"});
    // Counters move even when the fill is refused: 209 still reads 40, so 222 goes from 140 to
    // 180. Only 206 depends on the device's answer and keeps its 500.
    EXPECT_EQ(world.counters[222], 180);
    EXPECT_EQ(world.counters[206], 500);

    world.calls.clear();
    devices.ticketDispenser = false;
    // With no dispenser the screen stops before both the fill and the counters: the list is empty
    // and 222 remains at 180.
    EXPECT_EQ(screens.OnTicketInsertionScreen(screen), MaintenanceStep::Stay());
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(world.counters[222], 180);
}

TEST_F(DispenserScreensTest, ACardOrTicketPutIntoServiceGoesToThePeripheralsOrFails) {
    const ContainerOutcome done = screens.OnDispenserEvent(25, true);
    EXPECT_EQ(done.step, MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    // A refusal stays on the screen just as an ignored event does; only the failed flag separates
    // the two.
    const ContainerOutcome refused = screens.OnDispenserEvent(25, false);
    EXPECT_EQ(refused.step, MaintenanceStep::Stay());
    EXPECT_TRUE(refused.failed);
    // Event 14 is not one this unit handles, so even a successful one gives neither a step nor a
    // failure.
    const ContainerOutcome other = screens.OnDispenserEvent(14, true);
    EXPECT_EQ(other.step, MaintenanceStep::Stay());
    EXPECT_FALSE(other.failed);
}

TEST_F(DispenserScreensTest, TheModulePutBackIsReportedAndReplacedBeforeTheMenu) {
    screens.BeginModuleReinsertion();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_REINSERTION_MODULE);
    // Entering the screen sends its command first, then shows it, then starts the timer under the
    // same function number 83.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"command 190 83 ''", "reinsertion screen", "timer 83"}));
    world.calls.clear();
    EXPECT_EQ(screens.OnModuleReinsertionScreen(Answer(E_BUTTON_SELECTED)), MaintenanceStep::Stay());
    // This code ends the reinsertion. Message 110 goes out before the replacement, and the menu is
    // shown last.
    EXPECT_EQ(screens.OnModuleReinsertionScreen(Answer(E_REINSERTION_MODULE_DEVICES)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"timer 83", "message 110", "replace", "menu"}));
}

TEST_F(DispenserScreensTest, TheBinAndTheTrashAreResetOnTheirAnswers) {
    screens.BeginResetBin();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_RESET_BIN);
    EXPECT_EQ(screens.OnResetBinScreen(Answer(E_NEW_STATE)), MaintenanceStep::Stay());
    screens.BeginResetTrash();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_RESET_TRASH);
    // Two answers with the same code differ only in the record's number, 1 and then 0. Neither
    // leaves the screen, and the list holds a single trash reset for the pair, so the number
    // decides whether the reset is done.
    MMIScreenEvent reset = Answer(464);
    reset.record.number = 1;
    EXPECT_EQ(screens.OnResetTrashScreen(reset), MaintenanceStep::Stay());
    reset.record.number = 0;
    EXPECT_EQ(screens.OnResetTrashScreen(reset), MaintenanceStep::Stay());
    EXPECT_EQ(screens.OnResetTrashScreen(Answer(E_KIV_MANAGEMENT)),
              MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    // One list covers both screens, so it also proves that the bin is reset once, between its own
    // timer and the command that opens the trash screen.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"command 188 91 ''", "timer 91", "bin reset", "command 177 96 ''",
                                                     "timer 96", "trash reset", "menu"}));
}

}  // namespace
