// The translation of the cash library's automatic events and completions.
#include <cstring>

#include "Data/CBNAHistoryProcessing.h"
#include "KivCore/RororoduzEvents.h"
#include "Services/framework/ServitudeEvents.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "sim/drivers/client/SimControlClient.h"
#include "sim/drivers/core/SimHex.h"
#include "tests/CashService/RororoduzTestSupport.h"
#include "tests/support/CashPayloadBytes.h"

using namespace cashtest;

namespace {

// Copies the record as it lies in memory, so the bytes have the machine's own order. It suits
// plain types without pointers; the door events use it for a 32-bit index.
template <class Record>
std::vector<std::uint8_t> Bytes(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// The data of a box movement (2001, 2002): the report of the box at that list index and its content pairs.
std::vector<std::uint8_t> Movement(std::uint32_t serialNumber, std::uint32_t boxIndex,
                                   const std::vector<cash::RororoduzBoxContent>& content) {
    // The index counts from the acceptor at 0, so box positions start at 1. The casts follow
    // whatever width the report's fields have.
    cash::RororoduzBoxReport report;
    report.serialNumber = static_cast<decltype(report.serialNumber)>(serialNumber);
    report.boxIndex = static_cast<decltype(report.boxIndex)>(boxIndex);
    cash::CPayloadBuilder builder(report);
    // The list is attached at the offset of the content field, because the pairs lie outside the
    // fixed part of the report.
    builder.SetList(offsetof(cash::RororoduzBoxReport, content), content);
    return builder.Bytes();
}

// Turns a recorded posting back into an event, so that its data can be read tag by tag with the
// same getters a receiver would use.
CKIVEvent Rebuild(const SPosted& posted) {
    CKIVEvent event(posted.source, posted.type);
    event.Assign({posted.source, posted.type, posted.userType, posted.status}, posted.data);
    return event;
}

// Sends library events to a running service by two routes: through the control socket, to see what
// is posted, and by direct call, to see the answer code. Postings arrive through a queue, so tests
// wait with After when they expect something and with Settle when nothing may come.
class CashEvents : public CashServiceTest {
protected:
    // These face values explain the amounts below: coin type 1 is worth 50, coin type 2 is worth
    // 100 and note type 3 is worth 1000.
    CashEvents() : CashServiceTest("[Rororoduz]\nCnf_Coin_Val1=50\nCnf_Coin_Val2=100\nCnf_Bill_Val3=1000\n") {}

    // An automatic event or a completion raised by the library on its own event thread, through its
    // control socket; returns once the service had it.
    void Auto(std::uint32_t command, std::uint32_t event, const std::vector<std::uint8_t>& data) {
        Raise("auto", command, event, data, "Rororoduz");
    }
    void Return(std::uint32_t command, std::uint32_t event, const std::vector<std::uint8_t>& data = {},
                const std::string& component = "Rororoduz") {
        Raise("return", command, event, data, component);
    }
    void Raise(const char* kind, std::uint32_t command, std::uint32_t event, const std::vector<std::uint8_t>& data,
               const std::string& component) {
        // Builds one text line. Return(1305, 2) becomes "event return 1305 2 comp Rororoduz"; the
        // data part is left out when there are no bytes.
        std::string line = std::string("event ") + kind + " " + std::to_string(command) + " " + std::to_string(event);
        if (!data.empty()) line += " data " + simhex::Text(data.data(), data.size());
        // A failed assertion leaves this helper but not the test that called it, so later
        // expectations may fail as a consequence.
        ASSERT_EQ(m_socket.Send(line + " comp " + component), "OK") << line;
    }
    // The slots' own answer, called in-process: 0, or 2 for an unrecognised event.
    int AutoResult(std::uint32_t command, std::uint32_t event, const std::vector<std::uint8_t>& data) {
        // Empty data is handed over as a null pointer with length 0, which the service must
        // accept.
        return m_service->IntaOnAutoEvent("PERIPHERAL", "Rororoduz", "", command, 0, 0, event,
                                          data.empty() ? nullptr : data.data(),
                                          static_cast<std::uint32_t>(data.size()));
    }
    int ReturnResult(std::uint32_t command, std::uint32_t event) {
        return m_service->IntaOnReturnEvent("PERIPHERAL", "Rororoduz", "", command, 0, 0, event, nullptr, 0);
    }
    // The events of that source and type posted after `before` of them.
    std::vector<SPosted> After(EComponentId source, EEventType type, std::size_t before) {
        // Waits for one new event, not for all of them; a test expecting several calls Settle
        // first. The result of the wait is not looked at: on a timeout the returned list is empty
        // and the caller's size check fails.
        testsupport::WaitFor([&] { return m_events.Of(source, type).size() > before; });
        auto all = m_events.Of(source, type);
        // The smaller of the two numbers keeps the start of the range inside the list when fewer
        // events than `before` are recorded.
        return std::vector<SPosted>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }
    // A started service whose start events were all delivered.
    CRororoduz& Ready() {
        CRororoduz& service = Started();
        // Without this, late events of the start could slip into the counts a test takes next.
        Settle();
        return service;
    }
    std::size_t Count(EComponentId source, EEventType type) { return m_events.Of(source, type).size(); }
    // Returns once every event posted so far was delivered: a marker goes through the queue after them.
    void Settle() {
        // The wait goes by the number of stop events, so it holds as long as no other stop event
        // is on its way: that one would end the wait in the marker's place.
        const std::size_t markers = Count(RORORODUZ_COMP, STOP_EVENT);
        CKIVEvent marker(RORORODUZ_COMP, STOP_EVENT);
        // A user type of its own tells the marker apart from a real stop event in the record.
        marker.SetUserType(999);
        CDispatcher::GetInstance().OnEvent(marker);
        ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, STOP_EVENT, markers + 1));
    }
    SimControlClient m_socket{"Rororoduz", ESimLibrary::Cash};
};

