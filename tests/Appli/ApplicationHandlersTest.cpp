// The application's device, central, key and ticket-processing handlers on fakes of their sources.
#include <gtest/gtest.h>

#include <cstring>

#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "tests/Appli/ApplicationFixture.h"

using namespace apptest;

namespace {

// The tests below reach profile 7 with type code 40, the last value of its line; the fake white
// list also gives 40 as its default access level.
constexpr const char* kProfiles = "[Agent_SumUp]\n7=11,12,Supervisor,13,40\n";

class ApplicationHandlersTest : public ApplicationTest {
protected:
    // Registered before any application exists, so the security component is there from the first
    // start on.
    ApplicationHandlersTest() { mode.components[SECURITY_COMP] = &security; }

    // Created and taken to the no-sale state (or the sale state).
    void Start(EMode first = OUT_OF_SERVICE) {
        ASSERT_TRUE(Create());
        // The fake's mode is set before the application is told, so both agree if it asks the mode
        // manager while changing.
        mode.mode = first;
        ChangeMode(first);
    }
    CKIVEvent Event(std::uint16_t source, std::int16_t userType, std::int16_t status = 0,
                    EEventType type = AUTO_EVENT) {
        CKIVEvent event(source, type);
        event.SetUserType(userType);
        event.SetStatus(status);
        return event;
    }
    // The length told is given apart from the real number of bytes, so a test can make them
    // disagree. The version is always 2, and each byte is 0x5A, which is the letter Z, so a leaked
    // key would be easy to find in the trace.
    CKIVEvent Key(std::int32_t id, std::size_t bytes, std::int32_t told) {
        CKIVEvent event = Event(COM_MSG_COMP, 7);
        event.AddLong(3, id);
        event.AddLong(4, 2);
        event.AddLong(6, told);
        std::vector<std::uint8_t> key(bytes, 0x5A);
        event.AddData(5, key.data(), key.size());
        return event;
    }
    std::vector<std::pair<int, int>> Completions() {
        // Copied under the proxy's lock because the application's thread appends to the same list.
        std::lock_guard lock(proxy.m_lock);
        return proxy.completions;
    }
    std::vector<std::string> CashCalls(const std::string& prefix) const {
        std::vector<std::string> calls;
        for (const std::string& call : cash.Calls())
            if (call.rfind(prefix, 0) == 0) calls.push_back(call);
        return calls;
    }

    FakeSecurity security;
};

}  // namespace

TEST_F(ApplicationHandlersTest, PaymentAndRefundModesSetTheSyntheticAlarmsAndComplete) {
    struct Case {
        std::int16_t userType;
        std::int16_t mode;
        std::vector<std::string> alarms;
        std::vector<std::pair<int, int>> completions;
    };
    const std::string bna = "UpdateSynthAlarm ALARM_SYNTH_BNA_DISABLE";
    const std::string coins = "UpdateSynthAlarm ALARM_SYNTH_COIN_PAYMENT_DISABLE";
    const std::string coinChange = "UpdateSynthAlarm ALARM_SYNTH_COIN_CHANGE_DISABLE";
    const std::string bill = "UpdateSynthAlarm ALARM_SYNTH_BILL_DISPENSER_DISABLE";
    const std::string change = "UpdateSynthAlarm ALARM_SYNTH_CHANGE_DISABLE";
    // Each row holds the event's user type, the mode sent, and the exact calls and completions
    // expected in order. Refund mode 4, for example, sets all three alarms to 1 and completes with
    // {34, 1}. Payment modes 0 and 4 and refund mode 5 expect neither an alarm nor a completion.
    const Case cases[] = {
        {29, 1, {bna + " 0", coins + " 0"}, {{32, 1}}},
        {29, 2, {bna + " 1", coins + " 0"}, {{32, 1}}},
        {29, 3, {bna + " 0", coins + " 1"}, {{32, 1}}},
        {29, 4, {}, {}},
        {29, 0, {}, {}},
        {30, 1, {coinChange + " 0", bill + " 0", change + " 0"}, {{34, 1}}},
        {30, 2, {coinChange + " 1", bill + " 0", change + " 0"}, {{34, 1}}},
        {30, 3, {coinChange + " 0", bill + " 1", change + " 0"}, {{34, 1}}},
        {30, 4, {coinChange + " 1", bill + " 1", change + " 1"}, {{34, 1}}},
        {30, 5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.userType << " mode " << c.mode);
        // Every case gets a new application, so no mode carries over from the row before.
        Start();
        // The fakes outlive the restart and keep the earlier rows' calls. Counting after Start and
        // comparing only the tail leaves out those and anything the start itself recorded.
        const std::size_t before = CashCalls("UpdateSynthAlarm").size();
        const std::size_t completed = Completions().size();
        CKIVEvent telecommand = Event(CENTRAL_PROXY_COMP, c.userType);
        telecommand.AddShort(17, c.mode);
        Handle(telecommand);
        const auto alarms = CashCalls("UpdateSynthAlarm");
        EXPECT_EQ(std::vector<std::string>(alarms.begin() + static_cast<long>(before), alarms.end()), c.alarms);
        const auto all = Completions();
        const std::vector<std::pair<int, int>> sent(all.begin() + static_cast<long>(completed), all.end());
        EXPECT_EQ(sent, c.completions);
    }
}

