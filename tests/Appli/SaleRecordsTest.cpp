// The sale's records: event hold queue, fare ticket, fare-ticket slot, fare product.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/FareTicketSlot.h"
#include "Appli/src/sales/TpRecordReader.h"
#include "KivCore/CKIVEvent.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

using saletest::FakeCounters;
using saletest::SaleMode;

// Builds an event from the one source the queue holds. The marker, stored as the integer with tag
// 1, lets a test tell which event came back out.
CKIVEvent CashEvent(EEventType type, std::int16_t userType, std::int32_t marker) {
    CKIVEvent event(RORORODUZ_COMP, type);
    event.SetUserType(userType);
    EXPECT_EQ(event.AddInt(1, marker), 0);
    return event;
}

// The value starts at -1, which no test here uses as a marker, so a failed read cannot pass for a
// match.
std::int32_t Marker(const CKIVEvent& event) {
    std::int32_t value = -1;
    EXPECT_EQ(event.GetInt(1, value), 0);
    return value;
}

class EventHoldQueueTest : public ::testing::Test {
protected:
    EventHoldQueue queue;
};

TEST_F(EventHoldQueueTest, HoldsOnlyCashEventsWhileHolding) {
    queue.Observe(CashEvent(AUTO_EVENT, 1, 1));  // holding off
    EXPECT_EQ(queue.HeldCount(), 0u);

    queue.SetHolding(1);
    // These three have the same types as the events held below and differ in their source, so it
    // is the source that keeps them out.
    queue.Observe(CKIVEvent(KIVMMI_COMP, AUTO_EVENT));
    queue.Observe(CKIVEvent(FRONT_READER_COMP, RETURN_EVENT));
    queue.Observe(CKIVEvent(ADDVALUE_CSC_COMP, AUTO_EVENT));
    EXPECT_EQ(queue.HeldCount(), 0u);
    queue.Observe(CashEvent(AUTO_EVENT, 1, 10));
    // A RETURN_EVENT is held just like an AUTO_EVENT, and the user types 1 and 6 make no
    // difference.
    queue.Observe(CashEvent(RETURN_EVENT, 6, 20));
    EXPECT_EQ(queue.HeldCount(), 2u);
}

TEST_F(EventHoldQueueTest, GivesBackWholeCopiesOldestFirstAndLeavesTheRecordWhenEmpty) {
    queue.SetHolding(1);
    // The middle event gets the other type, so the loop below checks that each event's type
    // travels with its marker as well as the order.
    for (int marker : {1, 2, 3}) queue.Observe(CashEvent(marker == 2 ? RETURN_EVENT : AUTO_EVENT, 7, marker));
    queue.SetHolding(0);  // the list is kept

    CKIVEvent taken;
    // Holding is already off here. That stops new events from being kept, but the three in the
    // list are still handed out, oldest first.
    for (int marker : {1, 2, 3}) {
        ASSERT_TRUE(queue.TakeNext(taken));
        EXPECT_EQ(Marker(taken), marker);
        EXPECT_EQ(taken.GetSource(), RORORODUZ_COMP);
        EXPECT_EQ(taken.GetUserType(), 7);
        EXPECT_EQ(taken.GetType(), marker == 2 ? RETURN_EVENT : AUTO_EVENT);
    }
    // The event is given a source, a user type and an integer of its own, so that any write by
    // TakeNext on an empty queue would show in one of them. A caller must go by the return value,
    // since the event keeps its old content.
    CKIVEvent untouched(KIVMMI_COMP, STATUS_EVENT);
    untouched.SetUserType(55);
    ASSERT_EQ(untouched.AddInt(9, 99), 0);
    EXPECT_FALSE(queue.TakeNext(untouched));
    EXPECT_EQ(untouched.GetSource(), KIVMMI_COMP);
    EXPECT_EQ(untouched.GetUserType(), 55);
    std::int32_t kept = 0;
    EXPECT_EQ(untouched.GetInt(9, kept), 0);
    EXPECT_EQ(kept, 99);
}

