// The context's binary layout and the end of the business day.
#include <cstddef>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "tests/TpDll/TpTestTime.h"
#include "TpDll/TpBusinessDay.h"
#include "TpDll/TpgContext.h"

namespace {

TEST(TpgContextTest, FixedOffsetsThenNativePointers) {
    // The fixed part is asserted at compile time; the pointer slots follow it
    // at their native width and the fare tables after them.
    EXPECT_EQ(offsetof(TpgContext, FieldValue) + 4 * 54, 12377u + 4 * 54);
    EXPECT_EQ(offsetof(TpgContext, MediaWorkArea), 21565 + sizeof(void*));
    EXPECT_EQ(offsetof(TpgContext, AgentList), 21565 + 6 * sizeof(void*));
    EXPECT_EQ(offsetof(TpgContext, Bmf), 21565 + 7 * sizeof(void*));
    EXPECT_EQ(sizeof(TpgContext::Bmf), kTpBmfSize);
    EXPECT_EQ(sizeof(TpgContext), offsetof(TpgContext, Bmf) + kTpBmfSize + sizeof(void*) + 8);
    EXPECT_EQ(offsetof(TpgDataBlock, WorkArea), sizeof(TpgContext));
    EXPECT_EQ(sizeof(TpgContext::Display), 104u);
}

std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm when = tptest::Broken(year, month, day, hour, minute, second);
    return std::mktime(&when);
}

TEST(TpgContextTest, EndOfBusinessDayComparesTheWholeTime) {
    setenv("TZ", "CST-8", 1);  // eight hours east, no daylight saving
    tzset();
    // The parameter value: 02:45:00 as UTC of any day.
    const std::time_t end = 2 * 3600 + 45 * 60;
    struct Case {
        int hour, minute;
        int day;  // of the expected end
    };
    for (const Case& c : {Case{23, 30, 11}, Case{1, 0, 10}, Case{2, 30, 10}, Case{2, 45, 11}, Case{2, 50, 11}}) {
        SCOPED_TRACE(c.hour * 100 + c.minute);
        EXPECT_EQ(TpEndOfBusinessDay(Local(2026, 12, 10, c.hour, c.minute, 0), end), Local(2026, 12, c.day, 2, 45, 0));
    }
}

}  // namespace