TEST_F(ApplicationHandlersTest, DumpingsGoToTheMaintenanceOnlyInNoSaleAndDeviceOffRaisesAlarm47) {
    Start(IN_SERVICE);
    Handle(Event(CENTRAL_PROXY_COMP, 31));
    Handle(Event(CENTRAL_PROXY_COMP, 32));
    // In service both dumpings are answered at once with value 3, and the maintenance hears
    // nothing of them.
    EXPECT_EQ(Completions(), (std::vector<std::pair<int, int>>{{38, 3}, {40, 3}}));
    EXPECT_TRUE(maintenance->forwarded.empty());
    ChangeMode(OUT_OF_SERVICE);
    Handle(Event(CENTRAL_PROXY_COMP, 31));
    Handle(Event(CENTRAL_PROXY_COMP, 32));
    Handle(Event(CENTRAL_PROXY_COMP, 33));
    // Still the two from the sale state: out of service the events are handed on, and no
    // completion is sent at this point.
    EXPECT_EQ(Completions().size(), 2u);
    EXPECT_EQ(maintenance->forwarded, (std::vector<int>{31, 32, 33}));
    const auto signalled = alarms.Signalled();
    // Looked for anywhere in the list, since other alarms may have been signalled before or after
    // it.
    EXPECT_NE(std::find(signalled.begin(), signalled.end(), APPLICATION_COMP * 1000 + 47 * 10 + 1), signalled.end());
    // The token dump pending: its end reaches the maintenance too.
    Handle(Event(CST_DISPENSER_COMP, 40, 1));
    EXPECT_EQ(maintenance->forwarded.back(), 40);
}

// Transaction 11, byte by byte: trashed (13) and kept (command 6); none while an agent is logged on.
TEST_F(ApplicationHandlersTest, ATrashedTokenSendsTheUnusableTicketRecord) {
    mode.serviceProvider = 5;
    mode.stationId = 9;
    Start(IN_SERVICE);
    // The container of the last distribution, the token's serial and product.
    CKIVEvent distributed = Event(CST_DISPENSER_COMP, 16, 1);
    // The first number, 3, is what the record of the first trashed token must carry at position 10
    // of its body.
    const std::int32_t distribution[2] = {3, 1};
    distributed.AddData(5, distribution, sizeof distribution);
    Handle(distributed);
    FareTicketSlot slot(CST_DISPENSER_COMP, 17);
    CardInformationRecord record{};
    record.productType = 311;
    slot.FillFromCardInformation(&record);
    // Written straight into the slot's own information after the fill; the two halves have
    // distinct bytes, so a swapped half or byte order shows.
    slot.GetCardInformation()->CardSerialNumberMSB = 0x01020304;
    slot.GetCardInformation()->CardSerialNumberLSB = 0x0A0B0C0D;
    // Empties the transaction's token slot, so the first two records have to be built with zeros
    // for serial and product.
    app->Transaction().ResetTokenFareTicketSlot();

    CKIVEvent trashed = Event(CST_DISPENSER_COMP, 13, 1);
    trashed.AddLong(14, 2);
    Handle(trashed);
    CKIVEvent kept = Event(CST_DISPENSER_COMP, 13, 1);
    kept.AddLong(14, 6);
    // This event brings its own container number, 7, which must replace the 3 of the last
    // distribution in the record.
    const std::int32_t report[2] = {7, 0};
    kept.AddData(4, report, sizeof report);
    Handle(kept);
    ASSERT_EQ(proxy.transactions.size(), 2u);
    // The report is compared as raw bytes because its layout is what counts: a field moved or
    // resized in the structure fails here even if the code still compiles.
    std::uint8_t bytes[sizeof(STransactionReport)];
    std::memcpy(bytes, &proxy.transactions[0], sizeof bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[17], 11);
    // Ten zero bytes for the missing serial and product, then 3, 0 for the container, 11 for a
    // trashed token, and 5 and 9 for the service provider and station set above. The kept token
    // differs in the container, 7, and in the 9 instead of 11.
    const std::uint8_t trashedBody[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 11, 5, 9};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 18, bytes + 33),
              std::vector<std::uint8_t>(trashedBody, trashedBody + 15));
    std::memcpy(bytes, &proxy.transactions[1], sizeof bytes);
    const std::uint8_t keptBody[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 9, 5, 9};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 18, bytes + 33), std::vector<std::uint8_t>(keptBody, keptBody + 15));

    // With the token on the slot, its serial and product fill the record.
    app->Transaction().SetTokenFareTicketSlot(slot);
    // Makes sure the slot really holds a ticket; without it the zeros of the earlier records would
    // come back and the comparison would fail for a less obvious reason.
    ASSERT_NE(app->Transaction().GetTokenFareTicketSlot().GetTicket(), nullptr);
    Handle(trashed);
    ASSERT_EQ(proxy.transactions.size(), 3u);
    std::memcpy(bytes, &proxy.transactions[2], sizeof bytes);
    // The numbers are stored low byte first: 0x01020304 becomes 4, 3, 2, 1, and product 311
    // becomes 55, 1. The container is 3 again, since this event carries none and the last
    // distribution still counts.
    const std::uint8_t tokenBody[15] = {4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 311 & 0xFF, 311 >> 8, 3, 0, 11, 5, 9};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 18, bytes + 33), std::vector<std::uint8_t>(tokenBody, tokenBody + 15));

    mode.agentSession = true;
    // The slot is filled again so that the last check means something: with an agent logged on no
    // record is sent, yet the token is still cleared.
    app->Transaction().SetTokenFareTicketSlot(slot);
    Handle(trashed);
    EXPECT_EQ(proxy.transactions.size(), 3u);
    EXPECT_EQ(app->Transaction().GetTokenFareTicketSlot().GetTicket(), nullptr);
}

