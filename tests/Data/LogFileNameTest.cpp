/*
 * Checks the names of the log's data files, both built and recognised, and the times at which
 * periodic work falls due. Building and checking must agree on the digit of each data type, the
 * hexadecimal id and the three-digit extension.
 */
#include "Data/LogDueDate.h"
#include "Data/LogFileName.h"

#include <gtest/gtest.h>

namespace {

// Types 0, 1 and 2 become the digits 1, 2 and 6. The id is padded to three hexadecimal digits but
// may be longer, as 1ABC shows, and 0x2A becomes the extension 02A.
TEST(LogFileName, NamesFollowTheFormatWithXXXBeforeTheLogicalId) {
    EXPECT_EQ(FormatDataFileName("A", true, 0x12, 0, 'D', 1), "A0121D.001");
    EXPECT_EQ(FormatDataFileName("A", true, 0x12, 1, 'D', 1), "A0122D.001");
    EXPECT_EQ(FormatDataFileName("A", true, 0x12, 2, 'E', 0xFFF), "A0126E.FFF");
    EXPECT_EQ(FormatDataFileName("A", true, 0x1ABC, 0, 'D', 0x2A), "A1ABC1D.02A");
    EXPECT_EQ(FormatDataFileName("A", false, 0x12, 0, 'D', 1), "AXXX1D.001");
}

TEST(LogFileName, CheckMatchesTheWholeNameOnly) {
    // One letter per data type, in type order: D goes with digit 1, E with 2 and F with 6.
    const std::array<char, 3> letters{'D', 'E', 'F'};
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"A0121D.001", true},   {"a0121D.fff", true},       {"A00121D.001", true},  // more digits, same value
        {"A0122E.7A0", true},   {"A0126F.001", true},       {"A0121E.001", false},  // letter of another kind
        {"A0123D.001", false},                                                      // digit 3 is no data type
        {"A0131D.001", false},                                                      // another machine
        {"A121D.001", false},                                                       // two digits
        {"B0121D.001", false},  {"A0121D.0001", false},     {"A0121D.01", false},
        {"A0121D.001x", false}, {"A0121D.001/../x", false}, {"..\\A0121D.001", false},
        {"A0121D.tmp", false},  {"AXXX1D.001", false},      {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDataFileName(c.name, "A", 0x12, letters), c.accepted) << c.name;
    }
}

TEST(LogDueDate, DueDatesFallOnMultiplesOfThePeriodAndAnEarlyFireTakesTheNextSlot) {
    // The due date is both input and output: each call sees the slot set by the one before. From
    // 1000 the next multiple of 120 is 1080, 80 s away; at 1078 that slot is already taken, so
    // 1200 follows, 122 s away.
    std::time_t due = 0;
    EXPECT_EQ(ComputeNextDueDate(120, 1000, due), 80);
    EXPECT_EQ(due, 1080);
    // Fired 2 s early: the same slot must not come again.
    EXPECT_EQ(ComputeNextDueDate(120, 1078, due), 122);
    EXPECT_EQ(due, 1200);
    // On time: the following slot.
    EXPECT_EQ(ComputeNextDueDate(120, 1200, due), 120);
    EXPECT_EQ(due, 1320);
    // Below 60 s counts as 60 s.
    due = 0;
    EXPECT_EQ(ComputeNextDueDate(10, 1000, due), 20);
    EXPECT_EQ(due, 1020);
}

}  // namespace
