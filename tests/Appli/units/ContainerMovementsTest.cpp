// The containers put in and taken out through their ports: the queue of
// transitions held until the agent rests, the token containers' events, tag
// read, keyed and central quantities, put into service and removal notice,
// the trash box and the card containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/containers/ContainerMovements.h"
#include "ContainerTestWorld.h"
#include "KivCore/ComponentIds.h"
#include "mmi/MMICodes.h"

namespace {

using containertest::FakeContainerWorld;

// Appears as the first number of the "signal" calls, and marks the raised alarms that belong to
// the automaton and not to a dispenser.
constexpr std::int16_t kAutomatonOwner = 3;

// Builds a dispenser event with a 100-byte record holding the container's index at byte 80 and a
// quantity of 450 at byte 92. A smaller recordSize cuts the record: with 40 bytes the event has
// its record but no index.
CKIVEvent MovedContainer(EComponentId source, std::int16_t userType, std::int32_t index,
                         std::uint16_t recordSize = 100) {
    CKIVEvent event(source, AUTO_EVENT);
    event.SetUserType(userType);
    std::uint8_t record[100] = {};
    // Copied as bytes, since the byte array need not be aligned for a 32-bit value.
    std::memcpy(record + 80, &index, 4);
    const std::int32_t quantity = 450;
    std::memcpy(record + 92, &quantity, 4);
    EXPECT_EQ(event.AddData(23, record, recordSize), 0);
    return event;
}

// The central system's answer, with the container's number at byte 16 and its quantity at byte 24.
// The rest of the large record stays zero.
CKIVEvent CentralQuantity(std::int32_t serial, std::int32_t quantity) {
    CKIVEvent event(CENTRAL_PROXY_COMP, AUTO_EVENT);
    event.SetUserType(28);
    std::vector<std::uint8_t> record(5160, 0);
    std::memcpy(record.data() + 16, &serial, 4);
    std::memcpy(record.data() + 24, &quantity, 4);
    EXPECT_EQ(event.AddData(16, record.data(), static_cast<std::uint16_t>(record.size())), 0);
    return event;
}

MMIScreenEvent Keyed(const std::string& typed) {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    screen.typed = typed;
    return screen;
}

// A tag naming container `id` with `amount` tokens, most significant byte first.
MaintenanceBoxEntry TagNaming(std::uint16_t id, std::int32_t amount) {
    // The amount takes three bytes and the identifier two. Container 258 with 300 tokens gives 0,
    // 1, 44 at bytes 4 to 6 and 1, 2 at bytes 13 and 14.
    MaintenanceBoxEntry tag{};
    tag[4] = static_cast<std::uint8_t>(amount >> 16);
    tag[5] = static_cast<std::uint8_t>(amount >> 8);
    tag[6] = static_cast<std::uint8_t>(amount);
    tag[13] = static_cast<std::uint8_t>(id >> 8);
    tag[14] = static_cast<std::uint8_t>(id);
    return tag;
}

class ContainerMovementsTest : public ::testing::Test {
protected:
    // In the token actions a container event is acted on at once. Tests of the queue set another
    // state first.
    ContainerMovementsTest() { world.state = STATE_MAINTENANCE_TD_ACTION; }
    // Tells that a call was made, not when or how often; tests that care about the order compare
    // the whole list.
    bool Called(const std::string& call) const {
        return std::find(world.calls.begin(), world.calls.end(), call) != world.calls.end();
    }
    // Container `index` put in from the token actions, its insertion screen open and no tag read.
    void OpenInsertion(std::int32_t index) {
        // A failure here returns from this helper only. Each test therefore also checks the step
        // or the calls that follow.
        ASSERT_EQ(movements.OnTokenContainerEvent(MovedContainer(CST_DISPENSER_COMP, 14, index)).step,
                  MaintenanceStep::To(STATE_MAINTENANCE_CST_INSERTION));
        movements.BeginInsertion();
        // Leaves out the calls of the opening, so that a test sees only its own.
        world.calls.clear();
    }

