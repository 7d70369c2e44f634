// The application's idle screens, icons, LED messages and saleable-token count on a bridge fake.
#include <gtest/gtest.h>

#include <cstring>

#include "Appli/src/application/TicketManagementRecord.h"
#include "tests/Appli/ApplicationFixture.h"

using namespace apptest;

namespace {

// Shared helpers for the screen tests: they cut out the calls one event causes, and raise or clear
// an alarm consistently in both places where the application can see it.
class ApplicationScreensTest : public ApplicationTest {
protected:
    // The bridge's calls while one event is handled.
    std::vector<std::string> CallsOf(const CKIVEvent& event) {
        // The log holds every call since the start, so its length before the event marks where the
        // calls of this event begin.
        const std::size_t before = mmi.Calls().size();
        Handle(event);
        const auto calls = mmi.Calls();
        return {calls.begin() + static_cast<long>(before), calls.end()};
    }
    CKIVEvent Alarm(std::int16_t component, std::int16_t alarm, bool raised) {
        // The alarm fake is set before the event is built, so a handler that asks for the alarm's
        // state gets the same answer as the event carries in tag 2.
        alarms.Set(component, alarm, raised ? 1 : 0);
        CKIVEvent event(ALARM_COMP, ALARM_EVENT);
        event.AddShort(0, component);
        event.AddShort(1, alarm);
        event.AddULong(2, raised ? 1 : 0);
        return event;
    }
    std::vector<std::string> LedCalls() const { return led.Calls(); }
};

}  // namespace

// Screens 2 to 11 as the mode and machine type choose them.
TEST_F(ApplicationScreensTest, EachScreenMakesItsBridgeCalls) {
    mode.modeCause = 8;  // reason 500
    ASSERT_TRUE(Create());
    mode.mode = OUT_OF_SERVICE;
    ChangeMode(OUT_OF_SERVICE);
    auto calls = mmi.Calls();
    const std::vector<std::string> outOfService = {"DisplayOutOfService 0 500", "ShowBasePanel",
                                                   "PlayVoiceGuidance 17"};
    // The three calls must follow each other directly and in this order, but other calls may come
    // before or after them.
    EXPECT_NE(std::search(calls.begin(), calls.end(), outOfService.begin(), outOfService.end()), calls.end());

    // The first selection, once the cash service lists its payment means in service.
    mode.mode = IN_SERVICE;
    mode.machineType = 1;
    ChangeMode(IN_SERVICE);
    // This event carries no list of payment means. The first selection is shown all the same, and
    // the failed tag read is only traced, as the last check of this step expects.
    CKIVEvent means(RORORODUZ_COMP, AUTO_EVENT);
    means.SetUserType(11);
    calls = CallsOf(means);
    const std::vector<std::string> firstSelection = {
        "SetDegradedModeIcon 6", "SetDegradedModeIcon 1", "SetDegradedModeIcon 5", "SendDegradedModeIcons",
        "PlayVoiceGuidance 3",   "SendServiceStatus 0 1", "ShowBasePanel"};
    // Only the first seven calls are compared. The minimum keeps the range inside the vector when
    // fewer were made, so the test then fails on the comparison and does not read past the end.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::min<long>(7, calls.size())), firstSelection);
    EXPECT_EQ(cash.Count("ClearQrCodePayment"), 1);
    EXPECT_EQ(addValue.Count("EjectAddValueCard"), 1);
    EXPECT_TRUE(Traced("TreatAllRororoduzAll - GetTag RORORODUZ_EVT_TAG_PAYMENT_MEANS_LIST  failed"));

    // Machine type 2: screens 7 and 10 on a touch; the refused card's actions.
    mode.machineType = 2;
    calls = CallsOf(Mmi(6));
    const std::vector<std::string> checkTicket = {"DisplayCheckTicket 204",
                                                  "PlayVoiceGuidance 34",
                                                  "DisplayHelpMessage",
                                                  "DisplayAction 0",
                                                  "StartDisplayScrollingMessage 1",
                                                  "DisplayTicketManageScreen 0",
                                                  "DisplayTicketManagePenalty 0",
                                                  "DisplayTicketManageAction 28",
                                                  "DisplayTicketManageAction -27"};
    std::vector<std::string> screens;
    // The icon calls are left out because this step is about the screens; what remains must match
    // completely, with no further call.
    for (const std::string& call : calls)
        if (call.rfind("SetDegradedModeIcon", 0) != 0 && call != "SendDegradedModeIcons") screens.push_back(call);
    EXPECT_EQ(screens, checkTicket);

    // The analysis answer: screen 10 then 8 (value 0) or 9.
    CKIVEvent analysis(TT_COMP, RETURN_EVENT);
    analysis.SetUserType(2);
    analysis.SetStatus(1);
    // The zeroed record has the value 0, so the analysis leads to screen 8 after screen 10.
    AnalysisRecord record{};
    analysis.AddData(12, &record, sizeof record);
    calls = CallsOf(analysis);
    EXPECT_EQ(calls, (std::vector<std::string>{"DisplayTicketManageScreen 0", "DisplayTicketManagePenalty 0",
                                               "DisplayTicketManageAction 28", "DisplayTicketManageAction -27",
                                               "DisplayInformation 206 0 0 0", "DisplayHelpMessage", "DisplayAction 0",
                                               "DisplayTicketManageAction 28", "DisplayTicketManageAction -27"}));
    // Shutdown with an agent logged on: nothing but the hidden ticket management.
    mode.agentSession = true;
    // The first step of this test already logged an out-of-service screen with reason 500, so the
    // counts must start from here to prove that the shutdown adds none.
    const std::size_t before = mmi.Calls().size();
    ChangeMode(SHUTDOWN_FORCED);
    calls = mmi.Calls();
    EXPECT_EQ(std::count(calls.begin() + static_cast<long>(before), calls.end(), "HideTicketManageScreen"), 1);
    EXPECT_EQ(std::count(calls.begin() + static_cast<long>(before), calls.end(), "DisplayOutOfService 0 500"), 0);
}

