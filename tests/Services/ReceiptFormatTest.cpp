// The typed formatter of the receipt line layouts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Services/maintenancereceipt/ReceiptFormat.h"

namespace {

// The tests give FormatReceiptText a printf-like format with a list of typed values, and expect
// either the finished text or no value when the two do not fit together. The limit counts
// characters and defaults to one receipt line. The layout helpers that split a line at commas and
// read its numbers are tested at the end.
std::optional<std::string> Format(const std::string& format, std::vector<ReceiptValue> values,
                                  std::size_t max = kReceiptLineChars) {
    return FormatReceiptText(format, values, max);
}

TEST(ReceiptFormatTest, EachConversionWithAMatchingAndAMismatchingValue) {
    struct Case {
        const char* format;
        std::vector<ReceiptValue> good;
        const char* text;
        std::vector<ReceiptValue> bad;
    };
    // The value's type must match the directive. %u reads 32 bits as unsigned, so -1 becomes
    // 4294967295. For %I64u the halves 1 and 1 give 1 + 1 * 2^32 = 4294967297, and a single half
    // is refused. An empty last list means that the value is missing.
    const std::vector<Case> cases = {
        {"%d", {std::int32_t{-5}}, "-5", {"5"}},
        {"%i", {std::int32_t{42}}, "42", {2.5}},
        {"%u", {std::int32_t{-1}}, "4294967295", {std::int64_t{1}}},
        {"%x", {std::int32_t{255}}, "ff", {"ff"}},
        {"%X", {std::int32_t{255}}, "FF", {1.0}},
        {"%c", {std::int32_t{0x4E2D}}, "中", {"c"}},
        {"%s", {"text"}, "text", {std::int32_t{1}}},
        {"%ls", {"wide"}, "wide", {std::int32_t{1}}},
        {"%f", {1.5}, "1.500000", {std::int32_t{1}}},
        {"%.1f", {123.4}, "123.4", {std::int64_t{1}}},
        {"%lf", {2.25}, "2.250000", {"2"}},
        {"%ld", {std::int32_t{7}}, "7", {std::int64_t{7}}},
        {"%lld", {std::int64_t{1} << 40}, "1099511627776", {2.0}},
        {"%I64d", {std::int64_t{-3}}, "-3", {"x"}},
        // Two 32-bit halves, low then high, make one 64-bit value.
        {"%I64u", {std::int32_t{1}, std::int32_t{1}}, "4294967297", {std::int32_t{1}}},
        {"%03d|%-4s|%+d", {std::int32_t{5}, "ab", std::int32_t{3}}, "005|ab  |+3", {std::int32_t{5}, "ab"}},
        {"%5.2s", {"abcdef"}, "   ab", {}},
        {"%#x", {std::int32_t{16}}, "0x10", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.format, c.good), std::optional<std::string>(c.text)) << c.format;
        EXPECT_EQ(Format(c.format, c.bad), std::nullopt) << c.format;
    }
}

TEST(ReceiptFormatTest, RefusedDirectivesAndPlainText) {
    // Two integers are supplied, so the refusal comes from the directive itself and not from a
    // lack of values.
    for (const char* format : {"%n", "%5n", "%p", "%*d", "%hd", "%lls", "%I64f", "%e", "abc%", "%q"})
        EXPECT_EQ(Format(format, {std::int32_t{1}, std::int32_t{2}}), std::nullopt) << format;
    EXPECT_EQ(Format("100%% done", {}), "100% done");
    // Surplus values are ignored, whereas missing ones are an error.
    EXPECT_EQ(Format("no values", {std::int32_t{1}, "extra"}), "no values");
    EXPECT_EQ(Format("|word|", {}), "|word|");
}

TEST(ReceiptFormatTest, ResultsAreCutAndWidthsBounded) {
    EXPECT_EQ(Format(std::string(300, 'a'), {})->size(), kReceiptLineChars);
    EXPECT_EQ(Format("%s", {std::string(300, 'b')}, kReceiptTextChars)->size(), kReceiptTextChars);
    // Characters, not bytes, are counted.
    EXPECT_EQ(*Format("%s", {std::string("中文字")}, 2), "中文");
    // A huge width or precision makes no huge text.
    EXPECT_EQ(Format("%999999999d", {std::int32_t{1}})->size(), kReceiptLineChars);
    EXPECT_EQ(Format("%.999999999f", {1.0})->size(), kReceiptLineChars);
}

TEST(ReceiptFormatTest, LayoutsSplitAtCommasAndNumbersReadAsDecimals) {
    // Blanks around each piece are removed. An empty text has no pieces, but a lone comma
    // separates two empty ones.
    EXPECT_EQ(SplitLayout(" Total , 300 ,%d, 24 "), (std::vector<std::string>{"Total", "300", "%d", "24"}));
    EXPECT_TRUE(SplitLayout("").empty());
    EXPECT_EQ(SplitLayout(",").size(), 2u);
    EXPECT_EQ(LayoutNumber("300"), 300);
    EXPECT_EQ(LayoutNumber("-12"), -12);
    // The whole text must be a number that fits: "12x" gives 0, not 12, and an overflow gives 0 as
    // well.
    for (const char* text : {"", "x", "12x", "99999999999", "-"}) EXPECT_EQ(LayoutNumber(text), 0) << text;
}

}  // namespace
