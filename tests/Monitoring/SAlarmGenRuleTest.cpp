/*
 * Checks how one comma-separated rule text is turned into the fields of a SAlarmGenRule, including
 * texts that are too short and numbers with odd forms, and how the manager names components in a
 * label.
 */
#include "Monitoring/SAlarmGenRule.h"

#include <gtest/gtest.h>

#include <string>

#include "Monitoring/CAlarmManager.h"

namespace {

TEST(GenRuleText, ShortTextsKeepTheDefaults) {
    // The last text has nine fields, one short of the ten needed. A refused text changes nothing:
    // its fourth field is 1, yet history stays false.
    for (const char* text : {"", "1,0,0", "1,1,1,1,1,1,1,1,1"}) {
        SAlarmGenRule rule;
        rule.label = "NO LABEL - SELF_COMP";
        EXPECT_FALSE(ApplyGenRuleText(text, rule)) << text;
        EXPECT_TRUE(rule.forward);
        EXPECT_TRUE(rule.emitOnNextStart);
        EXPECT_FALSE(rule.history);
        EXPECT_EQ(rule.label, "NO LABEL - SELF_COMP");
    }
}

TEST(GenRuleText, SetsEveryFieldOfTheExample) {
    SAlarmGenRule rule;
    // Blanks around a field are dropped, and text after the label is ignored.
    ASSERT_TRUE(ApplyGenRuleText(" 1 , 1,1,1,2,15,4,3,7,0, Coin jam ,ignored", rule));
    EXPECT_TRUE(rule.forward);
    EXPECT_EQ(rule.resetAtStart, 1);
    EXPECT_TRUE(rule.emitOnNextStart);
    EXPECT_TRUE(rule.history);
    EXPECT_EQ(rule.severity, 2);
    EXPECT_EQ(rule.descriptionTextId, 15);
    EXPECT_EQ(rule.sourceTextId, 4);
    EXPECT_EQ(rule.peripheralId, 3);
    EXPECT_EQ(rule.clearFunction, 7);
    EXPECT_FALSE(rule.flag);
    EXPECT_EQ(rule.label, "Coin jam");
}

TEST(GenRuleText, ConvertsNumbersLikeTheWideTextConversion) {
    struct SCase {
        const char* text;
        std::int32_t resetAtStart;
        std::uint8_t clearFunction;
        std::int32_t severity;
    };
    // Digits are read up to the first other character, so "3x" gives 3 and "abc" gives 0. The
    // clear function keeps one byte: 263 - 256 = 7, and -1 becomes 255. A reset of 5 comes out as
    // 0, while -1 and 1 are kept.
    for (const SCase& c : {SCase{"0,5,0,0,3x,0,0,0,263,0", 0, 7, 3}, SCase{"0,-1,0,0,abc,0,0,0,-1,0", -1, 255, 0},
                           SCase{"0,1,0,0,+4,0,0,0,8,0", 1, 8, 4}}) {
        SAlarmGenRule rule;
        ASSERT_TRUE(ApplyGenRuleText(c.text, rule));
        EXPECT_EQ(rule.resetAtStart, c.resetAtStart) << c.text;
        EXPECT_EQ(rule.clearFunction, c.clearFunction) << c.text;
        EXPECT_EQ(rule.severity, c.severity) << c.text;
    }
}

TEST(AlarmManagerNames, NamesComponentsUpToThirty) {
    // Each call appends to the same text, so one comparison covers all four names.
    std::string text;
    CAlarmManager::GetComponentName(0, text);
    CAlarmManager::GetComponentName(25, text);
    CAlarmManager::GetComponentName(30, text);
    CAlarmManager::GetComponentName(31, text);
    EXPECT_EQ(text, " - SELF_COMP - KIVMMI_COMP - WEB_COMP - Unknonwn");
}

}  // namespace
