/*
 * Checks, row by row, how an alarm change becomes a supervision tag and its value. The mapping
 * gets the component, alarm and state, asks a callback which other alarms are raised, and keeps
 * the two paper alarms in flags that the caller owns. A separate test makes several calls on one
 * set of flags, as there the order of the changes matters.
 */
#include "Data/LogAlarmTags.h"

#include <gtest/gtest.h>

#include <set>

#include "KivCore/ComponentIds.h"

namespace {

struct SAlarmCase {
    int component;
    int alarm;
    int state;
    // Alarms the callback reports as raised, for tags whose value depends on a second alarm.
    std::set<int> raisedOthers;
    const char* tag;
    int value;
};

class AlarmToTag : public ::testing::TestWithParam<SAlarmCase> {};

TEST_P(AlarmToTag, GivesTheTagAndValue) {
    const SAlarmCase& c = GetParam();
    // Fresh flags for each row, so no paper alarm carries over.
    logalarms::SReceiptFlags flags;
    const auto change = logalarms::Map(
        c.component, c.alarm, c.state, [&c](int other) { return c.raisedOthers.count(other) != 0; }, flags);
    EXPECT_EQ(change.tag, c.tag) << c.component << "/" << c.alarm;
    EXPECT_EQ(change.value, c.value) << c.component << "/" << c.alarm;
}

// HO1EMP shows the pairing: alarm 20 gives 1 alone and 2 while 23 is raised; clearing 23 falls
// back to 1 if 20 is still raised, else to 0. Some tags run the other way: FIDSTA is 1 when its
// alarm clears.
const SAlarmCase kCases[] = {
    {TIMEWATCHER_COMP, 2, 1, {}, "COMTIM", 2},
    {TIMEWATCHER_COMP, 2, 0, {}, "COMTIM", 1},
    {DISK_COMP, 1, 1, {}, "DATFUL", 1},
    {SERVITUDE_COMP, 4, 1, {}, "PWRSTA", 1},
    {SERVITUDE_COMP, 16, 1, {}, "INTRST", 1},
    {SERVITUDE_COMP, 2, 0, {}, "TEMOFR", 0},
    {RORORODUZ_COMP, 1, 0, {}, "FIDSTA", 1},
    {RORORODUZ_COMP, 8, 1, {}, "CVAULF", 2},
    {RORORODUZ_COMP, 9, 1, {}, "CVAULF", 1},
    {RORORODUZ_COMP, 9, 0, {}, "CVAULF", 0},
    {RORORODUZ_COMP, 20, 1, {23}, "HO1EMP", 2},
    {RORORODUZ_COMP, 20, 1, {}, "HO1EMP", 1},
    {RORORODUZ_COMP, 23, 0, {20}, "HO1EMP", 1},
    {RORORODUZ_COMP, 23, 0, {}, "HO1EMP", 0},
    {RORORODUZ_COMP, 24, 1, {}, "HO2EMP", 2},
    {RORORODUZ_COMP, 69, 1, {}, "NOTJAM", 1},
    {RORORODUZ_COMP, 75, 1, {}, "DR4SEJ", 1},
    {RORORODUZ_COMP, 114, 1, {}, "REFERR", 1},
    {RORORODUZ_COMP, 10, 1, {}, "", 0},
    {FRONT_READER_COMP, 2, 1, {}, "CSCSTA", 1},
    {CST_DISPENSER_COMP, 42, 0, {44}, "TOK1EP", 1},
    {CST_DISPENSER_COMP, 45, 1, {43}, "TOK2EP", 2},
    {CST_DISPENSER_COMP, 8, 1, {}, "TODERR", 1},
    {CST_DISPENSER_COMP, 53, 1, {}, "TKDNOP", 1},
    {RECEIPT_COMP, 6, 1, {}, "PRTINC", 1},
    {CENTRAL_PROXY_COMP, 0, 1, {}, "SPSCOM", 1},
    {APPLICATION_COMP, 22, 1, {}, "TAGCH1", 1},
    {ADDVALUE_CSC_COMP, 13, 1, {}, "AVPTKO", 1},
    {ADDVALUE_CSC_COMP, 6, 1, {}, "", 0},
    {BANKCARD_COMP, 1, 1, {}, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, AlarmToTag, ::testing::ValuesIn(kCases));

TEST(AlarmToTagReceipt, PaperFlagsRememberTheOtherAlarm) {
    logalarms::SReceiptFlags flags;
    // Reports no other alarm, so the values below can come only from the flags. Alarm 3 outranks
    // alarm 2: its 1 replaces the 2 until it clears.
    const auto none = [](int) { return false; };
    EXPECT_EQ(logalarms::Map(RECEIPT_COMP, 2, 5, none, flags).value, 2);  // any non-zero state raises
    EXPECT_EQ(logalarms::Map(RECEIPT_COMP, 3, 1, none, flags).value, 1);
    EXPECT_EQ(logalarms::Map(RECEIPT_COMP, 3, 0, none, flags).value, 2);  // alarm 2 still set
    EXPECT_EQ(logalarms::Map(RECEIPT_COMP, 2, 0, none, flags).value, 0);
    EXPECT_FALSE(flags.alarm2);
    EXPECT_FALSE(flags.alarm3);
}

}  // namespace