// One library event and what must come of it. With result 0 an event with this user type and
// status is posted; with result 2 nothing is posted and the last two fields are not looked at.
struct AutoRow {
    std::uint32_t command, event;
    std::vector<std::uint8_t> data;
    int result;
    std::int16_t userType, status;
};

}  // namespace

TEST_F(CashEvents, AutomaticEventRowsTheirUserTypesAndTheUnrecognisedPairs) {
    Ready();
    const std::vector<std::uint8_t> four(4, 7);
    // Command and event decide together: 1612 is accepted under 1302 and refused under 1304. The
    // data counts as well: 1305/1607 passes with four bytes and is refused without them.
    const std::vector<AutoRow> rows = {
        {1302, 1601, {}, 0, RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT, 0},
        {1302, 1603, {}, 0, RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT, 0},
        {1304, 1606, {}, 0, RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT, 0},
        {1302, 1612, {}, 0, RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS, 0},
        {1304, 1612, {}, 2, 0, 0},
        {1305, 1607, four, 0, RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT, 0},
        {1305, 1607, {}, 2, 0, 0},  // the encashed amount is missing
        {1302, 1602, {1, 2}, 2, 0, 0},
        {1314, 5, {}, 0, RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END, 0},
        {1315, 2, {}, 0, RORORODUZ_EVT_USERTYPE_CHS_REINIT, 0},
        {1316, 1, {}, 0, RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR, 1},
        {1335, 4001, four, 0, RORORODUZ_EVT_USERTYPE_MAINTENANCE_ESCROW, 1},
        {1348, 4501, {1, 2, 3}, 2, 0, 0},
        {1351, 2006, {}, 2, 0, 0},  // the firmware report is missing
        {1901, 3501, std::vector<std::uint8_t>(72), 0, RORORODUZ_EVT_USERTYPE_ERROR_CODE, 1},
        {805, 2004, {}, 2, 0, 0},
        {812, 2005, {}, 0, RORORODUZ_EVT_USERTYPE_F56_HOPPER_REMOVE, 1},
        {10035, 1808, {}, 0, RORORODUZ_EVT_USERTYPE_PASSENGER_DETECTION, 0},
        {1302, 2001, {}, 2, 0, 0},  // a command with rows of its own takes no box row
        {4242, 1, {}, 2, 0, 0},
    };
    for (const AutoRow& row : rows) {
        const std::size_t before = Count(RORORODUZ_COMP, AUTO_EVENT);
        Auto(row.command, row.event, row.data);
        // A row that posts nothing gives no event to wait for, so the marker is what proves that
        // the queue is empty before the count is compared.
        Settle();
        const auto posted = m_events.Of(RORORODUZ_COMP, AUTO_EVENT);
        if (row.result != 0) {
            EXPECT_EQ(posted.size(), before) << row.command << "/" << row.event << " posted nothing";
            continue;
        }
        ASSERT_EQ(posted.size(), before + 1) << row.command << "/" << row.event;
        EXPECT_EQ(posted.back().userType, row.userType) << row.command << "/" << row.event;
        EXPECT_EQ(posted.back().status, row.status) << row.command << "/" << row.event;
    }
    // The same rows again by direct call, because the socket answers OK and does not show the
    // service's own code. This comes last so that it cannot disturb the counts taken above.
    for (const AutoRow& row : rows)
        EXPECT_EQ(AutoResult(row.command, row.event, row.data), row.result) << row.command << "/" << row.event;
}

