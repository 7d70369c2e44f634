// The cash-box screens of the maintenance automaton: the box history and the
// information screens, the key-in of a box put back with its confirmation,
// and the token, banknote and coin action screens that open their boxes and
// lock them again.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeReceiptPage.h"

namespace {

using maintenancetest::Bench;
using Calls = std::vector<std::string>;

// A bridge with a scripted pending insertion and box history, recording what the screens hand it.
class InsertionBridge : public CNullMaintenanceBridge {
public:
    // Answers from identifierPending alone and leaves `box` untouched when nothing is pending. It
    // is not recorded in `calls`, so an empty list does not mean the bridge was never asked.
    bool GetFinishedHopperValue(std::int32_t& box) override {
        if (!identifierPending) return false;
        box = pendingBox;
        return true;
    }
    // Accepts any serial number and does not make a quantity pending; a test sets quantityPending
    // itself.
    bool SetConfirmedQuantity(std::int32_t serial) override {
        calls.push_back("SetConfirmedQuantity " + std::to_string(serial));
        return true;
    }
    // Recorded before the pending check, so a request that finds nothing still shows in `calls`.
    // The pending flag is not cleared by reading, which lets the quantity screen ask for the same
    // insertion again.
    bool GetInsertionData(std::int32_t& serial, std::int32_t& box, std::int32_t& screen, std::int32_t& text) override {
        calls.push_back("GetInsertionData");
        if (!quantityPending) return false;
        serial = pendingSerial;
        box = pendingBox;
        screen = 165;
        text = 206;
        return true;
    }
    bool SetInsertionValue(std::int32_t quantity) override {
        calls.push_back("SetInsertionValue " + std::to_string(quantity));
        return true;
    }
    // `print` carries printAsked back to the screen, which builds a receipt only when it is true.
    int ConfirmHopperSN(bool accepted, CMaintenanceReceiptPrinter*, bool* print) override {
        calls.push_back("ConfirmHopperSN " + std::to_string(accepted ? 1 : 0));
        *print = printAsked;
        return 0;
    }
    // Hands the history over as the raw bytes of the struct, replacing what the vector held, so
    // the reader must copy it back into the same BoxHistoryBlock layout.
    void GetBoxHistoryBlock(std::int32_t box, std::vector<std::uint8_t>& block) override {
        calls.push_back("GetBoxHistoryBlock " + std::to_string(box));
        block.assign(reinterpret_cast<const std::uint8_t*>(&history),
                     reinterpret_cast<const std::uint8_t*>(&history) + sizeof history);
    }

    // The two flags script separate steps: this one the serial number key-in, the next one the
    // quantity key-in. The trash box case needs both.
    bool identifierPending = false;
    bool quantityPending = false;
    std::int32_t pendingBox = 0;
    std::int32_t pendingSerial = 0;
    bool printAsked = false;
    BoxHistoryBlock history{};
    Calls calls;
};

// An activated automaton with fake cash and token components and a scripted bridge. Tests set
// counters, alarms and pending flags first, then enter a state and compare the screen text, the
// bridge calls and the cash calls.
struct BoxScreens : Bench {
    BoxScreens() {
        // Both components are registered before Activate(); the test that runs without the cash
        // service removes it and activates again.
        mode.components[RORORODUZ_COMP] = &boxCash;
        mode.components[CST_DISPENSER_COMP] = &tokens;
        EXPECT_EQ(Activate(), AUTOMATON_OK);
        auto made = std::make_unique<InsertionBridge>();
        // The raw pointer is taken before the move, since the automaton becomes the owner. It must
        // not be used once a test has replaced the bridge with nullptr.
        bridge = made.get();
        automaton->SetMaintenanceBridge(std::move(made));
    }
    static CKIVEvent Screen(std::int16_t userType, const std::string& typed = {}) {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        // With nothing typed the event has no data field at all, as for escape; otherwise the text
        // goes in without its terminating zero.
        if (!typed.empty()) {
            EXPECT_EQ(event.AddData(56, typed.c_str(), static_cast<std::uint16_t>(typed.size())), 0);
        }
        return event;
    }
    // What a key means depends on the current state: the same "1" can be a quantity, a
    // confirmation or a key that is ignored.
    int Key(const std::string& typed) {
        return automaton->ForwardEvent(Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), typed));
    }
    int Escape() { return automaton->ForwardEvent(Screen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))); }
    // The cash calls of one kind after the first `from`.
    Calls CashCalls(const std::string& kind, std::size_t from = 0) const {
        // `from` is an index into the full call list; passing the list's size at some moment
        // leaves only the calls made after it.
        Calls found;
        const Calls all = boxCash.Calls();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(kind, 0) == 0) found.push_back(all[i]);
        return found;
    }
    // A box put back whose quantity (or confirmation) the bridge waits for.
    void PendingInsertion(std::int32_t box, std::int32_t serial) {
        // Only the quantity step is made pending; a test that begins at the identifier screen sets
        // identifierPending as well.
        bridge->quantityPending = true;
        bridge->pendingBox = box;
        bridge->pendingSerial = serial;
    }
    // The alarm stays active for the rest of the test, and is set before entering the screen that
    // reads it.
    void SetAlarm(std::uint16_t component, std::int16_t alarm) { alarms.active.insert({component, alarm}); }

    testsupport::FakeMaintenanceCash boxCash;
    maintenancetest::RecordingDispenser tokens;
    // Not owned: the automaton holds the bridge.
    InsertionBridge* bridge = nullptr;
};

