/*
 * Checks the rule trees of the alarm parser: prefix texts with & for and, ^ for or, ! for not and
 * component:alarm leaves are parsed, then evaluated or searched over a flat table of 50 rows by
 * 300 columns. ParseTable evaluates each tree under one alarm set that makes it true and one that
 * makes it false. FindTable checks which leaf a search reports as the one that decides the result.
 */
#include "Monitoring/AlarmParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Monitoring/SAlarmRecord.h"

namespace {

constexpr std::uint32_t kRows = 50;
constexpr std::uint32_t kColumns = 300;

struct AlarmTable {
    std::vector<SAlarmRecord> records = std::vector<SAlarmRecord>(kRows * kColumns);
    AlarmTable(std::initializer_list<std::pair<int, int>> active) {
        // Rows are components and columns are alarms, stored row by row: 12:3 sits at 12 * 300 + 3
        // = 3603.
        for (auto [c, a] : active) records[c * kColumns + a].value = 1;
    }
    bool Eval(const IAlarmParser& tree) const { return tree.Evaluate(records.data(), kRows, kColumns); }
};

struct SParseCase {
    std::string text;
    bool parses;
    // Alarm sets under which the tree is true, and one under which it is false.
    std::vector<std::pair<int, int>> trueWith;
    std::vector<std::pair<int, int>> falseWith;
};

class ParseTable : public ::testing::TestWithParam<SParseCase> {};

TEST_P(ParseTable, BuildsTheTreeItDescribes) {
    const SParseCase& c = GetParam();
    const auto tree = CreateParserNode(c.text);
    ASSERT_EQ(tree != nullptr, c.parses) << c.text;
    // A text that must not parse has no tree, so its case ends here and its alarm sets stay empty.
    if (!tree) return;
    AlarmTable yes{};
    for (auto [comp, alarm] : c.trueWith) yes.records[comp * kColumns + alarm].value = 1;
    // An empty falseWith leaves the table with no active alarm, which is enough to make a plain ^
    // tree false.
    AlarmTable no{};
    for (auto [comp, alarm] : c.falseWith) no.records[comp * kColumns + alarm].value = 1;
    EXPECT_TRUE(yes.Eval(*tree)) << c.text;
    EXPECT_FALSE(no.Eval(*tree)) << c.text;
}

std::string Repeat(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

// Test names may hold only letters, digits and underscores, so the index names the case and the
// rule text goes into the failure message.
std::string CaseName(const ::testing::TestParamInfo<SParseCase>& info) { return "Text" + std::to_string(info.index); }

// Blanks inside a number are skipped, so "1 2:3" reads as 12:3, and "x:3" reads as 0:3. An
// operator short of an operand fails, while words after a complete tree are ignored. In the
// nesting cases 62 negations, the ^ and its leaves make 64 levels; one more negation makes 65 and
// fails. Parentheses do not count as levels.
INSTANTIATE_TEST_SUITE_P(
    RuleTexts, ParseTable,
    ::testing::Values(
        SParseCase{"12:3", true, {{12, 3}}, {{12, 4}}}, SParseCase{"& 12:3 12:4", true, {{12, 3}, {12, 4}}, {{12, 3}}},
        SParseCase{"&(1:2)(3:4)", true, {{1, 2}, {3, 4}}, {{3, 4}}}, SParseCase{"[^ 1:2 3:4]", true, {{3, 4}}, {}},
        SParseCase{"^ ! 11:0 (& 13:5 28:2)", true, {{11, 0}, {13, 5}, {28, 2}}, {{11, 0}, {13, 5}}},
        SParseCase{"! ! 5:1", true, {{5, 1}}, {}}, SParseCase{"1 2:3", true, {{12, 3}}, {{1, 2}}},
        SParseCase{"x:3", true, {{0, 3}}, {}}, SParseCase{"^ 12:3 12:4 and further words", true, {{12, 4}}, {}},
        SParseCase{"& 1:2", false, {}, {}}, SParseCase{"12:", false, {}, {}}, SParseCase{":5", false, {}, {}},
        SParseCase{"12 3", false, {}, {}}, SParseCase{"", false, {}, {}}, SParseCase{"   ", false, {}, {}},
        SParseCase{"&", false, {}, {}}, SParseCase{"! &", false, {}, {}}, SParseCase{"hello", false, {}, {}},
        // Nesting: 64 levels parse, one more does not, and a hostile text fails cleanly.
        SParseCase{Repeat("! ", 62) + "^ 7:1 7:2", true, {{7, 1}}, {}},
        SParseCase{Repeat("! ", 63) + "^ 7:1 7:2", false, {}, {}},
        SParseCase{Repeat("!", 1000000) + " 1:1", false, {}, {}},
        SParseCase{Repeat("& 1:1 ", 500000) + "1:1", false, {}, {}},
        SParseCase{Repeat("(", 100000) + "1:1" + Repeat(")", 100000), true, {{1, 1}}, {}}),
    CaseName);

TEST(AlarmParser, LeavesOutsideTheTableNeverEvaluateTrue) {
    AlarmTable table{};
    // With every record active, a false result can only come from the range check. Without it
    // 0:300 would read flat index 300, which is 1:0, and 3:-1 would read 899, which is 2:299.
    for (auto& record : table.records) record.value = 1;
    for (const char* text : {"-1:3", "50:0", "0:300", "3:-1"}) {
        const auto tree = CreateParserNode(text);
        ASSERT_TRUE(tree) << text;
        EXPECT_FALSE(table.Eval(*tree)) << text;
    }
}

TEST(AlarmParser, NodeTypeIsOneOnlyForAnAndRoot) {
    EXPECT_EQ(CreateParserNode("& 1:1 1:2")->GetNodeType(), 1);
    // Only the root counts: an & below a negation still gives 0.
    EXPECT_EQ(CreateParserNode("! & 1:1 1:2")->GetNodeType(), 0);
    EXPECT_EQ(CreateParserNode("^ 1:1 1:2")->GetNodeType(), 0);
    EXPECT_EQ(CreateParserNode("1:1")->GetNodeType(), 0);
}

struct SFindCase {
    std::string text;
    std::vector<std::pair<int, int>> active;
    // The truth value the search has to explain; alarm is compared only when found is true.
    bool wanted;
    bool found;
    std::pair<int, int> alarm;
};

class FindTable : public ::testing::TestWithParam<SFindCase> {};

TEST_P(FindTable, FindsTheLeafThatDecides) {
    const SFindCase& c = GetParam();
    const auto tree = CreateParserNode(c.text);
    ASSERT_TRUE(tree);
    AlarmTable table{};
    for (auto [comp, alarm] : c.active) table.records[comp * kColumns + alarm].value = 1;
    // No case expects -7, so a search that fails but still writes its outputs shows up.
    std::int16_t component = -7;
    std::int16_t alarm = -7;
    ASSERT_EQ(tree->FindUnitaryAlarm(table.records.data(), kRows, kColumns, c.wanted, component, alarm), c.found)
        << c.text;
    if (c.found) {
        EXPECT_EQ(std::make_pair(int{component}, int{alarm}), c.alarm) << c.text;
    } else {
        EXPECT_EQ(component, -7);  // outputs untouched
        EXPECT_EQ(alarm, -7);
    }
}

// A negation turns the wanted value round, so "! 12:3" wanted true finds 12:3 while it is
// inactive. For "& 12:3 12:4" wanted false with 12:3 active, the left leaf is true and the search
// goes on to 12:4.
INSTANTIATE_TEST_SUITE_P(
    Searches, FindTable,
    ::testing::Values(SFindCase{"^ 12:3 12:4", {{12, 4}}, true, true, {12, 4}},
                      SFindCase{"^ 12:3 12:4", {{12, 3}, {12, 4}}, true, true, {12, 3}},
                      SFindCase{"^ 12:3 12:4", {}, true, false, {}},  // right searched, nothing found
                      SFindCase{"! 12:3", {}, true, true, {12, 3}},
                      SFindCase{"& 12:3 12:4", {{12, 3}}, false, true, {12, 4}},
                      SFindCase{"& 12:3 12:4", {}, false, true, {12, 3}},
                      SFindCase{"& 12:3 12:4", {{12, 3}, {12, 4}}, true, true, {12, 3}},
                      SFindCase{"^ 12:3 12:4", {}, false, true, {12, 3}},
                      SFindCase{"! 60:1", {}, true, false, {}}),  // outside the table: never found
    [](const ::testing::TestParamInfo<SFindCase>& info) { return "Search" + std::to_string(info.index); });

}  // namespace