TEST_F(EventHoldQueueTest, ClearKeepsHoldingAndTheNextEventComesFirst) {
    queue.SetHolding(1);
    queue.Observe(CashEvent(AUTO_EVENT, 1, 1));
    // Clear drops the held event but not the holding state, so event 2 is kept without another
    // SetHolding and is the first one taken.
    queue.Clear();
    EXPECT_TRUE(queue.IsHolding());
    queue.Observe(CashEvent(AUTO_EVENT, 1, 2));
    CKIVEvent taken;
    ASSERT_TRUE(queue.TakeNext(taken));
    EXPECT_EQ(Marker(taken), 2);
    EXPECT_FALSE(queue.TakeNext(taken));
}

TEST(FareTicketTest, NewTicketHoldsOnlyItsConstructorValuesAndDefaults) {
    const CFareTicket ticket(kMediaKindSaleToken, CST_DISPENSER_COMP);
    // 999 marks a ticket without an assigned number; CFareProduct::ReleaseTicketIds puts the same
    // value back.
    EXPECT_EQ(ticket.GetTicketId(), 999);
    EXPECT_EQ(ticket.GetAuxFlag(), 1);
    // The constants passed to the constructor read back as 1 and 17, the plain numbers that other
    // tests here pass directly.
    EXPECT_EQ(ticket.GetMediaKind(), 1);
    EXPECT_EQ(ticket.GetDeviceComponent(), 17);
    EXPECT_EQ(ticket.GetProductCode(), 0u);
    EXPECT_EQ(ticket.GetFinalPrice(), 0);
    EXPECT_FALSE(ticket.GetIssuedFlag());
    EXPECT_EQ(ticket.GetCardContractFlag(), 0);
    char label[10];
    // Filled with x first, so the check shows that GetLabel writes the whole buffer: an unset
    // label gives ten zero bytes, not just one terminator.
    std::memset(label, 'x', sizeof label);
    ASSERT_TRUE(ticket.GetLabel(label, sizeof label));
    EXPECT_EQ(std::string(label, sizeof label), std::string(10, '\0'));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ticket.GetIssueRecord().value[i], 0u);
}

TEST(FareTicketTest, BothContractFlagSettersWriteTheOneField) {
    CFareTicket ticket(1, 17);
    // Each value is written through one setter and read through the other pair's getter. With two
    // separate fields the second getter would still show its old value.
    ticket.SetCardContractFlag(5);
    EXPECT_EQ(ticket.GetCardContractFlag2(), 5);
    ticket.SetCardContractFlag2(0);
    EXPECT_EQ(ticket.GetCardContractFlag(), 0);
    ticket.SetCardContractFlag2(7);
    EXPECT_EQ(ticket.GetCardContractFlag(), 7);
}

TEST(FareTicketTest, LabelTakesOnlyTextsShorterThanTenAndCopiesCarryIt) {
    CFareTicket ticket(1, 17);
    // Nine characters and a terminator make ten. A text of ten characters is refused whole rather
    // than cut, and a null pointer is ignored, so the first label survives both calls.
    ticket.SetLabel("ABCDEFGHI");   // 9 characters
    ticket.SetLabel("0123456789");  // 10: not taken
    ticket.SetLabel(nullptr);
    char label[10] = {};
    ASSERT_TRUE(ticket.GetLabel(label, sizeof label));
    EXPECT_EQ(std::string(label, 9), "ABCDEFGHI");
    EXPECT_EQ(label[9], '\0');
    EXPECT_FALSE(ticket.GetLabel(nullptr, 10));

    // The buffer has four bytes but a size of 3 is passed. AB and its terminator fill those three,
    // and the last dash shows that nothing is written beyond the given size.
    char small[4] = {'-', '-', '-', '-'};
    ticket.SetLabel("AB");
    ASSERT_TRUE(ticket.GetLabel(small, 3));
    EXPECT_EQ(std::string(small, 4), std::string("AB\0-", 4));

    const CFareTicket copy = ticket;
    // Clone returns a raw pointer that the caller owns, hence the unique_ptr. The clone is made
    // from a copy, so the label has to survive both ways of copying.
    std::unique_ptr<IFareTicket> clone(copy.Clone());
    ASSERT_TRUE(clone->GetLabel(label, sizeof label));
    EXPECT_STREQ(label, "AB");
}

class IssueRecordTest : public ::testing::Test {
protected:
    SaleMode mode;
    FakeCounters counters;
};