TEST_F(CashEvents, PaymentReportsCarryTheirFiguresAndAtMostAHundredEntries) {
    Ready();
    cash::RororoduzPaymentReport report;
    report.price = 300;
    report.inserted = 350;
    report.changePossible = 1;
    std::vector<cash::RororoduzMoneyEntry> entries(101);
    // Each entry's count is its place plus one. The hundredth entry therefore carries 100, and the
    // 101st would carry 101.
    for (std::uint32_t i = 0; i < entries.size(); ++i) entries[i] = {i + 1, cash::MONEY_KIND_COIN, {}, 50};
    cash::CPayloadBuilder builder(report);
    builder.SetList(offsetof(cash::RororoduzPaymentReport, money), entries);
    Auto(1302, 1605, builder.Bytes());
    // Without a report the end of the payment is posted all the same, without tags.
    Auto(1302, 1605, {});
    // Both reports must have been delivered before they are fetched, since After would return as
    // soon as the first one is there.
    Settle();
    const auto posted = After(RORORODUZ_COMP, AUTO_EVENT, 0);
    ASSERT_EQ(posted.size(), 2u);
    const CKIVEvent event = Rebuild(posted[0]);
    std::uint32_t price = 0, inserted = 0;
    std::uint8_t change = 0;
    RororoduzEventMoneyList list;
    EXPECT_EQ(event.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, price), 0);
    EXPECT_EQ(event.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted), 0);
    EXPECT_EQ(event.GetByte(RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE, change), 0);
    EXPECT_EQ(event.GetData(RORORODUZ_EVT_TAG_PAYMENT_ITEMS, &list, sizeof(list)), 0);
    EXPECT_EQ(price, 300u);
    EXPECT_EQ(inserted, 350u);
    EXPECT_EQ(change, 1);
    // Index 99 still holds its own entry, so the limit cuts off what comes after the hundredth and
    // does not drop the full list.
    EXPECT_EQ(list.entries[99].count, 100u);
    EXPECT_EQ(posted[1].userType, RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    EXPECT_TRUE(posted[1].data.empty());
}

