/*
 * Checks how an audit register rule, a key such as AR12 with a comma-separated value, becomes a
 * register number, group, kind, description, attribute and reset values. The two helpers for
 * splitting fields and reading integers are tested directly as well.
 */
#include "Data/AuditRegisterRuleParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Utf16.h"

namespace {

struct SRuleCase {
    const char* key;
    const char* value;
    ERuleParse parse;
    int registerNumber;
    int group;
    bool count;
    int attribute;
    std::map<std::int32_t, std::int32_t> resets;
};

// Groups count from zero, so 1 gives 0 and 6 gives 5, while 0 and 9 both give 2. Fields after the
// attribute are pairs: in AR07, 2,1 is replaced by 2,7 and the lone 4 is dropped.
TEST(AuditRegisterRuleParser, RuleTable) {
    const SRuleCase cases[] = {
        {"AR12", "1, c, Token count, 0, 2, 0", ERuleParse::Ok, 12, 0, true, 0, {{2, 0}}},
        {"AR99", "9, sum, Odd group, 5", ERuleParse::Ok, 99, 2, false, 5, {}},
        {"AR07", " 6 ,C,Six,-3, 2, 1, 2, 7, 4", ERuleParse::Ok, 7, 5, true, -3, {{2, 7}}},
        {"AR150", "0,,Empty count field,12abc", ERuleParse::Ok, 150, 2, false, 12, {}},
        {"AR7", "1,c,Too short key,0", ERuleParse::KeyTooShort, 0, 2, false, 0, {}},
        {"AR30", "1,c,Three fields", ERuleParse::Incomplete, 30, 2, false, 0, {}},
        {"ARx5", "2,s,No digits,x", ERuleParse::Ok, 0, 1, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SAuditRegisterRule rule;
        ASSERT_EQ(ParseAuditRegisterRule(c.key, c.value, rule), c.parse);
        // A row that fails to parse is compared only as far as its result is defined: nothing for
        // a short key, just the register number for an incomplete rule.
        if (c.parse == ERuleParse::KeyTooShort) continue;
        EXPECT_EQ(rule.registerNumber, c.registerNumber);
        if (c.parse != ERuleParse::Ok) continue;
        EXPECT_EQ(rule.group, c.group);
        EXPECT_EQ(rule.count, c.count);
        EXPECT_EQ(rule.attribute, c.attribute);
        EXPECT_EQ(rule.resetValues, c.resets);
    }
}

TEST(AuditRegisterRuleParser, DescriptionIsCutTo128Characters) {
    SAuditRegisterRule rule;
    const std::string longText(200, 'x');
    ASSERT_EQ(ParseAuditRegisterRule("AR01", "1,c," + longText + ",0", rule), ERuleParse::Ok);
    EXPECT_EQ(std::u16string(rule.description.data()), std::u16string(128, u'x'));
    // The same rule is filled again, so the shorter text must also end the old one. The two UTF-8
    // bytes become one character.
    ASSERT_EQ(ParseAuditRegisterRule("AR01", "1,c,Caf\xc3\xa9,0", rule), ERuleParse::Ok);
    EXPECT_EQ(std::u16string(rule.description.data()), u"Caf\u00e9");
}

TEST(AuditRegisterRuleParser, SplitTrimsAndKeepsEmptyFields) {
    EXPECT_EQ(SplitRule(" a , b,,c "), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(SplitRule(""), (std::vector<std::string>{""}));
    // A field is cut to 254 characters.
    EXPECT_EQ(SplitRule(std::string(300, 'z')).front().size(), 254u);
    EXPECT_EQ(RuleInteger("-42x"), -42);
    // A number too large for 32 bits stops at the maximum and does not wrap around.
    EXPECT_EQ(RuleInteger("99999999999"), 2147483647);
}

}  // namespace
