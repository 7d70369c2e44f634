/*
 * Checks conversion between UTF-8, UTF-16 and code pages given by number or by the ANSI and OEM
 * settings. The same table is run through all four directions, and characters or bytes that cannot
 * be converted must each give a question mark. The settings come from environment variables that
 * are read at each use, so the last test removes them when done.
 */
#include "platform/CodePage.h"
#include "platform/Utf16.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace platform;

const std::string kZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8

TEST(CodePage, ConvertsNamedCodePagesBothWays) {
    struct Case {
        unsigned cp;
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {936, kZhongWen, "\xD6\xD0\xCE\xC4"},
        {950, kZhongWen, "\xA4\xA4\xA4\xE5"},
        {1252, "\xC3\xA9\xE2\x82\xAC", "\xE9\x80"},  // é €
        {65001, kZhongWen, kZhongWen},
        {1252, "plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCodePage(c.cp, c.utf8), c.bytes) << c.cp;
        EXPECT_EQ(CodePageToUtf8(c.cp, c.bytes), c.utf8) << c.cp;
        EXPECT_EQ(CodePageToUtf16(c.cp, c.bytes), ToUtf16(c.utf8)) << c.cp;
        EXPECT_EQ(Utf16ToCodePage(c.cp, ToUtf16(c.utf8)), c.bytes) << c.cp;
    }
}

TEST(CodePage, MissingCharactersAndBadBytesBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCodePage(1252, "a" + kZhongWen + "b"), "a??b");
    // The emoji takes four bytes in UTF-8 and two units in UTF-16 but must give a single question
    // mark.
    EXPECT_EQ(Utf8ToCodePage(936, "x\xF0\x9F\x98\x80y"), "x?y");  // emoji not in GBK
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, so
    // the b would become part of it.
    EXPECT_EQ(CodePageToUtf8(936,
                             "a\xFF"
                             "b"),
              "a?b");
    EXPECT_EQ(CodePageToUtf8(936, "a\xD6"), "a?");  // cut double-byte character
    EXPECT_EQ(Utf8ToCodePage(936, "a\xC3"), "a?");  // cut UTF-8 sequence
}

TEST(CodePage, AnsiAndOemCodePagesAreSettingsDefaultingToGbk) {
    // Variables from the caller's environment would hide the defaults.
    unsetenv("KIV_ACP");
    unsetenv("KIV_OEMCP");
    EXPECT_EQ(AnsiCodePage(), 936u);
    EXPECT_EQ(OemCodePage(), 936u);
    EXPECT_EQ(Utf8ToCodePage(kCodePageAnsi, kZhongWen), "\xD6\xD0\xCE\xC4");
    setenv("KIV_ACP", "1252", 1);
    setenv("KIV_OEMCP", "850", 1);
    EXPECT_EQ(AnsiCodePage(), 1252u);
    EXPECT_EQ(Utf8ToCodePage(kCodePageAnsi, "\xC3\xA9"), "\xE9");
    // The same letter is E9 in 1252 but 82 in 850, which shows that the two settings are kept
    // apart.
    EXPECT_EQ(Utf8ToCodePage(kCodePageOem, "\xC3\xA9"), "\x82");
    // A value that is no number falls back to 936 instead of being an error.
    setenv("KIV_ACP", "junk", 1);
    EXPECT_EQ(AnsiCodePage(), 936u);
    unsetenv("KIV_ACP");
    unsetenv("KIV_OEMCP");
}

}  // namespace
