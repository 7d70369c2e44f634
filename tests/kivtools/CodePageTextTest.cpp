/*
 * Checks conversions between UTF-16 or UTF-8 text and byte text in a code page, using two Chinese
 * characters whose encodings differ by page. The fixed Big5 functions and the machine-dependent
 * ANSI ones are tested first, then the general functions with their return codes. There, 0 means
 * converted and 1 means nothing was delivered, with the output left empty.
 */
#include "kivtools/CodePageText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::u16string kChinese16 = u"\u4E2D\u6587";

TEST(CodePageText, Big5RoundTripOfWideText) {
    std::string big5;
    WideToCp950(kChinese16, big5);
    EXPECT_EQ(big5, "\xA4\xA4\xA4\xE5");
    std::u16string back;
    Cp950ToWide(big5, back);
    EXPECT_EQ(back, kChinese16);

    std::string utf8;
    Cp950ToWide(big5, utf8);
    EXPECT_EQ(utf8, kChineseUtf8);
}

TEST(CodePageText, AnsiFollowsTheMachineSettingAndMarksMissingCharacters) {
    ::setenv("KIV_ACP", "936", 1);
    std::string gbk;
    // The page takes effect on a call made after the variable is set, so one process can switch
    // from 936 to 1252. The UTF-8 overload is used here and the UTF-16 one below.
    WideToAnsi(kChineseUtf8, gbk);
    EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4");
    std::u16string back;
    AnsiToWide(gbk, back);
    EXPECT_EQ(back, kChinese16);

    ::setenv("KIV_ACP", "1252", 1);
    std::string latin;
    // U+4E2D has no place in page 1252 and becomes a question mark; its neighbours are kept.
    WideToAnsi(u"a\u4E2Db", latin);
    EXPECT_EQ(latin, "a?b");
    ::unsetenv("KIV_ACP");
}

TEST(CodePageText, ResultsOfTheGeneralConversions) {
    // The old content shows that an empty input clears the output as well as returning 1.
    std::string bytes = "stale";
    EXPECT_EQ(WideToMultiByte(u"", bytes, 950), 1);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(WideToMultiByte(u"abc", bytes, 950), 0);
    EXPECT_EQ(bytes, "abc");

    // The byte text ends at its first zero byte.
    std::u16string wide;
    // The explicit length of 5 carries the zero byte into the view; a plain literal would already
    // end there.
    EXPECT_EQ(MultiByteToWide(std::string_view("ab\0cd", 5), wide, 950), 0);
    EXPECT_EQ(wide, u"ab");
    EXPECT_EQ(MultiByteToWide(std::string_view("\0x", 2), wide, 950), 1);
}

TEST(CodePageText, ConversionsBeyondTheScratchAreasFail) {
    std::string bytes;
    // Pins the limits on both sides: 19999 wide units or 9999 bytes pass, and one more is refused
    // whole instead of being cut.
    EXPECT_EQ(WideToMultiByte(std::u16string(19999, u'a'), bytes, 950), 0);
    EXPECT_EQ(bytes.size(), 19999u);
    EXPECT_EQ(WideToMultiByte(std::u16string(20000, u'a'), bytes, 950), 1);
    EXPECT_TRUE(bytes.empty());

    std::u16string wide;
    EXPECT_EQ(MultiByteToWide(std::string(9999, 'a'), wide, 950), 0);
    EXPECT_EQ(MultiByteToWide(std::string(10000, 'a'), wide, 950), 1);
    EXPECT_TRUE(wide.empty());
}

}  // namespace