TEST_F(IssueRecordTest, ConsecutiveIssuesDrawConsecutiveSequenceNumbers) {
    mode.stationId = 12;
    mode.machineId = 0x123456;
    mode.machineType = 2;
    // The counter holds the last number drawn, not the next one: from 41 the first issue gets 42
    // and the second 43.
    counters.values[37] = 41;
    CFareTicket ticket(1, 17);
    ASSERT_TRUE(ticket.FillIssueRecord(&counters));
    EXPECT_EQ(ticket.GetIssueRecord().value[5], 42u);
    EXPECT_EQ(ticket.GetIssueRecord().value[0], 12u);
    EXPECT_EQ(ticket.GetIssueRecord().value[1], 3u);
    // Just the low sixteen bits of the machine id are kept: 0x123456 becomes 0x3456.
    EXPECT_EQ(ticket.GetIssueRecord().value[2], 0x3456u);
    EXPECT_GE(ticket.GetIssueRecord().value[3], 1u);
    EXPECT_LE(ticket.GetIssueRecord().value[3], 366u);
    ASSERT_TRUE(ticket.FillIssueRecord(&counters));
    EXPECT_EQ(ticket.GetIssueRecord().value[5], 43u);
    // Each issue saves the counters once. A number drawn but not saved could be drawn again after
    // a restart.
    EXPECT_EQ(counters.saves, 2);
}

TEST_F(IssueRecordTest, TheEquipmentKindComesFromTheModeManagerNotTheMachineType) {
    struct Row {
        int machineType;
        std::int32_t equipmentKind;
        std::uint32_t expected;
    };
    // Kind 2 gives 3, kinds 1 and 0 give 1. The first two rows change the machine type and keep
    // the result; the first and third share machine type 2 and differ by kind alone.
    for (const Row row : {Row{2, 2, 3u}, Row{0, 2, 3u}, Row{2, 1, 1u}, Row{1, 0, 1u}}) {
        SCOPED_TRACE(testing::Message() << row.machineType << " " << row.equipmentKind);
        mode.machineType = row.machineType;
        mode.equipmentKind = row.equipmentKind;
        CFareTicket ticket(1, 17);
        ASSERT_TRUE(ticket.FillIssueRecord(&counters));
        EXPECT_EQ(ticket.GetIssueRecord().value[1], row.expected);
    }
}

TEST_F(IssueRecordTest, WithoutTheCountersNothingChanges) {
    CFareTicket ticket(1, 17);
    // Without counters no sequence number can be drawn, so the call fails as a whole: even the
    // first value, which does not come from a counter, stays 0.
    EXPECT_FALSE(ticket.FillIssueRecord(nullptr));
    EXPECT_EQ(ticket.GetIssueRecord().value[0], 0u);
}

// Base record that the tests copy and alter. Its productType of 310 makes it a passenger card;
// with 430 the same record is treated as an agent card.
CardInformationRecord PassengerCard() {
    CardInformationRecord record{};
    record.serialNumberLsb = 0x11223344;
    record.serialNumberMsb = 0x55;
    record.cardType = 0;
    record.issuingDate = 1000;
    record.issuingStatus = 3;
    record.expiryDate = 2000;
    record.agentNumber = 77;
    record.testFlag = 1;
    record.blockedFlag = 2;
    record.fareValue = 350;
    record.productType = 310;
    record.operatorCode = 9;
    record.sequenceNumber = 4321;
    record.stationZone = 14;
    record.transactionDate = 3000;
    const std::uint32_t equipment = 0xABCDEF12;
    // The number is copied into the byte array as it lies in memory. On a little-endian machine
    // its first byte is 0x12, the value expected later for CardIssuingEqpType.
    std::memcpy(record.equipmentNumber, &equipment, sizeof equipment);
    return record;
}

TEST(FareTicketSlotTest, ResetGivesTheTicketTheSlotCodeAndNoTicket) {
    // The second argument is the slot code, which becomes the id of the ticket the slot creates:
    // 62 here, in place of the default 999.
    FareTicketSlot slot(FRONT_READER_COMP, 62);
    EXPECT_EQ(slot.GetTicket(), nullptr);
    // A null record is ignored and creates no ticket, so GetTicket can return null after a fill
    // and callers have to check it.
    slot.FillFromCardInformation(nullptr);
    EXPECT_EQ(slot.GetTicket(), nullptr);
    const CardInformationRecord card = PassengerCard();
    slot.FillFromCardInformation(&card);
    ASSERT_NE(slot.GetTicket(), nullptr);
    EXPECT_EQ(slot.GetTicket()->GetTicketId(), 62);
    EXPECT_EQ(slot.GetTicket()->GetMediaKind(), 4);
    EXPECT_EQ(slot.GetTicket()->GetDeviceComponent(), 15);
}