// The shutdown screen without an agent: the out-of-service document alone, no base panel and no
// announcement; the mode-test screen: information 107 and the return action.
TEST_F(ApplicationScreensTest, TheShutdownAndTheModeTestScreens) {
    mode.modeCause = 8;  // reason 500
    ASSERT_TRUE(Create());
    mode.mode = IN_SERVICE;
    ChangeMode(IN_SERVICE);
    mode.mode = SHUTDOWN;
    std::size_t before = mmi.Calls().size();
    ChangeMode(SHUTDOWN);
    auto calls = mmi.Calls();
    std::vector<std::string> shown(calls.begin() + static_cast<long>(before), calls.end());
    // Counting starts at the shutdown screen itself, since a base panel or an announcement shown
    // earlier in the change would say nothing about this screen.
    const auto shutdown = std::find(shown.begin(), shown.end(), "DisplayOutOfService 0 500");
    ASSERT_NE(shutdown, shown.end());
    EXPECT_EQ(std::count(shutdown, shown.end(), "ShowBasePanel"), 0);
    EXPECT_EQ(std::count(shutdown, shown.end(), "PlayVoiceGuidance 17"), 0);

    mode.mode = OUT_OF_SERVICE;
    mode.testMode = true;
    before = mmi.Calls().size();
    // The test state is entered through the mode manager's own event with the new mode as its
    // status. The fake's mode and test flag are set first because the event does not carry the
    // flag.
    CKIVEvent fromMode(MODEMNGR_COMP, AUTO_EVENT);
    fromMode.SetStatus(OUT_OF_SERVICE);
    Handle(fromMode);
    ASSERT_EQ(app->GetMainState(), STATE_NO_MODE_TEST);
    calls = mmi.Calls();
    shown.assign(calls.begin() + static_cast<long>(before), calls.end());
    const std::vector<std::string> modeTest = {"DisplayInformation 107 0 0 0", "DisplayAction 1"};
    EXPECT_NE(std::search(shown.begin(), shown.end(), modeTest.begin(), modeTest.end()), shown.end());
}