    FakeContainerWorld world;
    // The world is declared first because nearly every port points to it.
    ContainerMovements movements{ContainerMovementPorts{&world, &world, &world, &world, &world, &world, &world, &world,
                                                        &world, nullptr, kAutomatonOwner}};
};

TEST_F(ContainerMovementsTest, AHeldTransitionIsTakenAtRestIfTheRestingAgentMayStillMakeIt) {
    // In this state the agent is busy, so the three events below are queued and not acted on.
    world.state = STATE_MAINTENANCE_ALARM_HISTORY;
    (void)movements.OnTokenContainerEvent(MovedContainer(CST_DISPENSER_COMP, 14, 1));
    (void)movements.OnCardContainerEvent(MovedContainer(CSC_DISPENSER_COMP, 14, 0));
    // Its record says container 0 but is cut to 40 bytes, before the index, which matters when
    // this entry is taken last.
    movements.Defer(STATE_MAINTENANCE_CST_EXTRACTION, MovedContainer(CST_DISPENSER_COMP, 15, 0, 40));
    ASSERT_EQ(movements.DeferredCount(), 3u);
    // The card event took its container's index at once.
    EXPECT_EQ(movements.HopperIndex(), 0);
    // The queue gives its oldest entry first. Taking it reads the index again from the held event,
    // so the index goes from the card event's 0 back to 1.
    EXPECT_EQ(movements.OnRest(), MaintenanceStep::To(STATE_MAINTENANCE_CST_INSERTION));
    EXPECT_EQ(movements.HopperIndex(), 1);
    EXPECT_EQ(movements.Current().event.GetUserType(), 14);
    world.authorized = false;
    EXPECT_EQ(movements.OnRest(), MaintenanceStep::Stay());
    // The refused entry is dropped and not kept for a later rest: three entries less the one taken
    // and the one refused leaves one.
    EXPECT_EQ(movements.DeferredCount(), 1u);
    // A record too short to hold the index keeps the one taken before.
    world.authorized = true;
    EXPECT_EQ(movements.OnRest(), MaintenanceStep::To(STATE_MAINTENANCE_CST_EXTRACTION));
    EXPECT_EQ(movements.HopperIndex(), 1);
    EXPECT_EQ(movements.OnRest(), MaintenanceStep::Stay());
    movements.Defer(STATE_MAINTENANCE_CST_INSERTION, MovedContainer(CST_DISPENSER_COMP, 14, 0));
    // Forgetting empties the queue, so the next rest stays even though the agent is authorized
    // again.
    movements.ForgetDeferred();
    EXPECT_EQ(movements.OnRest(), MaintenanceStep::Stay());
}

TEST_F(ContainerMovementsTest, AContainerTakenOutIsReportedAndItsAlarmsCleared) {
    // The alarm is raised beforehand because only then is there something to clear; it is the
    // "signal 3 40 0" below.
    world.raised = {{kAutomatonOwner, 40}};
    const ContainerOutcome outcome = movements.OnTokenContainerEvent(MovedContainer(CST_DISPENSER_COMP, 15, 1));
    EXPECT_EQ(outcome.step, MaintenanceStep::To(STATE_MAINTENANCE_CST_EXTRACTION));
    // Container 1 appears as 10 and container 0 as 9 in the calls of these tests. The removal is
    // reported first, then the alarm is cleared and the positions are sent.
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"extracted 10 1", "signal 3 40 0", "status 102 1", "status 100 1"}));
    movements.BeginExtraction();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_CST_EXTRACTION);
    EXPECT_TRUE(Called("extraction 15 0 450"));
    EXPECT_TRUE(Called("removal screen 2 0 450 0"));
    // The stock-out notice raises and shows the container's alarm, then clears it.
    world.calls.clear();
    // The notice carries a single 32-bit value under tag 7 and does not name the container; the
    // one taken out before is used.
    CKIVEvent notice(COM_MSG_COMP, AUTO_EVENT);
    notice.SetUserType(11);
    const std::int32_t stockOut = 106;
    ASSERT_EQ(notice.AddData(7, &stockOut, 4), 0);
    movements.OnSupervisionNotice(notice);
    // The last number of the removal screen goes from 0 to 2 with the notice. The alarm is raised
    // before the screen and cleared after the timer, so it does not stay raised.
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"signal 3 37 1", "removal screen 2 0 450 2", "timer 210", "signal 3 37 0"}));
    EXPECT_EQ(movements.OnExtractionScreen(MMIScreenEvent{E_FUNCTION_END, {}, {}}),
              MaintenanceStep::To(STATE_MAINTENANCE_TD_ACTION));
}