// The box-history receipt takes the bridge's history of the box on show; without a receipt printer
// the adders still trace and answer 5, and printing answers 0.
TEST(MaintenanceBoxScreensTest, TheBoxHistoryReceiptReadsTheBridgesHistory) {
    // Uses the plain bench because the receipt page has to be registered before activation, which
    // BoxScreens does in its constructor.
    Bench b;
    testsupport::FakeReceiptPage page;
    b.mode.components[RECEIPT_COMP] = &page;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    auto made = std::make_unique<InsertionBridge>();
    InsertionBridge* bridge = made.get();
    b.automaton->SetMaintenanceBridge(std::move(made));
    b.automaton->SetHistoryBoxIndex(3);
    CKIVEvent print(KIVMMI_COMP, AUTO_EVENT);
    print.SetUserType(kReceiptPrintEvent);
    EXPECT_EQ(b.automaton->AddBoxHistoryAction(print), 0);
    // One read, for the box chosen with SetHistoryBoxIndex: the history comes from the bridge and
    // not from a copy in the automaton.
    EXPECT_EQ(bridge->calls, Calls{"GetBoxHistoryBlock 3"});
    EXPECT_TRUE(b.Traced(CTrace::kDebug, "End of CMaintenanceAutomaton::AddEventHistoryAction"));

    Bench none;
    ASSERT_EQ(none.Activate(), AUTOMATON_OK);
    EXPECT_EQ(none.automaton->AddAlarmHistoryAction(print), 5);
    EXPECT_TRUE(none.Traced(CTrace::kDebug, "Begin of CMaintenanceAutomaton::AddAlarmHistoryAction"));
    EXPECT_EQ(none.automaton->PrintReceipt(), 0);
    EXPECT_TRUE(none.Traced(CTrace::kDebug, "End of CMaintenanceAutomaton::PrintReceipt"));
}