// The blocks the cash library builds for an overpaying note, an exact payment
// and a payback, byte for byte as its own tests check them.
TEST_F(CashEvents, TheLibrarysPaymentBlocksAreReadFieldByField) {
    Ready();
    const std::size_t before = Count(RORORODUZ_COMP, AUTO_EVENT);
    Auto(1302, 1602, cashbytes::OverpaidNote());
    Auto(1302, 1605, cashbytes::EndPaidExactly());
    Auto(1306, 1608, cashbytes::PaybackCoinsThenNotes());
    Settle();
    const auto posted = After(RORORODUZ_COMP, AUTO_EVENT, before);
    ASSERT_EQ(posted.size(), 3u);

    // The remaining amount is read as a signed number because an overpayment makes it negative: a
    // note of 150 against 100 still owed leaves -50.
    const CKIVEvent note = Rebuild(posted[0]);
    std::int32_t remaining = 0, kind = 0;
    std::uint32_t value = 0;
    std::uint8_t accepted = 0;
    EXPECT_EQ(note.GetLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, remaining), 0);
    EXPECT_EQ(note.GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, kind), 0);
    EXPECT_EQ(note.GetULong(RORORODUZ_EVT_TAG_MONEY_VALUE, value), 0);
    EXPECT_EQ(note.GetByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted), 0);
    EXPECT_EQ(remaining, -50);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(value, 150u);
    EXPECT_EQ(accepted, 1);

    // The items add up to the inserted amount: two coins of 10 and a note of 50 make 70. Kind 1 is
    // a coin and kind 2 a banknote.
    const CKIVEvent end = Rebuild(posted[1]);
    std::uint32_t price = 0, inserted = 0;
    std::uint8_t change = 0;
    RororoduzEventMoneyList items;
    EXPECT_EQ(end.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, price), 0);
    EXPECT_EQ(end.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted), 0);
    EXPECT_EQ(end.GetByte(RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE, change), 0);
    EXPECT_EQ(end.GetData(RORORODUZ_EVT_TAG_PAYMENT_ITEMS, &items, sizeof(items)), 0);
    EXPECT_EQ(price, 70u);
    EXPECT_EQ(inserted, 70u);
    EXPECT_EQ(change, 1);
    EXPECT_EQ(items.entries[0].count, 2u);
    EXPECT_EQ(items.entries[0].kind, 1u);
    EXPECT_EQ(items.entries[0].value, 10u);
    EXPECT_EQ(items.entries[1].kind, 2u);
    EXPECT_EQ(items.entries[1].value, 50u);
    // Unused places of the fixed list are zero, so a count of 0 marks its end.
    EXPECT_EQ(items.entries[2].count, 0u);

    const CKIVEvent payback = Rebuild(posted[2]);
    std::uint32_t done = 0;
    EXPECT_EQ(payback.GetULong(RORORODUZ_EVT_TAG_PAYBACK_DONE, done), 0);
    // The variable still holds the 2 of the note above, so the 1 expected below has to come from
    // this event.
    EXPECT_EQ(payback.GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, kind), 0);
    EXPECT_EQ(payback.GetData(RORORODUZ_EVT_TAG_PAYBACK_ITEMS, &items, sizeof(items)), 0);
    EXPECT_EQ(done, 175u);
    EXPECT_EQ(kind, 1);  // coins among the money
    EXPECT_EQ(items.entries[0].value, 5u);
    // The entries keep the order of the library's block: the coin of 5 is first and the note of
    // 100 is fourth.
    EXPECT_EQ(items.entries[3].value, 100u);
    EXPECT_EQ(items.entries[3].kind, 2u);
}

TEST_F(CashEvents, ACancelledPaymentWithoutEntriesCountsAsBanknotes) {
    Ready();
    cash::CPayloadBuilder builder(cash::RororoduzPaybackReport{200, 0, {}});
    // The list is set although it is empty, so the service gets a well-formed report with zero
    // entries and not one that lacks its list.
    builder.SetList(offsetof(cash::RororoduzPaybackReport, money), std::vector<cash::RororoduzMoneyEntry>{});
    Auto(1306, 1608, builder.Bytes());
    const auto posted = After(RORORODUZ_COMP, AUTO_EVENT, 0);
    ASSERT_EQ(posted.size(), 1u);
    std::int32_t kind = 0;
    std::uint32_t asked = 0;
    EXPECT_EQ(Rebuild(posted[0]).GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, kind), 0);
    EXPECT_EQ(Rebuild(posted[0]).GetULong(RORORODUZ_EVT_TAG_PAYBACK_ASKED, asked), 0);
    // The kind is 1 when there are coins among the money and 2 otherwise, and an empty list falls
    // under the second case.
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(asked, 200u);
}

TEST_F(CashEvents, DoorSensorsPostServitudeEventsOnlyWhenTheStateChanges) {
    Ready();
    // The start has already posted door states under the servitude's id, so counting begins from
    // here.
    const std::size_t before = Count(SERVITUDE_COMP, AUTO_EVENT);
    const std::int64_t openings = Counter(104);
    const auto door0 = Bytes(std::uint32_t{0});
    Auto(10034, 1801, door0);  // opened
    Auto(10034, 1801, door0);  // opened again: ignored
    Auto(10034, 1803, door0);  // closed
    // The doors are numbered 0 to 11. Index 12 and the event without an index after it must both
    // post nothing.
    Auto(10034, 1803, Bytes(std::uint32_t{12}));
    Auto(10034, 1803, {});
    Settle();
    const auto posted = After(SERVITUDE_COMP, AUTO_EVENT, before);
    ASSERT_EQ(posted.size(), 2u);
    const CKIVEvent opened = Rebuild(posted[0]);
    std::uint8_t doors[12] = {};
    // 99 and -1 are values the event cannot deliver here, so the zeros expected below prove that
    // both tags were read.
    std::uint32_t index = 99;
    std::int32_t kind = -1;
    EXPECT_EQ(opened.GetData(SERVITUDE_EVT_TAG_DOORS_STATUS, doors, sizeof(doors)), 0);
    EXPECT_EQ(opened.GetULong(SERVITUDE_EVT_TAG_DOOR_INDEX, index), 0);
    EXPECT_EQ(opened.GetLong(SERVITUDE_EVT_TAG_DOOR_EVENT, kind), 0);
    EXPECT_EQ(posted[0].userType, SERVITUDE_EVT_DOOR_STATE_CHANGED);
    // Bit 2 of a door's byte is set while the door is open.
    EXPECT_EQ(doors[0] & 2, 2);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(kind, 0);
    std::int32_t closedKind = -1;
    EXPECT_EQ(Rebuild(posted[1]).GetLong(SERVITUDE_EVT_TAG_DOOR_EVENT, closedKind), 0);
    EXPECT_EQ(closedKind, 1);
    // Five sensor events raise the counter by one: the repeated opening and the closing do not
    // count as openings.
    EXPECT_EQ(Counter(104), openings + 1);
    // Door changes go out under the servitude's id alone, so nothing appears under the cash
    // service's own id.
    EXPECT_TRUE(m_events.Of(RORORODUZ_COMP, AUTO_EVENT).empty());
}

