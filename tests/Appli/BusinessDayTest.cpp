/*
 * Checks the time arithmetic behind the business day with fixed values, so no clock is read. It
 * covers the local second of the day, the plan that compares the open state with the day's limits
 * and gives the delays to both, and the wait until the next time table entry. Inputs are in
 * seconds; the plan's delays come back in milliseconds, the time table's in seconds.
 */
#include "Appli/BusinessDay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int32_t H = 3600;
constexpr std::int64_t HMs = 3600 * 1000;

// With 02:00 UTC and a shift of -5 h, taking the modulo first would give -3 h; shifting first
// lands on 21:00 of the day before.
TEST(BusinessDay, TimeOfDayAppliesTheZoneShiftBeforeTheModulo) {
    struct Case {
        std::int64_t utc;
        std::int64_t shift;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {10 * H, 8 * H, 18 * H},
        {20 * H, 8 * H, 4 * H},                            // past midnight: wraps, never 86400 or more
        {kSecondsPerDay * 20000 + 23 * H, 8 * H, 7 * H},   // a real date, not only the first day
        {kSecondsPerDay * 20000 + 2 * H, -5 * H, 21 * H},  // west of Greenwich: never negative
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(LocalSecondsOfDay(c.utc, c.shift), c.expected);
    }
}

TEST(BusinessDay, PlanAroundMidnightAndCatchUp) {
    using A = BusinessDayPlan::Action;
    struct Case {
        const char* name;
        std::int32_t now;
        std::uint32_t start;
        std::uint32_t end;
        bool open;
        A action;
        std::int64_t startMs;
        std::int64_t endMs;
    };
    const std::vector<Case> cases = {
        {"over midnight, inside, open", 23 * H, 22 * H, 6 * H, true, A::None, 23 * HMs, 7 * HMs},
        {"over midnight, after midnight, closed: catch up", 3 * H, 22 * H, 6 * H, false, A::StartDay, 19 * HMs,
         3 * HMs},
        {"day, outside, open: end missed", 20 * H, 6 * H, 18 * H, true, A::EndDay, 10 * HMs, 22 * HMs},
        {"day, inside, open", 12 * H, 6 * H, 18 * H, true, A::None, 18 * HMs, 6 * HMs},
        {"now on the start fires at once", 6 * H, 6 * H, 18 * H, false, A::StartDay, 0, 12 * HMs},
        {"values above a day are taken modulo", 12 * H, 6 * H + kSecondsPerDay, 18 * H, true, A::None, 18 * HMs,
         6 * HMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 23:00 with a day from 22:00 to 06:00, the next start is 23 h away and the next end 7
        // h. An action is due when the open flag disagrees with the limits.
        const BusinessDayPlan plan = PlanBusinessDay(c.now, c.start, c.end, c.open);
        EXPECT_EQ(plan.action, c.action);
        EXPECT_EQ(plan.startDelayMs, c.startMs);
        EXPECT_EQ(plan.endDelayMs, c.endMs);
        EXPECT_FALSE(plan.startEqualsEnd);
    }
    EXPECT_TRUE(PlanBusinessDay(0, 5 * H, 5 * H, false).startEqualsEnd);
}

TEST(BusinessDay, TimeTableDelayToTheNextEntryOrTheFirstOfTheNextDay) {
    const std::vector<std::uint32_t> table = {6 * H, 12 * H, 20 * H};
    EXPECT_EQ(TimeTableDelay(table, 7 * H), 5 * H);
    // An entry equal to the present time is passed over: at 12:00 the wait runs to 20:00. At 21:00
    // it is 3 h to midnight plus 6 h.
    EXPECT_EQ(TimeTableDelay(table, 12 * H), 8 * H);
    EXPECT_EQ(TimeTableDelay(table, 21 * H), 9 * H);
    // An empty table has no next entry, which a negative delay reports.
    EXPECT_LT(TimeTableDelay({}, 0), 0);
}

}  // namespace