TEST(MaintenanceBoxScreensTest, TheHistoryListsTheRingBackwardsFromTheLatestEntry) {
    BoxScreens b;
    for (int i = 0; i < BoxHistoryBlock::kEntries; ++i) {
        // Serial, count and time all derive from the slot number, so any displayed value tells
        // which ring slot its row came from.
        b.bridge->history.entries[i].serialNumber = static_cast<std::uint32_t>(100 + i);
        b.bridge->history.entries[i].totalCount = i;
        b.bridge->history.entries[i].operationTime = static_cast<std::uint32_t>(1000 + i);
    }
    // Slot 1 alone is marked as an insertion; it is the second row shown, hence the flags 0, 1, 0
    // below.
    b.bridge->history.entries[1].insertion = 1;
    b.bridge->history.latest = 2;
    b.automaton->SetHistoryBoxIndex(3);
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY);
    EXPECT_EQ(b.bridge->calls, Calls{"GetBoxHistoryBlock 3"});
    EXPECT_EQ(b.mmi.Count("DisplayBoxStatusHistory 3 20"), 1);
    // From slot 2 the walk goes 2, 1, 0, then wraps to 19 and down to 3: three rows and seventeen
    // more make the full twenty.
    std::vector<int> serials = {102, 101, 100};
    for (int i = 119; i >= 103; --i) serials.push_back(i);
    EXPECT_EQ(b.mmi.boxSerials, serials);
    // The first row is slot 2 with count 2, and the last is slot 3 with time 1003, so counts and
    // times follow the same order as the serials.
    EXPECT_EQ(b.mmi.boxCounts.front(), 2);
    EXPECT_EQ(b.mmi.boxTimes.back(), 1003);
    EXPECT_EQ(std::vector<int>(b.mmi.boxHistory.begin(), b.mmi.boxHistory.begin() + 3), (std::vector<int>{0, 1, 0}));
    // A latest index out of the ring is read within it; without the bridge the rows are empty.
    b.bridge->history.latest = 42;
    (void)b.automaton->EnterState(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY);
    // 42 less two full rings of 20 is slot 2 again, so the first row is the same as before.
    EXPECT_EQ(b.mmi.boxSerials.front(), 102);
    b.automaton->SetMaintenanceBridge(nullptr);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY);
    // Twenty rows are still shown, all zero, so rows of the earlier display cannot remain.
    EXPECT_EQ(b.mmi.boxSerials, std::vector<int>(20, 0));
    EXPECT_EQ(b.mmi.boxCounts, std::vector<int>(20, 0));
}

TEST(MaintenanceBoxScreensTest, TheMenuTagAndIdentifierScreensShowTheirRows) {
    BoxScreens b;
    (void)b.automaton->EnterState(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU);
    EXPECT_EQ(b.mmi.Count("DisplayBoxStatusMenu"), 1);
    // Tag rows 0 to 8 show boxes 1, 0, 6, 7, 2, 3, 4, 5, 8; a box without a tag read shows 0.
    for (std::uint32_t box : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) b.boxCash.tagIds[box] = 1000 + box;
    (void)b.automaton->EnterState(STATE_MAINTENANCE_NEWMMI_TEST_TAG);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_TEST_TAG);
    EXPECT_EQ(b.mmi.Count("DisplayTagTestInProgress"), 1);
    // Row 2 shows box 6 and so 1006, which a display in plain box order would get wrong; box 8 was
    // given no tag.
    EXPECT_EQ(b.mmi.Count("DisplayTagTestResult 0=1001 1=1000 2=1006 3=1007 4=1002 5=1003 6=1004 7=1005 8=0"), 1);
    // The identifier rows read counters 366, 368, 144, 145, 402, 403, 998, 999, 1037.
    int value = 1;
    // The counters get 1 to 9 in row order, so row 0 shows 1 and row 8 shows 9 only if each row
    // reads its own counter.
    for (int counter : {366, 368, 144, 145, 402, 403, 998, 999, 1037}) (void)b.counters.Put(counter, value++);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_NEWMMI_ALLBOX_ID);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_ALLBOX_ID);
    EXPECT_EQ(b.mmi.Count("DisplayBoxId 0=1 1=2 2=3 3=4 4=5 5=6 6=7 7=8 8=9"), 1);
}

