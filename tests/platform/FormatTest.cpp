/*
 * Checks printf-style formatting with Windows directives, giving UTF-8 or UTF-16 text. The
 * arguments keep their types, so a wrong or missing one shows as a placeholder in the output. The
 * remaining tests cover length limits, which cut only between whole characters.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

using platform::Format;

TEST(Format, WindowsDirectives) {
    // The second character takes three bytes in UTF-8 (E4 B8 AD), so widths and precisions reveal
    // whether they count bytes or characters.
    const std::u16string wide = u"W\u4E2D";
    const char16_t* wideText = u"wide";
    const std::string narrow = "narrow";
    const char* nullText = nullptr;
    struct Case {
        std::string actual;
        std::string expected;
    };
    // Integers follow the directive's width: -1 is ffffffff under %x but sixteen f's under %I64x,
    // and 4294967295u under %d is -1. Widths and precisions count characters, so %4s pads a
    // two-character text with two spaces and %.2s keeps six bytes here. A negative width taken
    // from an argument means left-aligned. 2.25 lies exactly between 2.2 and 2.3 and rounds to the
    // even digit.
    const Case cases[] = {
        {Format("%d|%u|%x|%X", 42, 42u, 255, 255), "42|42|ff|FF"},
        {Format("%02d:%02d", 5, 7), "05:07"},
        {Format("%ld %lu", -3L, 4000000000UL), "-3 4000000000"},
        {Format("%I64d %I64u %I64X", INT64_MIN, UINT64_MAX, std::uint64_t{0xABCDEF0123}),
         "-9223372036854775808 18446744073709551615 ABCDEF0123"},
        {Format("%d", std::int64_t{1} << 40), "1099511627776"},  // never cut to 32 bits
        {Format("%u %x", -1, -1), "4294967295 ffffffff"},
        {Format("%I64x", -1), "ffffffffffffffff"},
        {Format("%d", 4294967295u), "-1"},
        {Format("%d", std::uint8_t{200}), "200"},
        {Format("%-21s|", "left"), "left                 |"},
        {Format("%8s|%-3s|", "ab", "abcd"), "      ab|abcd|"},
        {Format("%.3s", "abcdef"), "abc"},
        {Format("%.1900s", narrow), "narrow"},
        {Format("%s %s %S %ls %ws", narrow, wideText, wide, wideText, std::u16string_view(wide)),
         "narrow wide W\xE4\xB8\xAD wide W\xE4\xB8\xAD"},
        {Format("%.2s|%4s|", "\xE4\xB8\xAD\xE6\x96\x87x", wide), "\xE4\xB8\xAD\xE6\x96\x87|  W\xE4\xB8\xAD|"},
        {Format("%s", nullText), "(null)"},
        {Format("%c%c%C", 'A', 0x4E2D, u'z'), "A\xE4\xB8\xADz"},
        {Format("%f %.1f %e", 1.5, 2.25, 1000.0), "1.500000 2.2 1.000000e+03"},
        {Format("%5.1f|%-6.2f|", 3.14159, 2.0f), "  3.1|2.00  |"},
        {Format("%*d|%-*d|%.*s", 4, 7, 3, 1, 2, "xyz"), "   7|1  |xy"},
        {Format("%*d", -4, 7), "7   "},
        {Format("%+d % d %#x %#o", 5, 5, 255, 8), "+5  5 0xff 010"},
        {Format("100%% %d%%", 3), "100% 3%"},
        {Format("%p", reinterpret_cast<const void*>(std::uintptr_t{0x1234})), "0000000000001234"},
        {Format("%i %hd %lld", 1, short{-2}, -3LL), "1 -2 -3"},
        {Format("no directives"), "no directives"},
        {Format("trailing %"), "trailing %"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MismatchedOrMissingArgumentsShowAPlaceholder) {
    int value = 0;
    EXPECT_EQ(Format("%s|%d", 5, "x"), "<bad %s>|<bad %d>");
    EXPECT_EQ(Format("%d %s", 1), "1 <missing %s>");
    EXPECT_EQ(Format("%f", 3), "<bad %f>");
    // Nothing may be written through the pointer, yet the argument is used up, so 9 still reaches
    // %d.
    EXPECT_EQ(Format("%n|%d", &value, 9), "<bad %n>|9");
    EXPECT_EQ(value, 0);
    // The width argument is the wrong one here, and the placeholder stands for the whole
    // directive.
    EXPECT_EQ(Format("%*d", "w", 1), "<bad %*d>");
    EXPECT_EQ(Format("%y %d", 1), "<bad %y> 1");
    EXPECT_EQ(Format("%d", 1, 2, 3), "1");
    EXPECT_EQ(Format("%-08.3I64q%d", 1), "<bad %-08.3I64q>1");  // unknown conversion consumes nothing
}

TEST(Format, OutputIsBoundedAtACharacterBoundary) {
    EXPECT_EQ(platform::FormatN(5, "%s-%d", "abcdef", 1), "abcde");
    // After "ab" two bytes are left, but the next character needs three, so it is dropped whole.
    EXPECT_EQ(platform::FormatN(4, "ab%s", "\xE4\xB8\xAD\xE6\x96\x87"), "ab");
    EXPECT_EQ(platform::FormatN(100, "%d", 12), "12");
    // The limit also holds for padding: the digit would come after 99999 spaces, so only three
    // spaces remain.
    EXPECT_EQ(platform::FormatN(3, "%100000d", 1), "   ");
    EXPECT_EQ(Format("%99999999d", 1).size(), 65536u);  // widths are clamped
}

TEST(Format, WideVariants) {
    EXPECT_EQ(platform::FormatW("%s=%d", u"\u4E2D", 3), u"\u4E2D=3");
    EXPECT_EQ(platform::FormatW(u"%S/%s", "a", std::u16string(u"b")), u"a/b");
    // The second character takes two UTF-16 units and only one is left after "a".
    EXPECT_EQ(platform::FormatWN(2, u"a%s", u"\U0001F600"), u"a");  // pair never split
}

}  // namespace
