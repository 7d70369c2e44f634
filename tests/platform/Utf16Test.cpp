/*
 * Checks the UTF-8 and UTF-16 conversions: valid text survives the round trip, and malformed input
 * yields U+FFFD.
 */
#include "platform/Utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripsBmpAndSupplementaryCharacters) {
    const std::string text = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A é 中 😀
    const std::u16string wide = platform::ToUtf16(text);
    // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give 0xD83D and the low ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(wide, (std::u16string{u'A', 0x00E9, 0x4E2D, 0xD83D, 0xDE00}));
    EXPECT_EQ(platform::ToUtf8(wide), text);
}

TEST(Utf16, MalformedInputBecomesReplacementCharacter) {
    EXPECT_EQ(platform::ToUtf16("\xC3"), std::u16string(1, char16_t(0xFFFD)));
    EXPECT_EQ(platform::ToUtf16("\xC0\xAF"), std::u16string(1, char16_t(0xFFFD)));  // overlong '/'
    EXPECT_EQ(platform::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