TEST(MaintenanceBoxScreensTest, TheIdentifierKeyInHandsTheSerialNumberOnAndTheTrashBoxSkipsIt) {
    BoxScreens b;
    b.bridge->identifierPending = true;
    b.bridge->pendingBox = 2;
    EXPECT_EQ(b.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID), AUTOMATON_OK);
    // The first number is the box, the second the step of the dialogue: 1 asks for the identifier,
    // 2 for the quantity, 5 for the confirmation. The third is the serial number, still 0 here.
    EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion 2 1 0 0 0"), 1);
    // Escape is ignored; the keyed number (its leading digits) is the box's serial number.
    (void)b.Escape();
    EXPECT_EQ(b.automaton->GetState(), STATE_NEWMMI_HOPPERINSERT_KEYIN_ID);
    (void)b.Key("4321x");
    // The "x" is dropped and 4321 handed on. The bridge is then asked for the insertion; nothing
    // is pending there, yet the state has already moved to the quantity step.
    EXPECT_EQ(b.bridge->calls, (Calls{"SetConfirmedQuantity 4321", "GetInsertionData"}));
    EXPECT_EQ(b.automaton->GetState(), STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    // The bill trash box has no identifier: 6666, then its insertion is confirmed at once.
    BoxScreens t;
    // Both flags are set because the trash box passes through the identifier and the quantity
    // steps in one EnterState, without a key.
    t.bridge->identifierPending = true;
    t.bridge->pendingBox = 14;
    t.PendingInsertion(14, 6666);
    (void)t.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID);
    // The whole chain runs in one go: the fixed serial, the insertion data, quantity 0, then the
    // confirmation.
    EXPECT_EQ(t.bridge->calls,
              (Calls{"SetConfirmedQuantity 6666", "GetInsertionData", "SetInsertionValue 0", "ConfirmHopperSN 1"}));
    EXPECT_EQ(t.automaton->GetState(), STATE_MAINTENANCE_BANKNOTE_ACTION);
    // The identifier screen must not be shown even for a moment, since there is nothing for the
    // agent to key.
    EXPECT_EQ(t.mmi.Count("DisplayContainerInsertion 14 1 0 0 0"), 0);
    // Nothing pending: no screen, the state stays.
    BoxScreens none;
    EXPECT_EQ(none.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID), AUTOMATON_OK);
    // The state is entered although there is no box to ask about; only the display and the bridge
    // calls are left out.
    EXPECT_EQ(none.automaton->GetState(), STATE_NEWMMI_HOPPERINSERT_KEYIN_ID);
    EXPECT_TRUE(none.bridge->calls.empty());
}

TEST(MaintenanceBoxScreensTest, TheQuantityScreenShowsTheBoxsFaceValue) {
    struct Case {
        std::int32_t box;
        const char* shown;
    };
    // The fourth number on the screen is the face value. Hoppers take it from counters by way of
    // their coin type, cassettes from the settings file.
    const Case cases[] = {
        {2, "DisplayContainerInsertion 2 2 77 20 1"},     // coin type 3 of hopper 1: counter 672
        {3, "DisplayContainerInsertion 3 2 77 10 1"},     // coin type 1 of hopper 2: counter 670
        {4, "DisplayContainerInsertion 4 2 77 0 0"},      // the third hopper: no value
        {11, "DisplayContainerInsertion 11 2 77 100 1"},  // cassette 1 of the cash settings
        {12, "DisplayContainerInsertion 12 2 77 0 1"},    // cassette 2 has no key
    };
    for (const Case& c : cases) {
        BoxScreens b;
        // Only cassette 1 has a key, so box 12 shows 0. The counters after it work in two steps:
        // 604 holds the coin type of hopper 1, and type t is valued in counter 669 + t, so type 3
        // leads to 672 and the value 20.
        b.root.WriteFile("Data/Parameters/Rororoduz.ini", "[BankNote_Dispenser]\nCassette_FacialValue_1=100\n");
        (void)b.counters.Put(604, 3);
        (void)b.counters.Put(672, 20);
        (void)b.counters.Put(605, 1);
        (void)b.counters.Put(670, 10);
        b.PendingInsertion(c.box, 77);
        EXPECT_EQ(b.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM), AUTOMATON_OK) << c.box;
        EXPECT_EQ(b.mmi.Count(c.shown), 1) << c.box;
        // The box and serial are kept by the automaton, as the later keys carry only a quantity or
        // an answer.
        EXPECT_EQ(b.automaton->GetInsertionHopper(), c.box);
        EXPECT_EQ(b.automaton->GetInsertionSerial(), 77);
        EXPECT_EQ(b.automaton->GetState(), STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    }
}