TEST_F(CashEvents, AHopperPutBackKeepsItsCountOnceThenTakesTheDefault) {
    Ready();
    // Box 3 is the fourth box of the list: the acceptor comes first.
    const auto movement = Movement(4711, 4, {{2, 300}, {1, 9}});
    RororoduzHopperInfo extracted{};
    extracted.boxId = 3;
    extracted.serialNumber = 4711;
    extracted.itemNumber = 321;
    // Booking the extraction makes the service remember 321 pieces for this box and serial number.
    // Without it there would be no count to give back.
    m_service->UpdateBoxExchangeCounters(extracted, RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
    Auto(1308, 2002, movement);
    Auto(1308, 2002, movement);
    // Asking for events beyond the first makes this wait until both insertions have arrived.
    const auto posted = After(RORORODUZ_COMP, AUTO_EVENT, 1);
    ASSERT_EQ(m_events.Of(RORORODUZ_COMP, AUTO_EVENT).size(), 2u);
    auto recordOf = [](const SPosted& p) {
        RororoduzHopperInfo info{};
        EXPECT_EQ(Rebuild(p).GetData(RORORODUZ_EVT_TAG_HOPPER_INFO, &info, sizeof(info)), 0);
        return info;
    };
    const auto all = m_events.Of(RORORODUZ_COMP, AUTO_EVENT);
    const RororoduzHopperInfo first = recordOf(all[0]);
    const RororoduzHopperInfo second = recordOf(all[1]);
    EXPECT_EQ(all[0].userType, RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION);
    EXPECT_EQ(first.boxId, 3);
    EXPECT_EQ(first.itemType, 2);
    EXPECT_EQ(first.unitValue, 100);
    EXPECT_EQ(first.itemNumber, 321);
    // The amount follows the remembered count: 321 pieces at 100, the value of coin type 2, make
    // 32100.
    EXPECT_EQ(first.reportAmount, 32100);
    EXPECT_EQ(first.contentCount, 2);
    // The remembered count is used up by the first insertion. The same movement sent again gets
    // the default of 1000.
    EXPECT_EQ(second.itemNumber, 1000);
}

TEST_F(CashEvents, ACoinTillExtractionClearsItsCountersAndIsBooked) {
    Ready();
    // Set to something other than 0, so that the zeros checked after the extraction show a real
    // reset.
    for (int index = 734; index <= 738; ++index) m_counters.SetValue64(index, 5, false);
    // Types run from 0 to 15, so the pair with type 16 has no face value and adds nothing to the
    // amount.
    const auto movement = Movement(77, 2, {{1, 4}, {2, 3}, {16, 1}});  // box 1, the coin till
    Auto(1308, 2001, movement);
    const auto posted = After(RORORODUZ_COMP, AUTO_EVENT, 0);
    ASSERT_EQ(posted.size(), 1u);
    RororoduzHopperInfo info{};
    ASSERT_EQ(Rebuild(posted[0]).GetData(RORORODUZ_EVT_TAG_HOPPER_INFO, &info, sizeof(info)), 0);
    EXPECT_EQ(info.boxId, 1);
    EXPECT_EQ(info.reportAmount, 4 * 50 + 3 * 100);
    // The till's counters are cleared by the event itself, before the extraction is booked below.
    for (int index = 734; index <= 738; ++index) EXPECT_EQ(Counter(index), 0) << index;
    const std::int64_t taken = Counter(569);
    m_service->UpdateBoxExchangeCounters(info, RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
    // The event alone does not book the money; this call does. 4 × 50 + 3 × 100 gives the 500 that
    // is added.
    EXPECT_EQ(Counter(569), taken + 500);
    // 567 is the sum of the two counters after it and must keep step with them at each booking.
    EXPECT_EQ(Counter(567), Counter(568) + Counter(569));
    // Pieces are booked per coin type at 637 plus the type: 4 pieces of type 1 at 638 and 3 pieces
    // of type 2 at 639.
    EXPECT_EQ(Counter(637 + 1), 4);
    EXPECT_EQ(Counter(637 + 2), 3);
}

TEST_F(CashEvents, AMovementOfAnUnknownBoxCountsAsTheBanknoteTill) {
    Ready();
    // Index 40 is far beyond the box list. The movement is still reported, as box 0, and keeps the
    // serial number it came with.
    const auto movement = Movement(5, 40, {{3, 2}});
    Auto(1308, 2002, movement);
    const auto posted = After(RORORODUZ_COMP, AUTO_EVENT, 0);
    ASSERT_EQ(posted.size(), 1u);
    RororoduzHopperInfo info{};
    ASSERT_EQ(Rebuild(posted[0]).GetData(RORORODUZ_EVT_TAG_HOPPER_INFO, &info, sizeof(info)), 0);
    EXPECT_EQ(info.boxId, 0);
    EXPECT_EQ(info.itemKind, 2);
    EXPECT_EQ(info.serialNumber, 5u);
}

TEST_F(CashEvents, BanknoteInsertionsReachTheHistory) {
    Ready();
    std::vector<cash::RororoduzBnaHistoryEntry> entries = {{1700000000, 1000, 1}, {1700000005, 500, 2}};
    // This report has no fixed part, just the list, so the list is attached at offset 0.
    cash::CPayloadBuilder builder(cash::SListSlot{});
    builder.SetList(0, entries);
    std::vector<BNAHistoryRecord> before;
    m_histories.BankNotes().GetAll(before);
    // The history can be read straight afterwards, because the call returns once the service has
    // had the event.
    Auto(1302, 1615, builder.Bytes());
    std::vector<BNAHistoryRecord> after;
    m_histories.BankNotes().GetAll(after);
    ASSERT_GE(after.size(), 2u);
    // The newest entry comes first, so the second one sent, with the later time, is at index 0.
    EXPECT_EQ(after[0].m_reportTime, 1700000005);
    EXPECT_EQ(after[0].m_insertedBillStatus, 2);
    EXPECT_EQ(after[1].m_insertedBillValue, 1000);
}

// Unlike an automatic event, an unrecognised completion is posted too: result 2 goes with user
// type 0 and status 0.
struct ReturnRow {
    std::uint32_t command, event;
    int result;
    std::int16_t userType, status;
};

TEST_F(CashEvents, CompletionRowsAndTheUnrecognisedOnesPostedWithUserType0) {
    Ready();
    // Event 1 means success and gives status 1; event 2 gives status 0, as the two 1305 rows show.
    // 0x10001 also counts as success: its lower 16 bits are 1.
    const std::vector<ReturnRow> rows = {
        {801, 1, 0, RORORODUZ_EVT_USERTYPE_HOPPER_DISTRIBUTE, 1},
        {1305, 1, 0, RORORODUZ_EVT_USERTYPE_ENCASH, 1},
        {1305, 2, 0, RORORODUZ_EVT_USERTYPE_ENCASH, 0},
        {1302, 1, 0, RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 1},
        {1344, 1, 0, RORORODUZ_EVT_USERTYPE_SINGLEFUNC, 1},
        {1313, 0x10001, 0, RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT, 1},
        {1312, 1, 0, RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, 1},
        {1316, 1, 0, RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR, 1},
        {1321, 1, 2, 0, 0},
        {1003, 1, 2, 0, 0},
    };
    for (const ReturnRow& row : rows) {
        const std::size_t before = Count(RORORODUZ_COMP, RETURN_EVENT);
        Return(row.command, row.event);
        const auto posted = After(RORORODUZ_COMP, RETURN_EVENT, before);
        ASSERT_EQ(posted.size(), 1u) << row.command;
        EXPECT_EQ(posted[0].userType, row.userType) << row.command;
        EXPECT_EQ(posted[0].status, row.status) << row.command;
    }
    // 1312 and 1316 without their data are posted without their tag.
    const auto posted = m_events.Of(RORORODUZ_COMP, RETURN_EVENT);
    // Counted from the end, 1312 and 1316 are the fourth and third of the rows. Rows added after
    // them shift these positions.
    EXPECT_TRUE(posted[posted.size() - 4].data.empty());
    EXPECT_TRUE(posted[posted.size() - 3].data.empty());
    for (const ReturnRow& row : rows) EXPECT_EQ(ReturnResult(row.command, row.event), row.result) << row.command;
}

TEST_F(CashEvents, LockReportsOfAnotherComponentAreIgnored) {
    Ready();
    const std::size_t starts = Count(RORORODUZ_COMP, START_EVENT);
    const std::size_t returns = Count(RORORODUZ_COMP, RETURN_EVENT);
    Return(10001, 1, {}, "");
    Return(10001, 1, {}, "Servitude");
    // The component name is compared without regard to case, so this report is taken. The two
    // before it were sent first and would show up ahead of it if they had been posted.
    Return(10001, 2, {}, "RORORODUZ");
    const auto started = After(RORORODUZ_COMP, START_EVENT, starts);
    ASSERT_EQ(started.size(), 1u);
    // The two events of a failed lock use opposite values: the start event reports the failure as
    // 1, the return event below as 0.
    EXPECT_EQ(started[0].status, 1);
    const auto locked = After(RORORODUZ_COMP, RETURN_EVENT, returns);
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_EQ(locked[0].userType, RORORODUZ_EVT_USERTYPE_LOCKED);
    EXPECT_EQ(locked[0].status, 0);
    EXPECT_EQ(m_service->GetStartState(), 0);
}

TEST_F(CashEvents, TagReadsAreRoutedByTheirRequester) {
    CRororoduz& service = Ready();
    // Box 4 has no interface: an empty read event at once.
    EXPECT_EQ(service.ReadTag(4, 0), 5);
    const auto empty = After(RORORODUZ_COMP, AUTO_EVENT, 0);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].userType, RORORODUZ_EVT_USERTYPE_READ_TAG);
    EXPECT_EQ(empty[0].status, 0);
    EXPECT_EQ(service.ReadTag(15, 0), 5);

    // The box's own completion carries its tag; a failed read comes without data.
    const std::vector<std::pair<std::int16_t, std::int16_t>> routes = {{0, RORORODUZ_EVT_USERTYPE_READ_TAG},
                                                                       {1, RORORODUZ_EVT_USERTYPE_TD_READ_TAG},
                                                                       {2, RORORODUZ_EVT_USERTYPE_CSC_READ_TAG}};
    // The requester's number decides the user type alone; the library call and the box stay the
    // same for all three.
    for (const auto& [requester, userType] : routes) {
        for (const std::uint32_t completion : {1u, 2u}) {
            m_sim->SetCompletion("ReadTag", completion);
            const std::size_t before = Count(RORORODUZ_COMP, RETURN_EVENT);
            EXPECT_EQ(service.ReadTag(3, requester), 0);
            const auto posted = After(RORORODUZ_COMP, RETURN_EVENT, before);
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].userType, userType);
            EXPECT_EQ(posted[0].status, completion == 1 ? 1 : 0);
            std::uint8_t data[16] = {};
            // Success of the tag lookup shows whether the event carries data at all, which must be
            // so for completion 1 and not for 2.
            const bool tagged = Rebuild(posted[0]).GetData(RORORODUZ_EVT_TAG_TAG_DATA, data, sizeof(data)) == 0;
            EXPECT_EQ(tagged, completion == 1);
            // The stand-in's tag of its fourth box, box 3.
            if (tagged) {
                // The number lies low byte first: 0xEB and 0x03 give 235 + 3 × 256 = 1003. The
                // shift binds tighter than the bitwise or.
                EXPECT_EQ(data[0] | data[1] << 8, 1003);
            }
        }
    }
}