TEST(FareTicketSlotTest, PassengerCardFillsBlockAndTicket) {
    FareTicketSlot slot(FRONT_READER_COMP, 62);
    const CardInformationRecord card = PassengerCard();
    slot.FillFromCardInformation(&card);
    const FareCardInformation& info = *slot.GetCardInformation();
    EXPECT_EQ(info.CardSerialNumberLSB, 0x11223344u);
    EXPECT_EQ(info.CardServiceProviderId, 9);
    EXPECT_EQ(info.CardIssuingEqpType, 0x12);
    EXPECT_EQ(info.CardProductionDate, 1000u);
    EXPECT_EQ(info.IsAgentCard, 0);
    EXPECT_EQ(info.TestFlag, 1);
    // The record carries 2, but the block stores 1: the flag is reduced to yes or no instead of
    // being copied.
    EXPECT_EQ(info.BlockingFlag, 1);
    const IFareTicket* ticket = slot.GetTicket();
    ASSERT_NE(ticket, nullptr);
    std::uint32_t lsb = 0, msb = 0;
    ticket->GetSerialNumber(lsb, msb);
    EXPECT_EQ(lsb, 0x11223344u);
    EXPECT_EQ(msb, 0x55u);
    // The record's single fareValue of 350 supplies the fare price, the final price and the fare
    // value of the ticket.
    EXPECT_EQ(ticket->GetFarePrice(), 350);
    EXPECT_EQ(ticket->GetFinalPrice(), 350);
    EXPECT_EQ(ticket->GetFareValue(), 350);
    EXPECT_EQ(ticket->GetProductCode(), 310u);
    EXPECT_EQ(ticket->GetSequenceNumber(), 4321u);
    EXPECT_EQ(ticket->GetExStation(), 14);
    EXPECT_TRUE(ticket->GetBlockedFlag());
    EXPECT_TRUE(ticket->GetTestFlag());
    // These getters are reached through CFareTicket, not IFareTicket. The static_cast is unchecked
    // and holds because the slot's ticket is a CFareTicket.
    EXPECT_EQ(static_cast<const CFareTicket*>(ticket)->GetEquipmentId(), 0xABCDEF12u);
    EXPECT_EQ(static_cast<const CFareTicket*>(ticket)->GetContractDate(), 3000u);

    // Copying a slot must bring its ticket along, not just the card block.
    const FareTicketSlot copy = slot;
    ASSERT_NE(copy.GetTicket(), nullptr);
    EXPECT_EQ(copy.GetTicket()->GetSequenceNumber(), 4321u);
}

TEST(FareTicketSlotTest, AgentCardFillsOnlyTheBlock) {
    FareTicketSlot slot(FRONT_READER_COMP, 62);
    CardInformationRecord card = PassengerCard();
    // This product type alone switches the record to the agent branch: the block is filled,
    // including agent number 77 from the base record, and no ticket is created.
    card.productType = 430;
    card.agentType = 2;
    card.pinCode = 1234;
    slot.FillFromCardInformation(&card);
    EXPECT_EQ(slot.GetTicket(), nullptr);
    EXPECT_EQ(slot.GetCardInformation()->IsAgentCard, 1);
    EXPECT_EQ(slot.GetCardInformation()->CardCodedAgentId, 77);
    EXPECT_EQ(slot.GetCardInformation()->CardCodedAgentType, 2);
    EXPECT_EQ(slot.GetCardInformation()->CardCodedPINCode, 1234);
}

