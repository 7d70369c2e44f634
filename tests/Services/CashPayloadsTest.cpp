/*
 * Checks the byte layout that CPayloadBuilder writes and CPayloadReader takes apart again. The
 * builder starts with a fixed record, appends a list or text behind it and fills a slot inside the
 * record with where that data lies. The reader returns the record first, and its slot is then
 * passed back to the same reader to fetch the data. Slots hold offsets from the start of the
 * block, so each one must be checked against the block's size before use.
 */
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/CPayloadReader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cash;

namespace {

// Three coins of 10 and one note of 500 make 530, the amount in the payback report. The order
// matters, as tests look at each element by position.
std::vector<RororoduzMoneyEntry> Entries() {
    RororoduzMoneyEntry coin;
    coin.count = 3;
    coin.kind = MONEY_KIND_COIN;
    coin.value = 10;
    RororoduzMoneyEntry note;
    note.count = 1;
    note.kind = MONEY_KIND_BANKNOTE;
    note.value = 500;
    return {coin, note};
}

}  // namespace

TEST(CashPayloads, ListAfterTheFixedPartAtItsRecordedPlaceAndReadBack) {
    RororoduzPaybackReport report;
    report.toPayBack = 530;
    report.paidBack = 530;
    CPayloadBuilder builder(report);
    builder.SetList(offsetof(RororoduzPaybackReport, money), Entries());

    // Two 4-byte amounts and a 16-byte slot make 24, followed by two entries of 12 bytes.
    ASSERT_EQ(builder.Size(), 24u + 2 * 12u);
    const std::uint8_t* bytes = builder.Data();
    std::uint32_t slot[4];
    std::memcpy(slot, bytes + 8, sizeof(slot));
    EXPECT_EQ(slot[0], 2u);   // count
    EXPECT_EQ(slot[1], 24u);  // first element right after the record
    EXPECT_EQ(slot[2], 12u);  // element size
    EXPECT_EQ(slot[3], 0u);
    EXPECT_EQ(bytes[24 + 4], MONEY_KIND_COIN);
    // The second entry starts at 24 + 12 = 36 and its value lies 8 bytes in. The low byte comes
    // first.
    EXPECT_EQ(bytes[36 + 8], 500 & 0xff);

    CPayloadReader reader(builder.Data(), builder.Size());
    const auto read = reader.Read<RororoduzPaybackReport>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paidBack, 530u);
    const auto entries = reader.List<RororoduzMoneyEntry>(read->money);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].value, 500u);
    // The second argument caps the list, so one of the two entries is returned.
    EXPECT_EQ(reader.List<RororoduzMoneyEntry>(read->money, 1)->size(), 1u);
}

TEST(CashPayloads, TextSlotAndEmptyList) {
    RororoduzModuleStatus status;
    status.module = 1;
    CPayloadBuilder builder(status);
    builder.SetText(offsetof(RororoduzModuleStatus, status), "S02");
    CPayloadReader reader(builder.Data(), builder.Size());
    const auto read = reader.ReadExact<RororoduzModuleStatus>();
    EXPECT_FALSE(read);  // the text follows the record
    EXPECT_EQ(*reader.Text(reader.Read<RororoduzModuleStatus>()->status), "S02");

    RororoduzRefundReport refund;
    CPayloadBuilder empty(refund);
    empty.SetList(offsetof(RororoduzRefundReport, money), std::vector<RororoduzMoneyEntry>{});
    CPayloadReader emptyReader(empty.Data(), empty.Size());
    // An empty list is a valid result with no elements, not a failed read.
    EXPECT_TRUE(emptyReader.List<RororoduzMoneyEntry>(emptyReader.Read<RororoduzRefundReport>()->money)->empty());
}

TEST(CashPayloads, TextSlotBytesAreLengthOffsetAndTwoZerosBeforeTheTextAndItsNul) {
    RororoduzModuleStatus status;
    status.module = 2;
    CPayloadBuilder builder(status);
    builder.SetText(offsetof(RororoduzModuleStatus, status), "S02");
    const std::vector<std::uint8_t> expected = {2, 0, 0, 0, 3, 0, 0, 0, 20,  0,   0,   0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 'S', '0', '2', 0};
    EXPECT_EQ(builder.Bytes(), expected);
    // The NUL is not part of the text.
    CPayloadReader reader(builder.Data(), builder.Size());
    EXPECT_EQ(*reader.Text(reader.Read<RororoduzModuleStatus>()->status), "S02");
    // The text ends at 20 + 3 = 23, so a block cut to 22 bytes must refuse it.
    EXPECT_FALSE(CPayloadReader(builder.Data(), 22).Text(reader.Read<RororoduzModuleStatus>()->status));
}

TEST(CashPayloads, ReaderRefusesWhatLiesOutsideTheBlock) {
    const std::uint8_t block[40] = {};
    CPayloadReader reader(block, sizeof(block));
    EXPECT_FALSE(CPayloadReader(block, 99).ReadExact<RororoduzDoorsStatus>());
    EXPECT_FALSE(CPayloadReader(block, 20).Read<RororoduzPaybackReport>());
    EXPECT_FALSE(CPayloadReader(nullptr, 100).Read<RororoduzDoorsStatus>());

    // The last case needs a sum that cannot wrap: 0xfffffff8 + 12 is 4 in 32 bits, which would
    // seem to lie inside the 40 bytes.
    struct Case {
        SListSlot slot;
        bool ok;
    } cases[] = {
        {{2, 16, 12, 0}, true},           // 16 + 24 == 40
        {{3, 16, 12, 0}, false},          // one past the end
        {{2, 16, 8, 0}, false},           // another element size
        {{0x20000000, 0, 12, 0}, false},  // count times size past 32 bits
        {{1, 0xfffffff8, 12, 0}, false},  // offset past the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader.List<RororoduzMoneyEntry>(c.slot).has_value(), c.ok) << c.slot.count << "@" << c.slot.offset;
    }
    EXPECT_FALSE(reader.Text(STextSlot{41, 0, 0, 0}));
    // Text may fill the block to its last byte; no NUL has to follow.
    EXPECT_TRUE(reader.Text(STextSlot{40, 0, 0, 0}));
}

// A bad slot position throws, whereas the reader reports bad data through an empty result.
TEST(CashPayloads, SlotOutsideTheRecordIsAProgrammingError) {
    RororoduzMoneyInsertion insertion;
    CPayloadBuilder builder(insertion);
    EXPECT_THROW(builder.SetText(8, "x"), std::out_of_range);
}
