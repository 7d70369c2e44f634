/*
 * Pins the fixed values of the log tag and command name tables, including the fallback each lookup
 * gives for a code or name it does not cover.
 */
#include "Data/LogTags.h"

#include <gtest/gtest.h>

TEST(LogTags, NamesAndIndexesBothWays) {
    EXPECT_EQ(logtags::EventTag(2), "METSER");
    EXPECT_EQ(logtags::EventTag(170), "VERSTA");
    // The directions differ here: 153 has no name, yet BILNOG maps to 153 below.
    EXPECT_EQ(logtags::EventTag(153), "");
    EXPECT_EQ(logtags::EventTag(171), "");
    EXPECT_EQ(logtags::EventTag(-1), "");
    EXPECT_EQ(logtags::TagIndex("BI2STA"), 142);
    EXPECT_EQ(logtags::TagIndex("BI1STA"), 135);
    EXPECT_EQ(logtags::TagIndex("BILNOG"), 153);
    // VERSTA is refused although EventTag(170) names it; 199 is the no-index answer.
    for (const char* excluded : {"VERSTA", "VERSUS", "CHGSTA", "STOCKS", "FSTOCK", "NOSUCH", ""}) {
        EXPECT_EQ(logtags::TagIndex(excluded), 199) << excluded;
    }
    EXPECT_EQ(logtags::TableIndex("CHGSTA"), 27);
}

TEST(LogTags, CommandTablesFallBackForCodesWithoutAnEntry) {
    EXPECT_EQ(logtags::CentralCommandName(1), "SDATAF");
    EXPECT_EQ(logtags::CommandTag(12), "COMXXX");  // empty cell
    EXPECT_EQ(logtags::AckTag(12), "ACKUPL");
    EXPECT_EQ(logtags::CentralCommandName(26), "CENTRA");
    EXPECT_EQ(logtags::CommandTag(99), "COMXXX");
    EXPECT_EQ(logtags::AckTag(99), "ACKXXX");
    EXPECT_EQ(logtags::AckTag(27), "VOCCHG");
}