TEST_F(CashEvents, TagWritesOfSixteenBytesAtMost) {
    CRororoduz& service = Ready();
    // One byte more than a tag holds, so the length of 17 can be tried without reading past the
    // data.
    const std::vector<std::uint8_t> data(17, 0xAB);
    EXPECT_EQ(service.WriteTag(3, data.data(), 17), 5);
    EXPECT_EQ(service.WriteTag(3, data.data(), 0), 5);
    EXPECT_EQ(service.WriteTag(3, nullptr, 4), 5);
    EXPECT_EQ(service.WriteTag(4, data.data(), 16), 5);
    // The call log shows the first four bytes of the tag as one number: 0xABABABAB is 2880154539.
    // The four refused writes must leave no such entry.
    EXPECT_EQ(CountOf("WriteTag(3,2880154539)"), 0u);
    EXPECT_EQ(service.WriteTag(3, data.data(), 16), 0);
    EXPECT_EQ(service.WriteTag(3, data.data(), 10), 0);
    m_sim->Drain();
    // Both writes are logged alike because the log does not show their length, so the tag has to
    // be read back to tell them apart.
    EXPECT_EQ(CountOf("WriteTag(3,2880154539)"), 2u);
    // The shorter write leaves nothing of the longer one behind it.
    ASSERT_EQ(service.ReadTag(3, 0), 0);
    // The writes' completions may still arrive: the read's own answer is the one looked at.
    std::vector<SPosted> read;
    ASSERT_TRUE(testsupport::WaitFor([&] {
        // The condition runs repeatedly, so the list is emptied each time; otherwise the same
        // event would be collected more than once.
        read.clear();
        for (const SPosted& p : m_events.Of(RORORODUZ_COMP, RETURN_EVENT))
            if (p.userType == RORORODUZ_EVT_USERTYPE_READ_TAG) read.push_back(p);
        return !read.empty();
    }));
    std::uint8_t tag[16] = {};
    ASSERT_EQ(Rebuild(read.front()).GetData(RORORODUZ_EVT_TAG_TAG_DATA, tag, sizeof(tag)), 0);
    // The shorter write is filled up with zeros to sixteen bytes: 0 to 9 hold 0xAB, and 10 to 15
    // hold 0 although the first write had set them.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(tag[i], i < 10 ? 0xAB : 0) << i;
}

