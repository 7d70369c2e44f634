// The converters into the machine's code pages and the distribution messages.
#include "mmi/TextConverters.h"

#include <gtest/gtest.h>

#include "mmi/SalesDocuments.h"

namespace {

TEST(TextConverters, GbkTextTravelsByteForByteAndAMissingCharacterBecomesAQuestionMark) {
    // The buffer starts with old text, so the first check also shows that a conversion replaces
    // the content instead of appending to it.
    std::string out = "old";
    WideToOemString(out, u"\u4e2d\u6587 A");
    EXPECT_EQ(out, "\xD6\xD0\xCE\xC4 A");
    WideToAnsiString(out, u"\u0e01x");
    EXPECT_EQ(out, "?x");
    WideToOemString(out, u"");
    EXPECT_EQ(out, "");
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "\xD6\xD0");
}

TEST(DistributionMessage, FollowsTheTable) {
    // Three ranges share messages 13 and up, each with its own distance: 34 to 49 subtract 21, 64
    // to 73 subtract 51, 100 to 110 subtract 87. So 44 and 110 both give 23.
    const std::pair<int, int> messages[] = {{0, 0},   {1, 1},   {5, 2},   {6, 3},    {7, 4},    {20, 5},   {23, 6},
                                            {24, 7},  {25, 7},  {201, 8}, {202, 9},  {300, 10}, {301, 11}, {302, 12},
                                            {34, 13}, {39, 18}, {42, 21}, {44, 23},  {47, 26},  {49, 28},  {64, 13},
                                            {68, 17}, {70, 19}, {73, 22}, {100, 13}, {110, 23}};
    for (const auto& [status, message] : messages) EXPECT_EQ(DistributionMessage(status), message) << status;
    // The first six lie in gaps inside those ranges, the others outside them. A bare subtraction
    // without the gaps would give 40 a message.
    for (const int status : {40, 41, 43, 45, 46, 69, 2, 303, 111, 74, -1})
        EXPECT_FALSE(DistributionMessage(status).has_value()) << status;
    EXPECT_EQ(TenthsText(125), "12.5");
    EXPECT_EQ(TenthsText(120), "12.0");
    EXPECT_EQ(TenthsText(0), "0.0");
    EXPECT_EQ(TenthsText(-125), "-12.5");
    // -5 / 10 is 0 in integer arithmetic and loses the sign, so the minus has to be handled apart
    // from the whole part.
    EXPECT_EQ(TenthsText(-5), "-0.5");
}

}  // namespace