TEST(FareTicketSlotTest, ShortOrAbsentRecordChangesNothing) {
    FareTicketSlot slot(FRONT_READER_COMP, 62);
    const CardInformationRecord card = PassengerCard();
    slot.FillFromCardInformation(&card);
    std::vector<std::uint8_t> bytes(sizeof card);
    std::memcpy(bytes.data(), &card, sizeof card);
    // On a little-endian machine the first byte is the low byte of the serial number, so an
    // accepted record would show as 0x11223399 in place of 0x11223344.
    bytes[0] = 0x99;
    // One missing byte is enough to refuse the whole record, and an empty span is refused too; the
    // slot keeps the card from the first fill.
    slot.FillFromCardInformation(std::span<const std::uint8_t>(bytes.data(), sizeof card - 1));
    slot.FillFromCardInformation(std::span<const std::uint8_t>());
    EXPECT_EQ(slot.GetCardInformation()->CardSerialNumberLSB, 0x11223344u);

    CKIVEvent answer(TPG_COMP, RETURN_EVENT);
    // The data is four bytes short, so the read yields an empty optional instead of a partly
    // filled record. The contract tag, under which nothing was added, gives the same result.
    ASSERT_EQ(answer.AddData(kTpCardAnswerTag, bytes.data(), sizeof card - 4), 0);
    const auto read = ReadTpRecord<CardInformationRecord>(answer, kTpCardAnswerTag);
    EXPECT_FALSE(read.has_value());
    EXPECT_FALSE(ReadTpRecord<CardInformationRecord>(answer, kTpContractAnswerTag).has_value());

    // The same bytes at full length are accepted, which shows that the refusals above came from
    // the length and not from the content.
    slot.FillFromCardInformation(std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(slot.GetCardInformation()->CardSerialNumberLSB, 0x11223399u);
}

CFareTicket Model(std::uint32_t product, std::uint16_t entry, std::uint16_t exit, std::int32_t price) {
    CFareTicket model(kMediaKindSaleToken, CST_DISPENSER_COMP);
    model.SetProductCode(product);
    model.SetEntryStation(entry);
    model.SetExitStation(exit);
    // The first argument is the fare price and the third the final price; a model gets the same
    // amount for both, and tests that must tell them apart call SetPrices again.
    model.SetPrices(price, 0, price, 0, 0);
    return model;
}

TEST(FareProductTest, QuantityGivesUnitsFromItsLowSixteenBits) {
    struct Case {
        std::uint32_t product;
        std::uint32_t quantity;
        std::uint32_t tickets;
        std::uint32_t journeys;
    };
    // 65538 is 65536 + 2, so its low sixteen bits give 2. A quantity of 0 counts as 1. Product 2
    // is a return product with two tickets to a journey, so 3 gives 6 tickets and 3 journeys.
    for (const Case c : {Case{310, 0, 1, 1}, Case{310, 1, 1, 1}, Case{310, 65538, 2, 2}, Case{310, 5, 5, 5},
                         Case{2, 0, 2, 1}, Case{2, 1, 2, 1}, Case{2, 3, 6, 3}}) {
        const CFareProduct product(Model(c.product, 1, 2, 10), c.quantity);
        EXPECT_EQ(product.GetTicketCount(), c.tickets) << c.product << " x " << c.quantity;
        EXPECT_EQ(product.GetJourneyCount(), c.journeys) << c.product << " x " << c.quantity;
        EXPECT_EQ(product.IsReturnProduct(), c.product == 2);
        // Both legs of a return carry the model's price: three return journeys are six tickets at
        // 10, so 60.
        EXPECT_EQ(product.GetTotalPrice(), static_cast<std::int32_t>(c.tickets) * 10);
    }
}

TEST(FareProductTest, ReturnProductAlternatesOutboundAndReturnLegs) {
    // Three journeys make six tickets in pairs. Even indexes are the outbound leg, product 2 from
    // 5 to 9; odd indexes are the way back, product 3 with the stations swapped.
    CFareProduct product(Model(2, 5, 9, 30), 3);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const IFareTicket* ticket = product.GetTicket(i);
        ASSERT_NE(ticket, nullptr);
        const bool back = i % 2 == 1;
        EXPECT_EQ(ticket->GetProductCode(), back ? 3u : 2u) << i;
        EXPECT_EQ(ticket->GetEntryStation(), back ? 9 : 5) << i;
        EXPECT_EQ(ticket->GetExitStation(), back ? 5 : 9) << i;
    }
    // Index 6 is one past the last ticket and gives null, so a loop may also run until null.
    EXPECT_EQ(product.GetTicket(6), nullptr);
}