TEST_F(CashEvents, ModuleStatusCarriesTenCharactersOfTheErrorCodeAndResetsWithinTheQuota) {
    CRororoduz& service = Ready();
    auto status = [](const std::string& code) {
        cash::CPayloadBuilder builder(cash::RororoduzModuleStatus{1, {}});
        builder.SetText(offsetof(cash::RororoduzModuleStatus, status), code);
        return builder.Bytes();
    };
    const std::size_t before = Count(RORORODUZ_COMP, RETURN_EVENT);
    // This status also uses up the first of the two S02 resets, so of the two that follow just one
    // still leads to a reset.
    Return(1311, 1, status("S02 ABCDEFGHIJ"));
    const auto posted = After(RORORODUZ_COMP, RETURN_EVENT, before);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userType, RORORODUZ_EVT_USERTYPE_BNA_STATUS);
    char text[11] = {};
    ASSERT_EQ(Rebuild(posted[0]).GetData(RORORODUZ_EVT_TAG_ERROR_CODE_TEXT, text, sizeof(text)), 0);
    // Ten of the fourteen characters are kept, and the eleventh byte of the buffer is the
    // terminating zero.
    EXPECT_STREQ(text, "S02 ABCDEF");
    // The quota of two resets, renewed by the next payment.
    Return(1311, 1, status("S02 "));
    Return(1311, 1, status("S02 "));
    EXPECT_EQ(CountOf("TestFunction(7,0,0)"), 2u);
    Return(1311, 1, status("S0301"));  // no reset needed
    // S02 errors are answered with test function 7 and S03 errors with test function 8, each
    // counted on its own, so the used-up S02 quota does not block this reset.
    Return(1311, 1, status("S0300"));  // first S03 reset: quiet
    EXPECT_EQ(CountOf("TestFunction(8,0,0)"), 1u);
    Return(1311, 2, status("S02 "));  // a failed status resets nothing
    EXPECT_EQ(CountOf("TestFunction(7,0,0)"), 2u);
    // Accepting a payment sets both counts back to 0, which is why the S02 status sent after it
    // leads to a third reset.
    EXPECT_EQ(service.AcceptPayment(100, 30), 0);
    int s02 = 0, s03 = 0;
    bool r02 = false, r03 = false;
    service.GetAutoResetState(s02, s03, r02, r03);
    EXPECT_EQ(s02, 0);
    EXPECT_EQ(s03, 0);
    Return(1311, 1, status("S02 "));
    EXPECT_EQ(CountOf("TestFunction(7,0,0)"), 3u);
}