TEST_F(ContainerMovementsTest, ARefusedPositionReportFailsAndOtherStatesWaitOrRefuse) {
    // The refusal makes the outcome fail, but the insertion is queued all the same: a failed
    // report does not lose the container.
    world.statusAccepted = false;
    world.state = STATE_MAINTENANCE_MENU_SELECTION;
    const ContainerOutcome held = movements.OnTokenContainerEvent(MovedContainer(CST_DISPENSER_COMP, 14, 0));
    EXPECT_EQ(held.step, MaintenanceStep::Stay());
    EXPECT_TRUE(held.failed);
    EXPECT_EQ(movements.DeferredCount(), 1u);
    // A container taken out elsewhere is not queued; nothing moves for an event without its record.
    (void)movements.OnTokenContainerEvent(MovedContainer(CST_DISPENSER_COMP, 15, 0));
    EXPECT_EQ(movements.DeferredCount(), 1u);
    CKIVEvent bare(CST_DISPENSER_COMP, AUTO_EVENT);
    bare.SetUserType(14);
    world.calls.clear();
    // Reports are still being refused here, so a result without failure shows that none was tried.
    const ContainerOutcome none = movements.OnTokenContainerEvent(bare);
    EXPECT_FALSE(none.failed);
    EXPECT_TRUE(world.calls.empty());
}

// The steps run from 1, the identifier, to 6, the quantity, then 9, the confirmation. At the
// confirmation "2" goes back to 6 and "1" ends the insertion at step 3.
TEST_F(ContainerMovementsTest, TheKeypadAsksTheIdentifierTheQuantityAndTheConfirmation) {
    OpenInsertion(1);
    // Without a delay set the tag is read at once.
    ASSERT_FALSE(world.tagTimer);
    // Opens the screen with no identifier and no quantity known.
    movements.ShowInsertion(1, 0, -1);
    ASSERT_EQ(movements.InsertionStep(), 1);
    (void)movements.OnInsertionScreen(Keyed("4711"));
    EXPECT_EQ(movements.InsertionStep(), 6);
    EXPECT_TRUE(Called("container 10 2 4711 0 0"));
    (void)movements.OnInsertionScreen(Keyed("65536"));
    // 65536 is one more than 16 bits can hold. It is refused without leaving the quantity step, so
    // the agent can key again.
    EXPECT_EQ(movements.InsertionStep(), 6);
    (void)movements.OnInsertionScreen(Keyed("300"));
    EXPECT_EQ(movements.InsertionStep(), 9);
    EXPECT_TRUE(Called("container 10 5 4711 300 0"));
    (void)movements.OnInsertionScreen(Keyed("2"));
    EXPECT_EQ(movements.InsertionStep(), 6);
    (void)movements.OnInsertionScreen(Keyed("250"));
    world.calls.clear();
    (void)movements.OnInsertionScreen(Keyed("1"));
    // The 250 keyed after the rejection has replaced the 300.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"fill token 4711 250 1", "status 100 0"}));
    EXPECT_EQ(movements.InsertionStep(), 3);
    // The container is let go once the insertion has ended, so a later key cannot act on it.
    EXPECT_EQ(movements.HopperIndex(), -1);
}

TEST_F(ContainerMovementsTest, ATagThatNamesItsContainerLeavesOnlyTheQuantityToKey) {
    world.state = STATE_MAINTENANCE_TD_ACTION;
    (void)movements.OnTokenContainerEvent(MovedContainer(CST_DISPENSER_COMP, 14, 0));
    // With a delay set, opening the screen does not start the reading; StartTagRead does it when
    // the delay is over.
    world.tagTimer = true;
    movements.BeginInsertion();
    EXPECT_FALSE(Called("hopper action 9"));
    movements.StartTagRead();
    EXPECT_TRUE(Called("hopper action 9"));
    // While the tag is being read the same code stays on the screen that leaves it at the end of
    // this test.
    EXPECT_EQ(movements.OnInsertionScreen(MMIScreenEvent{E_TEST_PERIPH, {}, {}}).step, MaintenanceStep::Stay());
    world.tag = TagNaming(258, 300);
    // The read tag leads to the insertion state again, and the second BeginInsertion then opens
    // with what the tag said.
    EXPECT_EQ(movements.OnTagRead(), MaintenanceStep::To(STATE_MAINTENANCE_CST_INSERTION));
    EXPECT_TRUE(Called("hopper actions cancelled"));
    world.calls.clear();
    movements.BeginInsertion();
    // The screen already shows 258 and 300, and the step goes straight to the quantity: the
    // identifier is not asked.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"insertion screen 141 258 300 1 0 0 / 0", "timer 201",
                                                     "container 9 2 258 0 0"}));
    EXPECT_EQ(movements.InsertionStep(), 6);
    (void)movements.OnInsertionScreen(Keyed("280"));
    (void)movements.OnInsertionScreen(Keyed("1"));
    // The keyed 280 wins over the 300 on the tag.
    EXPECT_TRUE(Called("fill token 258 280 0"));
    EXPECT_EQ(movements.OnInsertionScreen(MMIScreenEvent{E_TEST_PERIPH, {}, {}}).step,
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
}