TEST(FareProductTest, IdentifiersAreTakenBesideTheReservedOnesAndGivenBack) {
    // The set holds the numbers already in use. Assignment takes the lowest free ones, so 61 to 63
    // are stepped over simply by being in it.
    TicketIdSet ids{62, 63, 61};
    CFareProduct single(Model(310, 1, 1, 10), 2);
    CFareProduct returns(Model(2, 1, 4, 10), 2);
    CFareProduct empty;
    // The order of these calls decides the numbers. The single product takes 0 for both its
    // tickets; the return product takes 1 for the outbound legs and 2 for the return legs; the
    // empty product takes none.
    single.AssignTicketIds(ids);
    returns.AssignTicketIds(ids);
    empty.AssignTicketIds(ids);
    EXPECT_EQ(ids, (TicketIdSet{0, 1, 2, 61, 62, 63}));
    EXPECT_EQ(single.GetTicket(0)->GetTicketId(), 0);
    EXPECT_EQ(single.GetTicket(1)->GetTicketId(), 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(returns.GetTicket(i)->GetTicketId(), i % 2 == 0 ? 1 : 2) << i;

    // Each product takes out its own numbers and leaves the reserved ones in place. Its tickets
    // fall back to 999.
    single.ReleaseTicketIds(ids);
    returns.ReleaseTicketIds(ids);
    EXPECT_EQ(ids, (TicketIdSet{61, 62, 63}));
    EXPECT_EQ(single.GetTicket(0)->GetTicketId(), 999);
    EXPECT_EQ(returns.GetTicket(3)->GetTicketId(), 999);
}

TEST(FareProductTest, EmptyProductAndTheUnissuedWalk) {
    CFareProduct empty;
    EXPECT_EQ(empty.GetCurrentTicket(), nullptr);
    EXPECT_EQ(empty.GetTotalPrice(), 0);
    EXPECT_FALSE(empty.LocateFirstUnissued());
    EXPECT_FALSE(empty.SetCurrentIssued(true));
    std::uint32_t sequence = 7;
    // The sequence is passed by reference, so a refused fill must leave it at 7; otherwise a
    // number would be used up without a ticket.
    EXPECT_FALSE(empty.FillCurrentIssueRecord(sequence, nullptr));
    EXPECT_EQ(sequence, 7u);

    CFareProduct product(Model(310, 1, 1, 10), 3);
    // LocateFirstUnissued moves the current index, and SetCurrentIssued acts on that index.
    // Marking a ticket is what lets the next search advance from 0 to 1 to 2.
    for (std::uint32_t expected = 0; expected < 3; ++expected) {
        ASSERT_TRUE(product.LocateFirstUnissued());
        EXPECT_EQ(product.GetCurrentIndex(), expected);
        ASSERT_TRUE(product.SetCurrentIssued(true));
    }
    // When no unissued ticket is left the search fails and the index stays on the last ticket, so
    // the return value has to be checked before the current ticket is used.
    EXPECT_FALSE(product.LocateFirstUnissued());
    EXPECT_EQ(product.GetCurrentIndex(), 2u);
}

class FareProductRequestTest : public ::testing::Test {
protected:
    SaleMode mode;
};

TEST_F(FareProductRequestTest, CreateCardInputTakesTheListPriceOnlyForTokensOfMachineType1) {
    CFareTicket model = Model(310, 1, 1, 0);
    // The fare price of 300 and the final price of 250 are kept apart so that salePrice shows
    // which of them it was taken from.
    model.SetPrices(300, 0, 250, 0, 0);
    model.SetReplacementValue(4);
    CFareProduct product(model, 1);
    mode.testMode = true;
    struct Case {
        int machineType;
        std::int32_t kind;
        std::int32_t amount;
    };
    // Machine type 1 with kind 31 takes the 300; changing either the kind or the machine type
    // gives 250. finalPrice is 250 in all three rows.
    for (const Case c : {Case{1, 31, 300}, Case{1, 28, 250}, Case{2, 31, 250}}) {
        mode.machineType = c.machineType;
        CreateCardRequest input{};
        ASSERT_TRUE(product.BuildTpInput(&input, c.kind));
        EXPECT_EQ(input.fareProduct, 310);
        EXPECT_EQ(input.salePrice, c.amount) << c.machineType << "/" << c.kind;
        EXPECT_EQ(input.finalPrice, 250);
        EXPECT_EQ(input.testCard, 1);
        EXPECT_EQ(input.rejectCode, 4);
    }
    EXPECT_FALSE(product.BuildTpInput(static_cast<CreateCardRequest*>(nullptr), 31));
    // A contract flag of 1 refuses the create request, and the request's finalPrice is still 0
    // afterwards.
    product.GetCurrentTicket()->SetCardContractFlag(1);
    CreateCardRequest refused{};
    EXPECT_FALSE(product.BuildTpInput(&refused, 31));
    EXPECT_EQ(refused.finalPrice, 0);

    CardRequest contract{};
    // The contract flag is still set here, yet this kind of request is built. The caller chooses
    // the reader beforehand, and the call must not overwrite it.
    contract.reader = 17;
    ASSERT_TRUE(product.BuildTpInput(&contract));
    EXPECT_EQ(contract.reader, 17);
    EXPECT_EQ(contract.requestNumber, 0);
}

ContractRecord ContractAnswer() {
    ContractRecord record{};
    record.card = PassengerCard();
    // 500 and 420 differ from each other and from the 100 and 90 of the model used below, so each
    // resulting price shows where it came from.
    record.card.fareValue = 500;
    record.card.finalPrice = 420;
    record.card.productType = 311;
    record.card.duration = 8;
    record.card.finalPrice16 = 0x1234;
    record.card.usedJourneys = 6;
    const std::uint16_t words[3] = {0x0101, 0x0202, 0x0303};
    // Three sixteen-bit words are laid over the bytes of firstUseDate; the ticket gives the first
    // and third back as GetCardWord1 and GetCardWord3.
    std::memcpy(record.card.firstUseDate, words, sizeof words);
    record.card.entryStation = 21;
    record.card.exitStation = 22;
    return record;
}

TEST_F(FareProductRequestTest, ContractResultPricesFollowMachineTypeAndKind) {
    struct Case {
        int machineType;
        std::int32_t kind;
        std::int32_t fare;
        std::int32_t final;
    };
    // Machine type 1 with kind 31 takes both prices from the answer, 500 and 420. Type 2 with kind
    // 31 uses 500 for both. The last two rows keep the model's 100 and 90.
    for (const Case c : {Case{1, 31, 500, 420}, Case{2, 31, 500, 500}, Case{2, 28, 100, 90}, Case{3, 31, 100, 90}}) {
        mode.machineType = c.machineType;
        CFareTicket model = Model(310, 1, 1, 0);
        model.SetPrices(100, 0, 90, 0, 0);
        CFareProduct product(model, 1);
        const ContractRecord answer = ContractAnswer();
        ASSERT_TRUE(product.ApplyContractResult(&answer, c.kind));
        const auto* ticket = static_cast<const CFareTicket*>(product.GetCurrentTicket());
        EXPECT_EQ(ticket->GetFarePrice(), c.fare) << c.machineType << "/" << c.kind;
        EXPECT_EQ(ticket->GetFinalPrice(), c.final) << c.machineType << "/" << c.kind;
        // From here on the values come from the answer in each row, even where the prices stay
        // with the model: the product code changes from 310 to 311.
        EXPECT_EQ(ticket->GetProductCode(), 311u);
        EXPECT_EQ(ticket->GetSequenceNumber(), 4321u);
        EXPECT_EQ(ticket->GetExpiryDate(), 2000u);
        EXPECT_EQ(ticket->GetTransactionDate(), 3000u);
        EXPECT_EQ(ticket->GetValidityValue(), 8u);
        EXPECT_EQ(ticket->GetCardWord4(), 0x1234);
        EXPECT_EQ(ticket->GetCardValueB(), 6u);
        EXPECT_EQ(ticket->GetCardWord1(), 0x0101);
        EXPECT_EQ(ticket->GetCardWord3(), 0x0303);
        EXPECT_EQ(ticket->GetCardByte1(), 21);
        EXPECT_EQ(ticket->GetCardByte2(), 22);
        EXPECT_EQ(ticket->GetEquipmentId(), 0xABCDEF12u);
    }
    CFareProduct product(Model(310, 1, 1, 10), 1);
    // A null answer is refused and the ticket keeps its price of 10; a null card is refused by
    // ApplyCardSerialNumber in the same way.
    EXPECT_FALSE(product.ApplyContractResult(nullptr, 31));
    EXPECT_EQ(product.GetCurrentTicket()->GetFinalPrice(), 10);
    EXPECT_FALSE(product.ApplyCardSerialNumber(nullptr));
}

}  // namespace