TEST(MaintenanceBoxScreensTest, BoxesCountedByTheCashServiceAreConfirmedAtOnce) {
    struct Case {
        std::int32_t box;
        std::int16_t alarm;  // a cash-service alarm set, 0 for none
        // What the bridge answers when asked whether to print.
        bool print;
        int state;
    };
    // Without an alarm, box 1 ends on the coin screen and boxes 0 and 14 on the banknote screen.
    // An alarm that concerns the inserted box leads to the peripheral state instead.
    const Case cases[] = {
        {1, 0, false, STATE_MAINTENANCE_COIN_ACTION},
        {1, 39, false, STATE_MAINTENANCE_PERIPH_STATE},
        {1, 12, false, STATE_MAINTENANCE_PERIPH_STATE},
        {0, 0, true, STATE_MAINTENANCE_BANKNOTE_ACTION},
        {0, 40, false, STATE_MAINTENANCE_PERIPH_STATE},
        {0, 96, false, STATE_MAINTENANCE_PERIPH_STATE},
        {0, 19, false, STATE_MAINTENANCE_PERIPH_STATE},
        {0, 94, false, STATE_MAINTENANCE_BANKNOTE_ACTION},  // an extraction alarm: not looked at
        {14, 125, false, STATE_MAINTENANCE_PERIPH_STATE},
        {14, 0, false, STATE_MAINTENANCE_BANKNOTE_ACTION},
    };
    for (const Case& c : cases) {
        BoxScreens b;
        // Set before the state is entered, because the whole insertion is confirmed inside
        // EnterState.
        if (c.alarm != 0) b.SetAlarm(RORORODUZ_COMP, c.alarm);
        b.PendingInsertion(c.box, 9);
        b.bridge->printAsked = c.print;
        (void)b.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
        SCOPED_TRACE(std::to_string(c.box) + " " + std::to_string(c.alarm));
        // The calls are the same in each case: an alarm changes where the dialogue ends, not
        // whether the insertion is confirmed.
        EXPECT_EQ(b.bridge->calls, (Calls{"GetInsertionData", "SetInsertionValue 0", "ConfirmHopperSN 1"}));
        EXPECT_EQ(b.automaton->GetState(), c.state);
        // No quantity nor confirmation screen.
        EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion " + std::to_string(c.box) + " 2 9 0 0"), 0);
        // A receipt is started exactly when the bridge asked for one.
        EXPECT_EQ(b.TracedAnywhere("BuildMaintenanceReceipt - START"), c.print);
        // The alarm is traced in just the cases that end in the peripheral state, so alarm 94 on
        // box 0 must leave no such line.
        EXPECT_EQ(b.Traced(CTrace::kError, "alarm_state=1"), c.state == STATE_MAINTENANCE_PERIPH_STATE);
    }
}

TEST(MaintenanceBoxScreensTest, TheKeyedQuantityItsConfirmationAndTheCheckoutTotal) {
    BoxScreens b;
    (void)b.counters.Put(1022, 5);
    // Box 2 is the first coin hopper, whose checkout total is counter 1022, already at 5.
    b.PendingInsertion(2, 77);
    b.bridge->printAsked = true;
    (void)b.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    // Escape is ignored; a quantity shows the confirmation.
    (void)b.Escape();
    EXPECT_EQ(b.automaton->GetState(), STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    (void)b.Key("12");
    // Step 5 shows the keyed 12 where the quantity step shows the face value.
    EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion 2 5 77 12 1"), 1);
    // This flag decides how the next key is read: as a quantity while it is false, as the answer
    // to the confirmation while it is true.
    EXPECT_TRUE(b.automaton->IsInsertQtyKeyed());
    // 2 keys the quantity again: the pending insertion is read again and its screen shown.
    (void)b.Key("2");
    // Read as an answer, not as a quantity of 2, because a quantity was waiting.
    EXPECT_FALSE(b.automaton->IsInsertQtyKeyed());
    EXPECT_EQ(b.bridge->calls, (Calls{"GetInsertionData", "GetInsertionData"}));
    // Two displays in all: the one on entering the state and the one after the agent chose to key
    // again. The face value is 0 as no coin counters are set.
    EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion 2 2 77 0 1"), 2);
    // A quantity below 0 is refused and asked again.
    (void)b.Key("-3");
    // The flag stays false after a refusal, so the next key is again taken as a quantity.
    EXPECT_FALSE(b.automaton->IsInsertQtyKeyed());
    EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion 2 2 77 0 1"), 3);
    EXPECT_TRUE(b.Traced(CTrace::kWarning, "quantity -3 refused"));
    // So is one the checkout total (5) cannot count.
    (void)b.Key("2147483643");
    // 5 + 2147483643 is 2147483648, one more than a signed 32-bit integer can hold.
    EXPECT_FALSE(b.automaton->IsInsertQtyKeyed());
    EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion 2 2 77 0 1"), 4);
    EXPECT_TRUE(b.Traced(CTrace::kWarning, "quantity 2147483643 refused"));
    (void)b.Key("12 coins");
    (void)b.Key("1");
    // Four reads of the pending insertion: on entry, after the answer 2, and after each of the two
    // refusals. Then "12 coins" is taken as 12, and it reaches the bridge only once 1 confirms it.
    EXPECT_EQ(b.bridge->calls, (Calls{"GetInsertionData", "GetInsertionData", "GetInsertionData", "GetInsertionData",
                                      "SetInsertionValue 12", "ConfirmHopperSN 1"}));
    // 5 + 12: neither the refused quantities nor the first 12, which was keyed again, were added.
    EXPECT_EQ(b.counters.Value(1022), 17);
    EXPECT_TRUE(b.TracedAnywhere(" SetAR- CHECKOUT_TOTAL_ADD_COIN_HOPPER_0=17"));
    EXPECT_TRUE(b.TracedAnywhere(" InsertionHopper=2 insert_Qty=12"));
    EXPECT_TRUE(b.TracedAnywhere("BuildMaintenanceReceipt - START"));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_COIN_ACTION);
    // Cleared after the confirmation, or the first key for the next box would be taken as an
    // answer.
    EXPECT_FALSE(b.automaton->IsInsertQtyKeyed());
}