// The first three answers are refused: another container's number, a negative quantity and 65535.
// Each asks for the identifier again, yet 77 is not forgotten, so the fourth answer still fills
// the container without a new key.
TEST_F(ContainerMovementsTest, TheCentralQuantityEndsTheInsertionOrTheIdentifierIsAskedAgain) {
    OpenInsertion(0);
    (void)movements.OnInsertionScreen(Keyed("77"));
    EXPECT_TRUE(Called("ask quantity 77 0"));
    EXPECT_EQ(movements.InsertionStep(), 2);
    struct Case {
        std::int32_t serial;
        std::int32_t quantity;
        bool filled;
    };
    for (const Case& c : {Case{78, 100, false}, Case{77, -1, false}, Case{77, 65535, false}, Case{77, 120, true}}) {
        world.calls.clear();
        movements.OnQuantityAnswer(CentralQuantity(c.serial, c.quantity));
        EXPECT_EQ(Called("fill token 77 120 0"), c.filled) << c.serial << " " << c.quantity;
        EXPECT_EQ(Called("container 9 1 0 0 0"), !c.filled) << c.serial << " " << c.quantity;
    }
}

TEST_F(ContainerMovementsTest, AnInsertionFailsWithoutAContainerWithANegativeQuantityOrARefusedFill) {
    struct Case {
        std::int32_t quantity;
        std::int32_t container;
        bool accepted;
        std::vector<std::string> calls;
    };
    // Without a container only the error is shown. A negative quantity stops before the fill but
    // reports the position of container 0. A refused fill is tried first and then reported for
    // container 1. Each way ends at step 4.
    const Case cases[] = {
        {10, -1, true, {"error 201 0"}},
        {-5, 0, true, {"error 201 0", "status 94 1"}},
        {10, 1, false, {"fill token 5 10 1", "error 201 1", "status 100 1"}},
    };
    for (const Case& c : cases) {
        world.calls.clear();
        world.fillAccepted = c.accepted;
        movements.EndInsertion(5, c.quantity, c.container);
        EXPECT_EQ(world.calls, c.calls) << c.quantity << " " << c.container;
        EXPECT_EQ(movements.InsertionStep(), 4);
    }
}

TEST_F(ContainerMovementsTest, ThePutIntoServiceBooksTheContainerAndGoesBackWhereTheAgentWas) {
    OpenInsertion(1);
    movements.EndInsertion(33, 250, 1);
    world.printing = true;
    world.inTokenActions = true;
    // This counter's 700 is what the "insertion 33 700" call carries, so that figure is the
    // counter's and not the 250 just filled.
    world.counters[141] = 700;
    CKIVEvent done(CST_DISPENSER_COMP, AUTO_EVENT);
    done.SetUserType(25);
    done.SetStatus(1);
    world.calls.clear();
    EXPECT_EQ(movements.OnPutIntoService(done).step, MaintenanceStep::Stay());
    // The success is booked and printed before the container's extracted mark is taken back and
    // the hoppers are read again.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"token actions", "insertion 33 700", "insert receipt 5 2 33 250",
                                                     "extracted 10 0", "hoppers refreshed"}));
    EXPECT_EQ(world.counters[1017], 250);
    // An extracted alarm of the dispenser sends the agent to the peripheral states; a failure to the token actions.
    world.raised = {{CST_DISPENSER_COMP, 48}};
    // The extracted alarm belongs to the dispenser itself here and not to the automaton, and it
    // outranks the return to the token actions.
    EXPECT_EQ(movements.OnPutIntoService(done).step, MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    done.SetStatus(0);
    world.calls.clear();
    // Status 0 is the failure. It shows the error and goes back to the token actions, with no
    // booking and no receipt.
    const ContainerOutcome failed = movements.OnPutIntoService(done);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"error 201 1", "token actions"}));
}

