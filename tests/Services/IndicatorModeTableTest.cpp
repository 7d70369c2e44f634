/*
 * Checks how lists of indicator modes are read from text and kept in a table. ParseList turns one
 * value into numbers, Load fills the table from a settings section, and Find gives the list of a
 * mode or null. The first suite feeds ParseList directly; the second rewrites one settings file
 * between calls of Load to see what stays in the same table.
 */
#include "Services/servitude/IndicatorModeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "tests/support/TestRoot.h"

namespace {

struct ListCase {
    const char* text;
    std::vector<std::int32_t> numbers;
};

class IndicatorModeListTest : public ::testing::TestWithParam<ListCase> {
protected:
    testsupport::TestRoot m_root;
    CTrace m_trace{"ModeTableTest", 5};
};

TEST_P(IndicatorModeListTest, TakesTheNumbersThatASeparatorFollows) {
    EXPECT_EQ(IndicatorModeTable::ParseList(GetParam().text, m_trace), GetParam().numbers) << GetParam().text;
}

// A number counts once a comma or semicolon follows it, so the last 1 of "5,1,0,1" is lost. The
// semicolon also ends the list, x and 0x3 are skipped, and of the 19 numbers in the last row the
// first 17 are taken.
INSTANTIATE_TEST_SUITE_P(Lists, IndicatorModeListTest,
                         ::testing::Values(ListCase{"5,1,0,1,", {5, 1, 0, 1}}, ListCase{"5,1,0,1", {5, 1, 0}},
                                           ListCase{"1;2,3,", {1}}, ListCase{"4,2;9", {4, 2}},
                                           ListCase{" 7 , -1 ,+3,", {7, -1, 3}}, ListCase{"1,x,2,0x3,4,", {1, 2, 4}},
                                           ListCase{"1,,2,", {1, 2}}, ListCase{"", {}}, ListCase{"9", {}},
                                           ListCase{"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,",
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}));

TEST(IndicatorModeTable, ReloadReplacesTheModesFoundAndKeepsTheOthers) {
    testsupport::TestRoot root;
    CTrace trace("ModeTableTest", 5);
    root.WriteFile("Data/Parameters/Servitude.ini", "[param kiv mode]\n1=5,1,0,1,\n3=2,2,\nx=1,\n");
    const CIniFile settings("Servitude");
    IndicatorModeTable table;
    ASSERT_TRUE(table.Load(settings, trace));
    ASSERT_NE(table.Find(1), nullptr);
    EXPECT_EQ(*table.Find(1), (IndicatorModeList{5, 1, 0, 1}));
    EXPECT_EQ(table.Find(2), nullptr);

    root.WriteFile("Data/Parameters/Servitude.ini", "[param kiv mode]\n3=7,\n");
    ASSERT_TRUE(table.Load(settings, trace));
    EXPECT_EQ(*table.Find(1), (IndicatorModeList{5, 1, 0, 1}));
    EXPECT_EQ(*table.Find(3), (IndicatorModeList{7}));

    // Without the section Load answers false and leaves the table as it was.
    root.WriteFile("Data/Parameters/Servitude.ini", "[COMP_SERVITUDE]\nTraceLevel=5\n");
    EXPECT_FALSE(table.Load(settings, trace));
    EXPECT_NE(table.Find(3), nullptr);
}

}  // namespace