TEST_F(ApplicationHandlersTest, SecurityKeysAreLoadedByTheirOwnLengthAndNeverTraced) {
    Start(IN_SERVICE);
    Handle(Key(1, 16, 16));
    Handle(Key(2, 16, 15));        // the length told differs
    Handle(Key(3, 10001, 10001));  // too long
    Handle(Key(4, 0, 0));
    // Only key 1 gets through, with 16 bytes both told and sent. The other three are dropped
    // before the security component is called.
    EXPECT_EQ(security.Calls(), (std::vector<std::string>{"UpdateKey 1 2 16 0"}));
    // Kept while a transaction runs, loaded by the next idle state; a refusal stops the rest.
    sales->activeTransaction = true;
    // Makes the sales automaton, number 0, the active one; with its transaction running, the keys
    // that follow must wait.
    Handle(Mmi(1));
    ASSERT_EQ(app->GetActiveAutomaton(), 0);
    security.refusedKey = 5;
    Handle(Key(5, 8, 8));
    Handle(Key(6, 8, 8));
    // Still one call: keys 5 and 6 have been received but not loaded.
    EXPECT_EQ(security.Calls().size(), 1u);
    sales->activeTransaction = false;
    Handle(FromAutomaton(0));  // the sale ended: the idle state loads them
    // Key 5 is tried and refused, which ends the loading, so key 6 is never passed on.
    EXPECT_EQ(security.Calls(), (std::vector<std::string>{"UpdateKey 1 2 16 0", "UpdateKey 5 2 8 0"}));
    Handle(FromAutomaton(0));
    EXPECT_EQ(security.Calls().size(), 2u);  // the refused list was dropped
    EXPECT_TRUE(TracedContaining("key to update is in arg"));
    // The key bytes would show as 5A5A in hexadecimal and as ZZZZ in plain text, so both forms are
    // looked for.
    EXPECT_FALSE(TracedContaining("5A5A"));
    EXPECT_FALSE(TracedContaining("ZZZZ"));
}