TEST_F(ApplicationScreensTest, TheSleepingScreenFollowsTheScreenSaverTimerAndAnnouncesItem2) {
    // 3001 ms is just above the limit: a value of 3000 is replaced by 60000, and the screen would
    // then come too late for the wait of 30 seconds below.
    Settings("[COMP_APPLICATION]\nEnableSleepingMode=1\nSleepingModeTimeout=3001\n");
    mode.modeCause = 9;  // reason from the alarm rule
    ASSERT_TRUE(Create());
    mode.mode = IN_SERVICE;
    ChangeMode(IN_SERVICE);
    // Timer 1 is armed by the sale state's token begin answer; its expiry shows screen 3.
    tp.saleable = {311};
    CKIVEvent begun(TT_COMP, RETURN_EVENT);
    begun.SetStatus(1);
    Handle(begun);
    ASSERT_TRUE(WaitFor([&] { return mmi.Count("DisplaySleepingMode") == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return mmi.Count("PlayVoiceGuidance 2") == 1; }));
}

TEST_F(ApplicationScreensTest, IconsAndLedMessagesFollowTheCashFlagsAndAlarms) {
    mode.mode = IN_SERVICE;
    ASSERT_TRUE(Create());
    ChangeMode(IN_SERVICE);
    // Each row gives the alarms raised together, the icons in the order in which the bridge is
    // told them, and the last message list sent to the LED board.
    struct Case {
        std::vector<std::pair<std::int16_t, std::int16_t>> raised;  // (component, alarm)
        std::vector<int> icons;
        const char* led;
    };
    // ALARM_COMP 11 and 12 are flags 6 (coins) and 7 (notes); 10 is flag 8 (change); no printer: receipt icon 5.
    const Case cases[] = {
        {{}, {6, 1, 5}, "DisplayLedMessageList 0 65280"},
        {{{ALARM_COMP, 12}}, {9, 1, 5}, "DisplayLedMessageList 1 65280"},
        {{{ALARM_COMP, 11}}, {6, 1, 5}, "DisplayLedMessageList 2 65280"},
        {{{ALARM_COMP, 11}, {ALARM_COMP, 12}}, {6, 1, 5}, "DisplayLedMessageList 0 65280"},
        {{{ALARM_COMP, 10}, {ALARM_COMP, 12}}, {9, 2, 5}, "DisplayLedMessageList 3 65280"},
        {{{RORORODUZ_COMP, 8}}, {6, 1, 5}, "DisplayLedMessageList 2 65280"},
        {{{RORORODUZ_COMP, 102}}, {6, 1, 5}, "DisplayLedMessageList 4 65280"},
        {{{RORORODUZ_COMP, 105}}, {6, 1, 5}, "DisplayLedMessageList 5 65280"},
        {{{RORORODUZ_COMP, 117}}, {6, 1, 5}, "DisplayLedMessageList 3 65280"},
        {{{RORORODUZ_COMP, 118}}, {6, 1, 5}, "DisplayLedMessageList 1 65280"},
        {{{RORORODUZ_COMP, 119}}, {6, 1, 5}, "DisplayLedMessageList 4 65280"},
        {{{RORORODUZ_COMP, 120}}, {6, 1, 5}, "DisplayLedMessageList 2 65280"},
        {{{RORORODUZ_COMP, 121}}, {6, 1, 5}, "DisplayLedMessageList 5 65280"},
    };
    // The rows do not simply add up. Alarm 12 alone changes the first icon from 6 to 9 and selects
    // list 1, alarm 11 alone selects list 2, but both together give icon 6 and list 0, as with no
    // alarm at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.led << " " << c.raised.size());
        for (const auto& [component, alarm] : c.raised) Handle(Alarm(component, alarm, true));
        // An alarm of the no-bill-change kind marks the lights: the last call tells the state.
        const std::size_t before = mmi.Calls().size();
        // This extra alarm event makes the application send its icons once more, after all alarms
        // of the row are in place. It is raised only in the row that consists of alarm 102 alone;
        // elsewhere it arrives as cleared and leaves the row's own alarms as they are.
        Handle(Alarm(RORORODUZ_COMP, 102, c.raised.size() == 1 && c.raised[0].second == 102));
        const auto calls = mmi.Calls();
        std::vector<int> icons;
        for (std::size_t i = before; i < calls.size(); ++i) {
            int icon = 0;
            // Only calls with an icon number match the format, so the closing
            // SendDegradedModeIcons is skipped.
            if (std::sscanf(calls[i].c_str(), "SetDegradedModeIcon %d", &icon) == 1) icons.push_back(icon);
        }
        EXPECT_EQ(icons, c.icons);
        EXPECT_EQ(LedCalls().back(), c.led);
        // Every alarm is cleared again because all rows share one application; one left raised
        // would change the next row's result.
        for (const auto& [component, alarm] : c.raised) Handle(Alarm(component, alarm, false));
    }
    // Adding value unavailable adds message 9 (the fake's LED record shows the first only).
    Handle(Alarm(ADDVALUE_CSC_COMP, 7, true));
    // The argument 0 takes the button away. Polling may be stopped more than once, so for that
    // call only its presence is checked.
    EXPECT_EQ(mmi.Count("ShowAddValueButton 0"), 1);
    EXPECT_EQ(addValue.Count("StopPollingAddValue") >= 1, true);
}

