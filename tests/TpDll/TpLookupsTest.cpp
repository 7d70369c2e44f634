// The look-ups of the fare tables.
#include <gtest/gtest.h>

#include "tests/TpDll/TpTableFixture.h"
#include "TpDll/tptables/TpLookups.h"

namespace tptest {
namespace {

// Checks the fare table look-ups against small tables that the tests write byte by byte. A test
// first calls a look-up with its table absent or its index out of range to pin the fallback
// answer, then creates the table through the fixture and fills it with Rule, Slice, Calendar or
// direct writes. The look-ups read the live table, so a test can change one entry and call again.
// Offsets in the helpers repeat the binary layout that the look-ups read, and both must change
// together.
class TpLookupsTest : public TableFixture {
protected:
    // A block is five rules of 7 bytes: the mode, a 16-bit step and a 32-bit bound. Rule 1 of
    // block 1 therefore starts at byte 35 + 7 = 42.
    void Rule(std::uint8_t* table, unsigned block, unsigned rule, char mode, std::uint16_t step, std::uint32_t bound) {
        std::uint8_t* r = table + 35 * block + 7 * rule;
        r[0] = static_cast<std::uint8_t>(mode);
        BmfPut16(r + 1, step);
        BmfPut32(r + 3, bound);
    }
    // A set is 128 bytes, sixteen entries of 8. The set index counts from 0, unlike a calendar's
    // number.
    void Slice(std::uint8_t* table, unsigned set, unsigned entry, std::uint16_t start, std::uint16_t end,
               std::uint8_t mask, std::uint16_t conditions, std::uint8_t value) {
        std::uint8_t* e = table + 128 * set + 8 * entry;
        BmfPut16(e, start);
        BmfPut16(e + 2, end);
        e[4] = mask;
        BmfPut16(e + 5, conditions);
        e[7] = value;
    }
    // Calendar n present from `start`, with every day of every month in it.
    std::uint8_t* Calendar(std::uint8_t* table, unsigned n, std::uint32_t start) {
        // A calendar takes 53 bytes: a 5-byte head with the presence byte and the start date, then
        // 48 bytes of day bits, four for each month.
        std::uint8_t* c = table + 53 * (n - 1);
        c[0] = 1;
        BmfPut16(c + 2, static_cast<std::uint16_t>(start));
        for (unsigned b = 0; b < 48; ++b) c[5 + b] = 0xFF;
        return c;
    }
};

TEST_F(TpLookupsTest, RoundingTakesTheFirstRuleWhoseBoundIsAboveTheAmount) {
    EXPECT_EQ(TP_RoundAmount(1234, 'E'), 1234u) << "no table";
    std::uint8_t* t = Table(BMF_ROUND_OFF, 105);
    Rule(t, 1, 0, 'H', 10, 1000);
    Rule(t, 1, 1, 'N', 50, 100000);
    // 1234 is not below the first bound, 1000, so the second rule applies: mode N takes the
    // nearest multiple of 50. The 34 left over 1200 is more than half a step, giving 1250; for
    // 1224 the 24 left over is less, giving 1200.
    EXPECT_EQ(TP_RoundAmount(1234, 'E'), 1250u);
    EXPECT_EQ(TP_RoundAmount(999, 'E'), 1000u);
    EXPECT_EQ(TP_RoundAmount(1224, 'E'), 1200u);
    EXPECT_EQ(TP_RoundAmount(1234, 'C'), 1234u) << "category C has no rules";
    // Mode L rounds down where N went to the nearest, so 1234 now gives 1200.
    Rule(t, 1, 1, 'L', 50, 100000);
    EXPECT_EQ(TP_RoundAmount(1234, 'E'), 1200u);
    // Mode H rounds up to a multiple of the step, even past the rule's own bound: 999 becomes 4 x
    // 300 = 1200.
    Rule(t, 1, 0, 'H', 300, 1000);
    EXPECT_EQ(TP_RoundAmount(999, 'E'), 1200u);
    EXPECT_EQ(TP_RoundAmount(1000, 'E'), 1000u) << "the amount equal to the first bound takes the second rule";
    EXPECT_EQ(TP_RoundAmount(1049, 'E'), 1000u);
    EXPECT_EQ(TP_RoundAmount(200000, 'E'), 200000u) << "no rule with a greater bound";
    Rule(t, 1, 0, 'H', 0, 1000);
    EXPECT_EQ(TP_RoundAmount(123, 'E'), 123u) << "step 0";
}

TEST_F(TpLookupsTest, TimeSlicesIncludeBothEndsAndAnswerTheirValue) {
    std::uint8_t* t = Table(BMF_TIME_SLICES, 128 * 16);
    // Bits 1 to 7 are the weekdays, with Sunday at bit 7. Bit 0 is no day: it marks a slice as
    // forbidden, which is answered with -1.
    const std::uint8_t everyDay = 0xFE;
    Slice(t, 3, 0, 0, 0, 0, 0, 77);  // mask 0, no calendar: never matches
    Slice(t, 3, 1, PackedTime(7, 0), PackedTime(9, 0), everyDay, 0, 50);
    Slice(t, 3, 2, PackedTime(12, 0), PackedTime(13, 0), everyDay | 0x1, 0, 20);
    const auto at = [](int h, int m, int s) { return SIM_SecondsSince1970(Broken(2024, 3, 6, h, m, s)); };
    EXPECT_EQ(TP_FindTimeSlice(3, at(7, 0, 0)), 50);
    EXPECT_EQ(TP_FindTimeSlice(3, at(9, 0, 0)), 50);
    EXPECT_EQ(TP_FindTimeSlice(3, at(9, 0, 2)), 100);
    EXPECT_EQ(TP_FindTimeSlice(3, at(6, 59, 58)), 100);
    EXPECT_EQ(TP_FindTimeSlice(3, at(0, 0, 0)), 100) << "the empty entry does not match";
    EXPECT_EQ(TP_FindTimeSlice(3, at(12, 30, 0)), -1) << "a forbidden slice";
    // The table has sets 0 to 15, so 16 and 255 fall outside it and get the same 100 as a time
    // that no slice holds.
    EXPECT_EQ(TP_FindTimeSlice(16, at(7, 0, 0)), 100);
    EXPECT_EQ(TP_FindTimeSlice(255, at(7, 0, 0)), 100);
    // 6 March 2024 is a Wednesday (weekday 3): a Sunday-only slice does not hold it, a calendar does.
    Slice(t, 4, 0, PackedTime(7, 0), PackedTime(9, 0), 0x80, 0, 30);
    EXPECT_EQ(TP_FindTimeSlice(4, at(8, 0, 0)), 100);
    Calendar(Table(BMF_CALENDARS, 53 * 5), 2, PackedDate(2024, 1, 1));
    Slice(t, 4, 0, PackedTime(7, 0), PackedTime(9, 0), 0x80, 0x1000, 30);  // calendar 2 code 1
    EXPECT_EQ(TP_FindTimeSlice(4, at(8, 0, 0)), 30);
}

TEST_F(TpLookupsTest, ACalendarCoversOneYearFromItsStart) {
    std::uint8_t* t = Table(BMF_CALENDARS, 53 * 5);
    std::uint8_t* c = Calendar(t, 1, PackedDate(2024, 7, 1));
    const auto day = [](int y, int m, int d) { return SIM_SecondsSince1970(Broken(y, m, d, 12)); };
    // The answer is 1 when the day's bit equals the code asked for, 0 when it differs, and -1 when
    // the day is outside the calendar's year or the calendar is absent. 30 June 2025 is the last
    // day of a year begun on 1 July 2024.
    EXPECT_EQ(TP_CalendarDay(1, 1, day(2025, 6, 30)), 1);
    EXPECT_EQ(TP_CalendarDay(1, 0, day(2025, 6, 30)), 0);
    EXPECT_EQ(TP_CalendarDay(1, 1, day(2025, 7, 1)), -1);
    EXPECT_EQ(TP_CalendarDay(1, 1, day(2024, 6, 30)), -1);
    EXPECT_EQ(TP_CalendarDay(1, 1, day(2024, 7, 1)), 1);
    // July is month index 6, so its four bytes start at 5 + 24 = 29, and day 1 is bit 6 of the
    // first of them.
    c[5 + 4 * 6 + 0] = 0xFF & ~(1u << 6);  // 1 July out of the calendar
    EXPECT_EQ(TP_CalendarDay(1, 1, day(2024, 7, 1)), 0);
    EXPECT_EQ(TP_CalendarDay(1, 0, day(2024, 7, 1)), 1);
    EXPECT_EQ(TP_CalendarDay(2, 1, day(2024, 7, 1)), -1) << "absent";
    // Calendars are numbered 1 to 5, so 0 and 6 have no record.
    EXPECT_EQ(TP_Calendar(6), nullptr);
    EXPECT_EQ(TP_Calendar(0), nullptr);
    EXPECT_EQ(TP_Calendar(1), c);
}

TEST_F(TpLookupsTest, DiscountStepsWeeksProfilesAndGrids) {
    EXPECT_EQ(TP_DiscountPercent(TpDiscount::PersonsInGroup, 7), 100) << "no table";
    std::uint8_t* d = Table(BMF_DISCOUNT_PERSONS, 10);
    // The first byte counts the steps; each step is a 16-bit threshold, low byte first, and a
    // percentage. The highest threshold reached decides: 7 persons reach 5 but not 10 and get 90,
    // while 0 persons reach none and get 100.
    const std::uint8_t steps[] = {3, 1, 0, 100, 5, 0, 90, 10, 0, 80};
    std::copy(std::begin(steps), std::end(steps), d);
    EXPECT_EQ(TP_DiscountPercent(TpDiscount::PersonsInGroup, 7), 90);
    EXPECT_EQ(TP_DiscountPercent(TpDiscount::PersonsInGroup, 10), 80);
    EXPECT_EQ(TP_DiscountPercent(TpDiscount::PersonsInGroup, 0), 100);
    EXPECT_EQ(TP_DiscountPercent(TpDiscount::RidesPerDay, 7), 100);

    At(2024, 3, 6);  // a Wednesday
    EXPECT_EQ(TP_WeekAllows(0), -1) << "no table";
    std::uint8_t* w = Table(BMF_WEEKS, 4);
    w[0] = 0x08;  // Wednesday masked
    // Sunday's bit does not touch a Wednesday, so week 1 allows the day. The value 0xFF and an
    // index past the table both answer -1, as an absent table does.
    w[1] = 0x80;
    w[2] = 0xFF;
    EXPECT_EQ(TP_WeekAllows(0), 0);
    EXPECT_EQ(TP_WeekAllows(1), 1);
    EXPECT_EQ(TP_WeekAllows(2), -1);
    EXPECT_EQ(TP_WeekAllows(9), -1);

    EXPECT_EQ(TP_FindProfile(1, 2, 3), nullptr);
    EXPECT_EQ(TP_ProfileValue(1, 2, 3), 0);
    std::uint8_t* p = Table(BMF_PROFILES, 2 + 13 * 2);
    BmfPut16(p, 2);
    // Two 13-byte records follow the 16-bit count. In a record, key A is byte 0, key C bytes 1 and
    // 2 (0x37, 1 is 0x137), key B byte 3 and the value byte 4.
    const std::uint8_t records[] = {7, 0x37, 1, 4, 55, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x38, 1, 5, 66};
    std::copy(std::begin(records), std::begin(records) + 5, p + 2);
    std::copy(std::begin(records) + 13, std::end(records), p + 15);
    EXPECT_EQ(TP_FindProfile(9, 9, 9), p + 2) << "no match answers the first record";
    EXPECT_EQ(TP_ProfileValue(9, 5, 9), 66) << "key B alone compared";
    // Bits 0 and 2 bring in keys A and C. The second record has C = 0x138, so asking for 0x137
    // matches nothing and falls back to the first record's 55.
    Option(51) = 0x5;
    EXPECT_EQ(TP_ProfileValue(8, 5, 0x137), 55) << "keys A and C compared too: no match";
    EXPECT_EQ(TP_ProfileValue(8, 5, 0x138), 66);

    EXPECT_EQ(TP_TransferFare(1, 2, 3, 0, 0), 0) << "no table";
    // A grid is a 4-byte head and 16 x 16 fares of 2 bytes, 516 bytes in all, after the 16-bit
    // count.
    std::uint8_t* g = Table(BMF_TRANSFER_FARES, 2 + 516 * 2);
    BmfPut16(g, 2);
    // One byte holds the first two keys, 1 and 2, as its high and low halves; the third key, 9,
    // follows as 16 bits.
    g[2 + 516] = 0x12;
    BmfPut16(g + 2 + 516 + 1, 9);
    BmfPut16(g + 2 + 516 + 4 + 32 * 3 + 2 * 5, 345);
    Option(51) = 0x7;
    EXPECT_EQ(TP_TransferFare(1, 2, 9, 3, 5), 345);
    EXPECT_EQ(TP_TransferFare(1, 3, 9, 3, 5), 0) << "the first grid when none matches";
    EXPECT_EQ(TP_TransferFare(1, 2, 9, 16, 5), 0) << "outside the grid";
}

TEST_F(TpLookupsTest, GeneralFlagsProfileFlagAndValidationKind) {
    std::uint8_t* general = Table(BMF_GENERAL, 169);
    // 0x0024 has bits 2 and 5 set. Flag 16 lies past the 16-bit word and reads as false.
    BmfPut16(general + 67, 0x0024);
    general[51] = 10;  // transfer delay in minutes
    EXPECT_TRUE(TP_GeneralFlag(2));
    EXPECT_TRUE(TP_GeneralFlag(5));
    EXPECT_FALSE(TP_GeneralFlag(3));
    EXPECT_FALSE(TP_GeneralFlag(16));
    Card(38) = 5;
    Ctx().ProfileModeInput = 1;
    Ctx().EquipmentType = 3;
    Ctx().SpecialModeSetting = 1;
    EXPECT_TRUE(TP_ProfileFlag());
    EXPECT_EQ(TP_ValidationKind(), 21);
    Ctx().EquipmentType = 8;
    EXPECT_FALSE(TP_ProfileFlag());
    Ctx().TransactionTime = 100000;
    Card(80) = 0;
    EXPECT_EQ(TP_ValidationKind(), 3);
    // The 10-minute delay is 600 seconds and includes its end: 600 gives kind 5, 601 gives kind 3
    // again.
    Card(80) = 100000 - 600;
    EXPECT_EQ(TP_ValidationKind(), 5);
    Card(80) = 100000 - 601;
    EXPECT_EQ(TP_ValidationKind(), 3);
}

TEST_F(TpLookupsTest, TheFamilyOfAProductBecomesCurrent) {
    EXPECT_EQ(TP_SetCurrentFamily(311), 310);
    EXPECT_EQ(+Area().CurrentFamily, 310);
    EXPECT_EQ(TP_SetCurrentFamily(65), 0) << "60 to 69 have no family";
    EXPECT_EQ(TP_SetCurrentFamily(12), 10);
    // Bit 7 turns the time slice check on, and the low bits name set 3. With 0x03 the same
    // forbidden slice at the same time no longer stops the product.
    Option(45) = 0x83;
    Table(BMF_TIME_SLICES, 128 * 16)[128 * 3 + 4] = 0xFF;  // slice 0 of set 3 holds 00:00 and is forbidden
    At(2024, 3, 6, 0, 0, 0);
    EXPECT_FALSE(TP_ProductInTimeSlice());
    Option(45) = 0x03;
    EXPECT_TRUE(TP_ProductInTimeSlice());
}

}  // namespace
}  // namespace tptest