TEST(MaintenanceBoxScreensTest, OtherAnswersAndOtherBoxesLeaveTheDialogueOnTheQuantity) {
    // A confirmed third hopper has no counter and no action screen: the next key is a new quantity.
    BoxScreens b;
    // Box 4 is the third hopper.
    b.PendingInsertion(4, 77);
    (void)b.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    (void)b.Key("5");
    (void)b.Key("1");
    // The insertion is confirmed to the bridge, but with no action screen to go to the state does
    // not change.
    EXPECT_EQ(b.automaton->GetState(), STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    EXPECT_EQ(b.bridge->calls.back(), "ConfirmHopperSN 1");
    // The checkout totals, among them those of boxes 2, 3 and 11; box 4 must not be added to one
    // of them.
    for (int counter : {1022, 1023, 1026, 1027}) EXPECT_EQ(b.counters.Value(counter), 0);
    (void)b.Key("7");
    // The 7 shows as a quantity, which proves that the confirmation had cleared the keyed flag.
    EXPECT_EQ(b.mmi.Count("DisplayContainerInsertion 4 5 77 7 1"), 1);
    // An answer other than 1 or 2 drops the confirmation.
    BoxScreens o;
    o.PendingInsertion(11, 78);
    (void)o.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    (void)o.Key("5");
    (void)o.Key("9");
    EXPECT_FALSE(o.automaton->IsInsertQtyKeyed());
    // Unlike the answer 2, a 9 does not read the pending insertion again; it only forgets the
    // keyed quantity.
    EXPECT_EQ(o.bridge->calls, Calls{"GetInsertionData"});
    (void)o.Key("6");
    EXPECT_EQ(o.mmi.Count("DisplayContainerInsertion 11 5 78 6 1"), 1);
    (void)o.Key("1");
    // 6, not 11: the dropped 5 was never counted.
    EXPECT_EQ(o.counters.Value(1026), 6);
    EXPECT_EQ(o.automaton->GetState(), STATE_MAINTENANCE_BANKNOTE_ACTION);
    // Without the bridge nothing is confirmed or counted, but the action screen follows.
    BoxScreens n;
    n.PendingInsertion(3, 79);
    (void)n.automaton->EnterState(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
    // Removed only after the quantity step was entered, so the automaton already knows the box and
    // its serial and can carry on without asking.
    n.automaton->SetMaintenanceBridge(nullptr);
    (void)n.Key("8");
    (void)n.Key("1");
    // The total of hopper 2 stays as it was: it is not raised for an insertion the bridge did not
    // confirm.
    EXPECT_EQ(n.counters.Value(1023), 0);
    // The next screen depends on the box alone, so the agent is not left in the dialogue.
    EXPECT_EQ(n.automaton->GetState(), STATE_MAINTENANCE_COIN_ACTION);
}

TEST(MaintenanceBoxScreensTest, TheCoinActionScreenOpensItsBoxesAndEscapeLocksThemInOrder) {
    BoxScreens b;
    // Serial numbers 11, 12 and 13 here, quantities 5, 6 and 7 below; the differing ranges reveal
    // a mixed-up column.
    int value = 11;
    for (int counter : {402, 403, 366}) (void)b.counters.Put(counter, value++);
    value = 5;
    for (int counter : {601, 602, 600}) (void)b.counters.Put(counter, value++);
    b.SetAlarm(RORORODUZ_COMP, 64);
    b.SetAlarm(RORORODUZ_COMP, 63);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_COIN_ACTION);
    // Three groups of serial, quantity and extraction flag: 402 with 601, 403 with 602, and 366
    // with 600. The two alarms set above mark the first and the third group as extracted.
    EXPECT_EQ(b.mmi.Count("DisplayCoinActions 11 5 1 12 6 0 13 7 1"), 1);
    EXPECT_TRUE(b.Traced(CTrace::kError, "RORORODUZ_ALARM_HOPPER_EXTRACTED0 - alarm_state=1"));
    EXPECT_TRUE(b.Traced(CTrace::kError, "RORORODUZ_ALARM_TILL_EXTRACTED - alarm_state=1"));
    EXPECT_FALSE(b.TracedAnywhere("RORORODUZ_ALARM_HOPPER_EXTRACTED1"));
    EXPECT_TRUE(b.Traced(CTrace::kDebug, "SN[0]:11 NB[0]:5 Ex[0]:1 SN[1]:12 NB[1]:6 Ex[1]:0 SN[2]:13 NB[2]:7 Ex[2]:1"));
    // Entering the screen is what unlocks the boxes; no key is needed.
    EXPECT_EQ(b.CashCalls("Hopper_AcceptExtraction"),
              (Calls{"Hopper_AcceptExtraction 1", "Hopper_AcceptExtraction 2", "Hopper_AcceptExtraction 3"}));
    // The automaton remembers which boxes it opened, so that leaving the screen can lock those
    // same boxes.
    EXPECT_EQ(b.automaton->UnlockedBoxes(), (std::set<int>{1, 2, 3}));
    // Keys other than escape change nothing.
    (void)b.Key("1");
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_COIN_ACTION);
    EXPECT_EQ(b.Escape(), AUTOMATON_OK);
    // Each opened box is locked again, in rising order, and the remembered set is emptied before
    // the menu is shown.
    EXPECT_EQ(b.CashCalls("Hopper_DenyExtraction"),
              (Calls{"Hopper_DenyExtraction 1", "Hopper_DenyExtraction 2", "Hopper_DenyExtraction 3"}));
    EXPECT_TRUE(b.automaton->UnlockedBoxes().empty());
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
}

