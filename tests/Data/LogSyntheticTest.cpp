/*
 * Checks the rules that derive a summary tag's value from other tags. Each row gives the index of
 * the summary tag, its current value and the tags that differ from 0; the computation asks for
 * tags by name through a callback. The current value matters, since the same inputs can lead to
 * different results from different starting points.
 */
#include "Data/LogSynthetic.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct SRuleCase {
    const char* rule;
    int index;
    int current;
    std::map<std::string, int> tags;  // others are 0
    int expected;
};

class SyntheticRule : public ::testing::TestWithParam<SRuleCase> {};

TEST_P(SyntheticRule, GivesTheValueOfTheFirstRuleThatHolds) {
    const SRuleCase& c = GetParam();
    // Tags the row leaves out read as 0, so a row names only what triggers or blocks its rule.
    const auto value = [&c](std::string_view name) {
        const auto found = c.tags.find(std::string(name));
        return found == c.tags.end() ? 0 : found->second;
    };
    const auto result = logsynthetic::Compute(c.index, c.current, value);
    // Stops here if there is no result, as reading an empty optional below would be undefined.
    ASSERT_TRUE(result.has_value()) << c.rule;
    EXPECT_EQ(*result, c.expected) << c.rule;
}

// METEOD shows the part of the current value: the same EODFAI gives 2 from 0, but 3 from 2. METCHS
// shows the ranking: CACCOM alone gives 1, with HO1EMP at 1 it gives 2, and with HO2EMP at 2 it
// gives 3. Where no rule changes anything, as for METSER 3 with MODSTA 6, the current value comes
// back. METTIM can also step down from 3 to 2 without passing 0.
const SRuleCase kRuleCases[] = {
    {"METSER 3 to 0", 2, 3, {{"MODSTA", 1}}, 0},
    {"METSER 3 stays while out of service", 2, 3, {{"MODSTA", 6}}, 3},
    {"METSER 0 to 3 by FIDSTA 2", 2, 0, {{"FIDSTA", 2}}, 3},
    {"METSER 0 to 3 by REFERR", 2, 0, {{"REFERR", 1}}, 3},
    {"METPSU 3 to 0", 9, 3, {}, 0},
    {"METPSU 0 to 3", 9, 0, {{"PWRSTA", 1}}, 3},
    {"METEMM full disk gives 3", 11, 0, {{"DATFUL", 1}}, 3},
    {"METEMM disk error from 2 gives 3", 11, 2, {{"DISKER", 1}}, 3},
    {"METEMM nearly full gives 2", 11, 0, {{"DATNFU", 1}}, 2},
    {"METEMM time shift from 3 gives 2", 11, 3, {{"TIMDIS", 1}}, 2},
    {"METEMM all clear gives 0", 11, 3, {}, 0},
    {"METEMM 3 with a full disk stays", 11, 3, {{"DATFUL", 1}}, 3},
    {"METEOD clear gives 0", 18, 3, {}, 0},
    {"METEOD failure from 0 gives 2", 18, 0, {{"EODFAI", 1}}, 2},
    {"METEOD failure from 2 gives 3", 18, 2, {{"EODFAI", 1}}, 3},
    {"METCSC clear gives 0", 15, 1, {}, 0},
    {"METCSC communication gives 1", 15, 0, {{"CSCCOM", 1}}, 1},
    {"METCSC state from 1 gives 3", 15, 1, {{"CSCSTA", 1}}, 3},
    {"METBNA clear gives 0", 76, 3, {}, 0},
    {"METBNA communication gives 1", 76, 0, {{"NACCOM", 1}}, 1},
    {"METBNA from 1 with only vault position gives 2", 76, 1, {{"NVAUPO", 1}}, 2},
    {"METBNA jam gives 3", 76, 0, {{"NOTJAM", 1}}, 3},
    {"METBNA vault full 2 gives 3", 76, 1, {{"NVAULF", 2}}, 3},
    {"METCHS clear gives 0", 22, 2, {}, 0},
    {"METCHS communication gives 1", 22, 0, {{"CACCOM", 1}}, 1},
    {"METCHS low stock gives 2", 22, 0, {{"CACCOM", 1}, {"HO1EMP", 1}}, 2},
    {"METCHS empty hopper gives 3", 22, 0, {{"CACCOM", 1}, {"HO2EMP", 2}}, 3},
    {"METCHS drum error gives 3", 22, 1, {{"CACCOM", 1}, {"DR3ERR", 1}}, 3},
    {"METTIM dispenser fault gives 3", 88, 0, {{"TOK2ST", 1}}, 3},
    {"METTIM low token gives 2", 88, 3, {{"TKBALF", 1}}, 2},
    {"METTIM clear gives 0", 88, 2, {}, 0},
    {"TOK1ST empty gives 1", 94, 0, {{"TOK1EP", 2}}, 1},
    {"TOK1ST low only gives 0", 94, 1, {{"TOK1EP", 1}}, 0},
    {"TOK2ST error gives 1", 100, 0, {{"TOK2ER", 1}}, 1},
    {"METBIL clear from 2 gives 0", 134, 2, {}, 0},
    {"METBIL hopper 1 state gives 3", 134, 1, {{"BI1STA", 1}}, 3},
    {"METBIL error gives 3 from 0", 134, 0, {{"BI2ERR", 1}}, 3},
    {"METBIL low gives 2", 134, 1, {{"BI1LOW", 1}}, 2},
    {"METBIL tag 153 gives 2", 134, 0, {{"BILNOG", 1}}, 2},
    {"METBIL 0 with nothing stays", 134, 0, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Rules, SyntheticRule, ::testing::ValuesIn(kRuleCases));

TEST(SyntheticRules, AnIndexWithoutRulesGivesNothing) {
    // An index without rules gives an empty result, unlike a summary tag whose rules leave it as
    // it is, which gives its current value.
    EXPECT_FALSE(logsynthetic::Compute(3, 1, [](std::string_view) { return 0; }).has_value());
}

}  // namespace