TEST_F(ApplicationHandlersTest, ACardOnASimulatedReaderNeedsTheFallbackAgent) {
    Settings(kProfiles);
    frontReader.simulated = true;
    Start();
    Handle(Event(FRONT_READER_COMP, 1));
    // Without a fallback agent the card changes nothing, and the simulated reader does not lead to
    // a ticket processing transaction either.
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_NO_SALE);
    EXPECT_TRUE(TracedContaining("no fallback agent is configured"));
    EXPECT_EQ(tp.Count("BeginTransaction 15 0"), 0);

    // The settings change without a restart, and the next card already follows them. The profile
    // section is given again along with the new one.
    Settings(std::string(kProfiles) +
             "[COMP_APPLICATION]\nFallbackAgentId=9\nFallbackAgentType=2\nFallbackAgentTypeCode=40\n"
             "FallbackAgentPasswordCheck=1234\n");
    Handle(Event(FRONT_READER_COMP, 1));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    // Agent 9 comes from the fallback settings, and profile 7 is found although the settings name
    // only type code 40.
    EXPECT_EQ(app->GetAgentProfile().agentId, 9);
    EXPECT_EQ(app->GetAgentProfile().profileKey, 7);
    EXPECT_EQ(maintenance->selections, 1);
    EXPECT_FALSE(TracedContaining("1234"));
}

TEST_F(ApplicationHandlersTest, TicketProcessingInAlarmOpensTheIdentificationAndTheVersionAlarmNothing) {
    Settings(kProfiles);
    Start();
    // With the version component's alarm standing, a card is ignored and the state stays as it
    // was.
    alarms.Set(VERSION_COMP, 0, 1);
    Handle(Event(FRONT_READER_COMP, 1));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_NO_SALE);
    EXPECT_TRUE(TracedContaining("EOD activation in progress"));
    // The version alarm has to be cleared first, or it would go on blocking the card and hide the
    // effect of the ticket processing alarm.
    alarms.Set(VERSION_COMP, 0, 0);
    alarms.Set(TT_COMP, 0, 1);
    Handle(Event(FRONT_READER_COMP, 1));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    EXPECT_EQ(app->GetAgentProfile().agentId, 0);  // never admitted by the card alone
    EXPECT_EQ(maintenance->selections, 1);
}

// The agent card's road: begin, card information, identification; refused and failed answers.
TEST_F(ApplicationHandlersTest, AnAgentCardIsIdentifiedThroughTicketProcessing) {
    Settings(kProfiles);
    Start();
    Handle(Event(FRONT_READER_COMP, 1));
    EXPECT_EQ(tp.Count("BeginTransaction 15 0"), 1);
    // Ticket processing's answer to the begin: status 1 is success, and the 15 repeats the first
    // argument of the BeginTransaction call checked above.
    CKIVEvent begun = Event(TT_COMP, 0, 1, RETURN_EVENT);
    begun.AddLong(2, 15);
    Handle(begun);
    const auto& slot = app->Transaction().GetCurrentFareTicketSlot();
    EXPECT_EQ(tp.Count("GetCardInformation " + std::to_string(slot.GetDevice()) + " 0"), 1);
    // The request's data is 12 bytes long and starts with the slot's code. The code is copied out
    // because the byte buffer need not be aligned for an int.
    ASSERT_EQ(tp.lastCardInformation.size(), 12u);
    std::int32_t code = -1;
    std::memcpy(&code, tp.lastCardInformation.data(), 4);
    EXPECT_EQ(code, slot.GetCode());
    CardInformationRecord card{};
    card.agentNumber = 77;
    card.agentType = 3;
    card.pinCode = 4321;
    CKIVEvent information = Event(TT_COMP, 4, 1, RETURN_EVENT);
    information.AddData(4, &card, sizeof card);
    parameters.whiteListAnswer = 1;
    Handle(information);
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_NO_SALE);
    // The refusal is reported to the central once, as event 4 with value 9.
    EXPECT_EQ(proxy.statusEvents, (std::vector<std::pair<int, int>>{{4, 9}}));
    EXPECT_TRUE(TracedContaining("agent refused"));
    // Without the agent check a card information answer only re-enters the state.
    Handle(information);
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_NO_SALE);
    // Accepted.
    parameters.whiteListAnswer = 0;
    // The whole road is needed again: the earlier refusal ended the agent check, so the card
    // information alone would not be judged.
    Handle(Event(FRONT_READER_COMP, 1));
    Handle(begun);
    Handle(information);
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    EXPECT_EQ(app->GetAgentProfile().agentId, 77);
    EXPECT_EQ(app->GetAgentProfile().agentTypeCode, 40);
    EXPECT_TRUE(TracedContaining("agent accepted"));
    EXPECT_FALSE(TracedContaining("4321"));
    // A record of another size is not used.
    CKIVEvent shortRecord = Event(TT_COMP, 4, 1, RETURN_EVENT);
    // One byte short of the 172-byte record, to show that the size is checked before the contents
    // are used.
    shortRecord.AddData(4, &card, 171);
    ChangeMode(OUT_OF_ORDER_FORCED);
    Handle(Event(FRONT_READER_COMP, 1));
    Handle(begun);
    Handle(shortRecord);
    EXPECT_TRUE(TracedContaining("CardInformation without its 172-byte record"));
}