TEST(MaintenanceBoxScreensTest, TheBanknoteActionScreenWithItsTrashBoxAndDenominations) {
    BoxScreens b;
    // Serial and quantity counters come in pairs: 998 with 996, 999 with 997, 368 with 599.
    // Counter 1006 is the quantity of the trash box, which has no serial counter.
    for (const auto& [counter, value] :
         std::vector<std::pair<int, int>>{{998, 21}, {996, 1}, {999, 22}, {997, 2}, {368, 23}, {599, 3}, {1006, 4}})
        (void)b.counters.Put(counter, value);
    b.SetAlarm(RORORODUZ_COMP, 86);
    b.SetAlarm(RORORODUZ_COMP, 132);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_BANKNOTE_ACTION);
    // The trash box shows serial 0; the denomination flags come last.
    EXPECT_EQ(b.mmi.Count("DisplayBankNoteActions 21 1 0 22 2 1 23 3 0 0 4 0 1 0"), 1);
    // Four boxes are opened, the trash box 14 included although it shows no serial number.
    EXPECT_EQ(b.CashCalls("Hopper_AcceptExtraction"),
              (Calls{"Hopper_AcceptExtraction 0", "Hopper_AcceptExtraction 11", "Hopper_AcceptExtraction 12",
                     "Hopper_AcceptExtraction 14"}));
    (void)b.Escape();
    // The trash box is locked along with the others.
    EXPECT_EQ(b.CashCalls("Hopper_DenyExtraction"), (Calls{"Hopper_DenyExtraction 0", "Hopper_DenyExtraction 11",
                                                           "Hopper_DenyExtraction 12", "Hopper_DenyExtraction 14"}));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
    // The denomination report goes back to it on escape only.
    (void)b.automaton->EnterState(STATE_MAINTENANCE_F56_DENOMINATION_REPORT);
    (void)b.Key("1");
    // A key other than escape is traced and leaves the report on show.
    EXPECT_TRUE(b.Traced(CTrace::kInfo, "Not ECS Received - 534"));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_F56_DENOMINATION_REPORT);
    (void)b.Escape();
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_BANKNOTE_ACTION);
    // Without the cash service no box is opened; the screen is shown all the same.
    BoxScreens blind;
    // The fixture has already activated with the cash service, so it is removed and the automaton
    // activated again without it.
    blind.mode.components.erase(RORORODUZ_COMP);
    (void)blind.Activate();
    (void)blind.automaton->EnterState(STATE_MAINTENANCE_BANKNOTE_ACTION);
    // The fake still exists in the bench but is no longer registered, so an empty list shows that
    // nothing reached it.
    EXPECT_TRUE(blind.boxCash.Calls().empty());
    // Four groups of three and the two denomination flags, all 0 as no counter or alarm was set.
    EXPECT_EQ(blind.mmi.Count("DisplayBankNoteActions 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1);
}

TEST(MaintenanceBoxScreensTest, TheTokenActionScreenAcceptsTheExtractionWhateverTheDispenserSays) {
    BoxScreens b;
    // Serial and quantity pairs again: 144 with 140 for the first container, 145 with 141 for the
    // second.
    for (const auto& [counter, value] : std::vector<std::pair<int, int>>{{144, 31}, {140, 300}, {145, 32}, {141, 0}})
        (void)b.counters.Put(counter, value);
    b.SetAlarm(CST_DISPENSER_COMP, 51);
    // A non-zero answer stands for a dispenser that reports an error.
    b.tokens.extractionAnswer = 1;
    (void)b.automaton->EnterState(STATE_MAINTENANCE_TD_ACTION);
    // The extraction counts as accepted in spite of the error; this is what makes escape send the
    // denial later.
    EXPECT_TRUE(b.automaton->IsTokenExtractionAccepted());
    EXPECT_EQ(b.tokens.Count("AcceptExtraction"), 1);
    EXPECT_TRUE(b.Traced(CTrace::kError, "Error in AcceptExtracion for token dispensor"));
    // Alarm 51 sets the extraction flag of the second container only.
    EXPECT_EQ(b.mmi.Count("DisplayTokenDispenserActions 31 300 0 32 0 1"), 1);
    // The same figures are also kept in the automaton, numbered from 1 although the array starts
    // at 0.
    const auto& containers = b.automaton->TokenContainers();
    EXPECT_EQ(containers[0].number, 1);
    EXPECT_EQ(containers[0].serial, 31);
    EXPECT_EQ(containers[0].quantity, 300);
    EXPECT_EQ(containers[1].number, 2);
    EXPECT_EQ(containers[1].serial, 32);
    (void)b.Escape();
    // The denial is attempted once, and its error is traced too.
    EXPECT_EQ(b.tokens.Count("DenyExtraction"), 1);
    EXPECT_TRUE(b.Traced(CTrace::kError, "Error in DenyExtraction for token dispensor"));
    // Cleared even though the dispenser reported an error, so the agent still gets back to the
    // menu.
    EXPECT_FALSE(b.automaton->IsTokenExtractionAccepted());
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
}

TEST(MaintenanceBoxScreensTest, ClosingTheInterventionOnTheCoinActionScreenLocksItsBoxes) {
    BoxScreens b;
    // Closing the intervention is tried with a session attached, set before the boxes are opened.
    maintenancetest::RecordingSession session;
    b.automaton->SetSessionState(&session);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_COIN_ACTION);
    // Marks the end of the calls made while opening the screen, so only those caused by the
    // closing are compared.
    const std::size_t opened = b.boxCash.Calls().size();
    (void)b.automaton->TerminateAgentTransaction();
    // The boxes are locked without an escape key: ending the intervention must not leave them open
    // to extraction.
    EXPECT_EQ(b.CashCalls("Hopper_DenyExtraction", opened),
              (Calls{"Hopper_DenyExtraction 1", "Hopper_DenyExtraction 2", "Hopper_DenyExtraction 3"}));
    // Emptied as on escape, so no box is still taken for unlocked afterwards.
    EXPECT_TRUE(b.automaton->UnlockedBoxes().empty());
}

}  // namespace