TEST_F(ApplicationScreensTest, TheSaleableTokenCountIsSentFiveTimesThenOnChanges) {
    ASSERT_TRUE(Create());
    tp.saleable = {311, 312};
    // Even steps enter the sale and odd steps leave it, so steps 0, 2, 4 and 6 are the four
    // entries. The last one leaves the machine in service.
    for (int sale = 0; sale < 7; ++sale) ChangeMode(sale % 2 == 0 ? IN_SERVICE : OUT_OF_SERVICE);
    EXPECT_EQ(mmi.Count("SendHighestFare 2"), 4);  // the sale state's entry: four times in seven changes
    // The machine must leave service first, because a change to the mode it already has does not
    // enter the sale state again.
    auto enterSale = [&] {
        ChangeMode(OUT_OF_SERVICE);
        ChangeMode(IN_SERVICE);
    };
    tp.saleable = {311};
    enterSale();  // the fifth call
    EXPECT_EQ(mmi.Count("SendHighestFare 1"), 1);
    // The sixth entry finds the same single token as the fifth, so nothing is sent and the count
    // stays at 1.
    enterSale();  // from the sixth on, only a change is sent
    EXPECT_EQ(mmi.Count("SendHighestFare 1"), 1);
    tp.saleable = {311, 312, 313};
    // The seventh entry finds three tokens where one was last sent, so this change goes out.
    enterSale();
    EXPECT_EQ(mmi.Count("SendHighestFare 3"), 1);
}

// The record is checked by byte offset, since its layout is what the receiver depends on. The
// card's two history entries hold different values so that their order in the record can be told
// apart.
TEST(TicketManagementRecordTest, TheRefusedCardsRecordWithItsPrimaryBlock) {
    CardInformationRecord card{};
    card.serialNumberLsb = 0x11223344;
    card.serialNumberMsb = 0x55667788;
    card.fareValue = 12;
    card.productType = 311;
    card.history[0].aValue = 5;
    card.history[1].aValue = 9;  // the greater: primary
    card.history[1].a0 = 0xABCD;
    // With false as first argument the card is ignored and the record stays all zero, even though
    // the card is filled in.
    EXPECT_EQ(BuildTicketManagementRecord(false, card, 3), TicketManagementRecord{});
    const TicketManagementRecord record = BuildTicketManagementRecord(true, card, 3);
    // The record is a plain byte array, so the word is copied out rather than read through a cast
    // pointer, which would break the alignment and aliasing rules.
    auto word = [&](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, record.data() + offset, 4);
        return value;
    };
    EXPECT_EQ(word(0), 0x11223344u);
    EXPECT_EQ(word(4), 0x55667788u);
    EXPECT_EQ(word(8), 311u);
    // This word repeats the first field of the primary entry, which also opens the block at 36.
    EXPECT_EQ(word(20), 0xABCDu);
    EXPECT_EQ(word(24), 12u);
    // The third argument is stored here unchanged.
    EXPECT_EQ(word(28), 3u);
    EXPECT_EQ(word(32), 0u);
    EXPECT_EQ(word(36), 0xABCDu);  // the primary block first
    EXPECT_EQ(word(40), 9u);
    // The blocks are 32 bytes apart: the value lies 4 bytes into its block, at 40 for the primary
    // entry (36 + 4) and at 72 for the other (68 + 4).
    EXPECT_EQ(word(72), 5u);
    // The third block starts at 36 + 64 = 100 and stays zero while the two values differ.
    EXPECT_EQ(word(100), 0u);
    card.history[1].aValue = 5;  // equal: the block at 100
    EXPECT_EQ(BuildTicketManagementRecord(true, card, 0)[40], 5);
}