// Machine type 2 in service: a card that is no agent's is refused and its record reaches the bridge.
TEST_F(ApplicationHandlersTest, ARefusedCardsTicketManagementRecordIsHandedToTheBridge) {
    Settings(kProfiles);
    // Set before the start; with this machine type a refused card in service goes on to the ticket
    // management screen.
    mode.machineType = 2;
    Start(IN_SERVICE);
    Handle(Event(FRONT_READER_COMP, 1));
    CKIVEvent begun = Event(TT_COMP, 0, 1, RETURN_EVENT);
    begun.AddLong(2, 15);
    Handle(begun);
    CardInformationRecord card{};
    // A serial with four different bytes, so that it can be recognised in the record handed to the
    // bridge.
    card.serialNumberLsb = 0x11223344;
    card.agentNumber = 77;
    CKIVEvent information = Event(TT_COMP, 4, 1, RETURN_EVENT);
    information.AddData(4, &card, sizeof card);
    // The white list refuses the agent number, so the card is treated as a passenger's and its
    // analysis is awaited.
    parameters.whiteListAnswer = 1;
    Handle(information);

    CKIVEvent analysis = Event(TT_COMP, 2, 1, RETURN_EVENT);
    AnalysisRecord record{};
    analysis.AddData(12, &record, sizeof record);
    Handle(analysis);
    const auto calls = mmi.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DisplayTicketManageScreen 1"), calls.end());
    std::uint32_t serial = 0;
    // The record starts with the card's serial, which comes from the earlier card information, as
    // the analysis sent here is all zeros.
    std::memcpy(&serial, mmi.ticketManagementRecord.data(), 4);
    EXPECT_EQ(serial, 0x11223344u);
}

TEST_F(ApplicationHandlersTest, TheSaleStatesTokenBeginListsTheTokensAndAsksThePaymentMeans) {
    Start(IN_SERVICE);
    tp.saleable = {311, 312};
    CKIVEvent begun = Event(TT_COMP, 0, 1, RETURN_EVENT);
    // The 17 marks a token begin, where the agent card's road uses 15.
    begun.AddLong(2, 17);
    Handle(begun);
    // One entry for each of the two saleable tokens; the payment means are then asked with value
    // 0.
    EXPECT_EQ(CashCalls("SetBillsAcceptationList"), (std::vector<std::string>{"SetBillsAcceptationList 2"}));
    EXPECT_EQ(CashCalls("GetPaymentMeans"), (std::vector<std::string>{"GetPaymentMeans 0"}));
    tp.saleable.clear();
    Handle(begun);
    const auto signalled = alarms.Signalled();
    // With nothing left to sell, the same answer raises alarm 2 as the last alarm signalled.
    EXPECT_EQ(signalled.back(), kAlarm2Raised);
    // Status 0 is a failed begin, which is traced.
    Handle(Event(TT_COMP, 0, 0, RETURN_EVENT));
    EXPECT_TRUE(TracedContaining("BeginUC rcv event failed"));
}

TEST_F(ApplicationHandlersTest, DoorsOpenTheMaintenanceOnlyOutOfServiceWithDegradedIdentification) {
    Settings("[COMP_APPLICATION]\nDegraded Identification Authorized=1\n");
    // Without a front reader no card can identify the agent, which is the degraded case the
    // setting allows.
    mode.components.erase(FRONT_READER_COMP);
    Start(IN_SERVICE);
    CKIVEvent door = Event(SERVITUDE_COMP, 1);
    door.AddULong(3, 1);
    door.AddLong(4, 0);
    Handle(door);
    // In service the door only leaves this line and flips the display; the maintenance is not
    // started.
    EXPECT_TRUE(Traced("TreatAllServitudeAll - KIV is in Service Wait Alarm Raise"));
    EXPECT_EQ(maintenance->selections, 0);
    EXPECT_EQ(mmi.Count("FlipDisplay"), 1);
    // Set in the fake as well as told to the application, as Start does.
    mode.mode = OUT_OF_SERVICE;
    ChangeMode(OUT_OF_SERVICE);
    // The very same event as before, so the mode alone explains the different outcome.
    Handle(door);
    EXPECT_EQ(maintenance->selections, 1);
    EXPECT_EQ(cash.Count("StartCountIntrusion"), 1);
    // Automaton 1 is the maintenance, as 0 is the sales.
    EXPECT_EQ(app->GetActiveAutomaton(), 1);
}