TEST_F(ContainerMovementsTest, TheTrashBoxTagIsBookedOrItsAbsenceShown) {
    movements.BeginTrashBoxInsertProcess();
    EXPECT_EQ(world.state, STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);
    EXPECT_TRUE(Called("hopper action 13"));
    world.tag = TagNaming(61, 0);
    // The same OnTagRead serves both insertions; the state set by the trash box process decides
    // where it leads.
    EXPECT_EQ(movements.OnTagRead(), MaintenanceStep::To(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT));
    world.calls.clear();
    movements.BeginTrashBoxInsertResult();
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"container 13 8 61 0 0", "trash alarm 0", "trash reset done", "timer 462"}));
    // The counter receives the identifier from the tag, 61, and not an amount.
    EXPECT_EQ(world.counters[1037], 61);
    movements.ForgetTrashBoxTag();
    world.calls.clear();
    movements.BeginTrashBoxInsertResult();
    // Without a tag the screen uses 9 in place of 8. The alarm and the reset are left alone, and
    // only the timer is armed as before.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"container 13 9 0 0 0", "timer 462"}));
}

TEST_F(ContainerMovementsTest, ACardContainerOpensItsScreenFromTheMenuAndItsTagStartsTheInsertion) {
    world.state = STATE_MAINTENANCE_MENU_SELECTION;
    // From this same menu state a token container's insertion was queued; a card container's opens
    // its screen at once.
    EXPECT_EQ(movements.OnCardDispenserEvent(MovedContainer(CSC_DISPENSER_COMP, 14, 1)).step,
              MaintenanceStep::To(STATE_MAINTENANCE_CSC_INSERTION));
    world.raised = {{kAutomatonOwner, 43}};
    (void)movements.OnCardDispenserEvent(MovedContainer(CSC_DISPENSER_COMP, 15, 0));
    EXPECT_TRUE(Called("signal 3 43 0"));
    (void)movements.OnCardDispenserEvent(MovedContainer(CSC_DISPENSER_COMP, 14, 1));
    world.tag = TagNaming(258, 300);
    // For the card container the tag arrives as an event of the cash component, through the
    // dispenser's own entry point and not through OnTagRead.
    CKIVEvent tag(RORORODUZ_COMP, AUTO_EVENT);
    tag.SetUserType(42);
    EXPECT_EQ(movements.OnCardDispenserEvent(tag).step, MaintenanceStep::To(STATE_MAINTENANCE_CSC_INSERTION));
    // Cancels the one action of the reading by its number.
    EXPECT_TRUE(Called("hopper action cancelled 12"));
    EXPECT_TRUE(movements.CardInsertionStarted());
}

TEST_F(ContainerMovementsTest, TheInsertionTimeOutByStep) {
    OpenInsertion(0);
    // The identifier keyed, the central system's quantity awaited.
    (void)movements.OnInsertionScreen(Keyed("15"));
    ASSERT_EQ(movements.InsertionStep(), 2);
    EXPECT_EQ(movements.OnInsertionTimeout(), MaintenanceStep::Stay());
    // The first timeout gives up waiting for the central system: the identifier 15 is kept, the
    // quantity becomes -1, and the step returns to 1.
    EXPECT_TRUE(Called("insertion screen 141 15 -1 1 0 0 / 0"));
    EXPECT_EQ(movements.InsertionStep(), 1);
    world.calls.clear();
    EXPECT_EQ(movements.OnInsertionTimeout(), MaintenanceStep::Stay());
    // A second timeout no longer waits: the container is filled with quantity 0 under the
    // identifier already keyed. The third leaves for the peripheral states.
    EXPECT_TRUE(Called("fill token 15 0 0"));
    EXPECT_EQ(movements.OnInsertionTimeout(), MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
}

// The classic screen sends identifier and quantity together in one record, so it needs no steps of
// the keypad. Both ways stay on the screen, and only the result, 5 or 0, tells the caller them
// apart.
TEST_F(ContainerMovementsTest, TheClassicInsertionAnswerIsFiveAndAKeyAnswersNothing) {
    OpenInsertion(0);
    MMIAnswerRecord record{};
    record.number = 258;
    record.quantity = 300;
    const ScreenAnswer classic = movements.OnInsertionAnswer(MMIScreenEvent{E_NEW_HOPPER_VALUE, record, {}});
    EXPECT_EQ(classic.step, MaintenanceStep::Stay());
    EXPECT_EQ(classic.result, 5);
    EXPECT_EQ(movements.OnInsertionAnswer(Keyed("77")).result, 0);
}

}  // namespace
