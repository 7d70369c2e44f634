// The search of a card number in the decoded black list.
#include "TicketProcessing/TpBlackList.h"

#include <gtest/gtest.h>

#include <vector>

#include "Data/XdrParameterRecords.h"

namespace {

BlackListEntryA Entry(std::uint32_t serial, std::uint16_t code) {
    BlackListEntryA entry{};
    entry.Id.Field4 = serial;
    entry.Value = code;
    return entry;
}

BlackListRangeA Range(std::uint32_t low, std::uint32_t high, std::uint16_t code) {
    BlackListRangeA range{};
    range.First.Field4 = low;
    range.Last.Field4 = high;
    range.Value = code;
    return range;
}

class TpBlackListTest : public ::testing::Test {
protected:
    // The list receives raw pointers into the two vectors. They are filled before data() is taken
    // and must not grow afterwards, or EntriesA and RangesA would point to freed memory.
    TpBlackListTest() {
        entries = {Entry(10, 1), Entry(20, 2), Entry(0xFFFFFFF0u, 3)};
        ranges = {Range(100, 199, 11), Range(300, 300, 12), Range(0x80000000u, 0x8000FFFFu, 13)};
        // The counts in Fields stand apart from the lengths in EntriesA and RangesA, so a test can
        // make the two disagree.
        list.Fields[0] = static_cast<std::uint16_t>(entries.size());
        list.Fields[1] = static_cast<std::uint16_t>(ranges.size());
        list.EntriesA = {static_cast<std::uint32_t>(entries.size()), entries.data()};
        list.RangesA = {static_cast<std::uint32_t>(ranges.size()), ranges.data()};
    }
    std::vector<BlackListEntryA> entries;
    std::vector<BlackListRangeA> ranges;
    BlackList list{};
};

TEST_F(TpBlackListTest, FindsSerialsAndRangeBoundsUnsigned) {
    // Both sides of a bound are probed: 99 and 200 around 100..199, and 0x7FFFFFFF just below
    // 0x80000000. Serials with the top bit set would be negative if they were compared as signed
    // numbers.
    const struct {
        std::uint32_t serial;
        int code;  // -1: not listed
    } cases[] = {{10, 1},           {20, 2},           {0xFFFFFFF0u, 3}, {15, -1},         {100, 11}, {199, 11},
                 {150, 11},         {99, -1},          {200, -1},        {300, 12},        {301, -1}, {0x80000000u, 13},
                 {0x8000FFFFu, 13}, {0x7FFFFFFFu, -1}, {0, -1},          {0xFFFFFFFFu, -1}};
    for (const auto& c : cases) {
        const auto code = TpFindInBlackList(&list, c.serial);
        // The result is tested before its value is read, so a listed code of 0 would still differ
        // from a miss.
        EXPECT_EQ(code ? static_cast<int>(*code) : -1, c.code) << c.serial;
    }
}

TEST_F(TpBlackListTest, CountsBeyondTheArraysAreSearchedWithinThem) {
    list.Fields[0] = 500;
    list.Fields[1] = 500;
    EXPECT_EQ(TpFindInBlackList(&list, 0xFFFFFFF0u), 3);
    EXPECT_EQ(TpFindInBlackList(&list, 0x8000FFFFu), 13);
    EXPECT_FALSE(TpFindInBlackList(&list, 0xFFFFFFFFu));
    list.Fields[0] = 1;  // a smaller count hides the later entries
    // Serial 20 is the second entry and lies in no range, so a count of 1 leaves nothing that
    // could match it.
    EXPECT_FALSE(TpFindInBlackList(&list, 20));
}

TEST_F(TpBlackListTest, NoListOrEmptyArraysFindNothing) {
    EXPECT_FALSE(TpFindInBlackList(nullptr, 10));
    BlackList empty{};
    empty.Fields[0] = 3;  // a count without an array
    EXPECT_FALSE(TpFindInBlackList(&empty, 10));
}

}  // namespace
