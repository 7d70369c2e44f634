// The passenger display writer, its number formats and wide-text helpers.
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/tpef/TpDisplay.h"

namespace tptest {
namespace {

// Checks what the display calls leave in the context's character buffer. SetUp runs a command to
// bind the context, then blanks the display, sets the position to 0, 0 and clears the change flag,
// so a test sees just its own writes. The tests call the writers with a column and a line, then
// read the buffer back through Line and Columns, which count from 1. The current position is
// shared between calls: continuation codes and backspaces work from where the call before them
// stopped, so the order of calls within a test matters.
class TpDisplayTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        Run(96);  // binds the context
        TP_ResetDisplay(0);
        TP_SetDisplayPosition(0, 0);
        Ctx().DisplayChanged = 0;
    }
    std::u16string Line(int line) {
        std::u16string text;
        for (unsigned i = 0; i < kTpDisplayLineChars; ++i) text += Ctx().Display[kTpDisplayLineChars * (line - 1) + i];
        return text;
    }
    // Columns first..last (1-based) of a line.
    std::u16string Columns(int line, unsigned first, unsigned last) {
        return Line(line).substr(first - 1, last - first + 1);
    }
};

TEST_F(TpDisplayTest, AlignmentCodesPlaceTheText) {
    struct Case {
        std::uint8_t column;
        unsigned first;
    };
    for (const Case& c : {Case{kTpColumnRight, 14}, Case{kTpColumnCentre, 7}, Case{5, 5}}) {
        SCOPED_TRACE(c.column);
        TP_ResetDisplay(0);
        TP_DisplayText(u"ABCDEFGHIJ", c.column, 1);
        EXPECT_EQ(Columns(1, c.first, c.first + 9), u"ABCDEFGHIJ");
        EXPECT_EQ(Line(1).find_first_not_of(u' '), c.first - 1);
        // The position ends one past the text: ten characters from column 14 leave it at 24.
        EXPECT_EQ(TP_DisplayColumn(), c.first + 10);
    }
}

TEST_F(TpDisplayTest, PositionsOutsideTheDisplayWriteNothing) {
    // At 24 characters the text is too long for right or centre alignment and is dropped whole,
    // not cut.
    const std::u16string full = u"123456789012345678901234";
    for (std::uint8_t column : {kTpColumnRight, kTpColumnCentre}) {
        TP_DisplayText(full.c_str(), column, 1);
    }
    TP_DisplayText(u"X", 3, 3);
    TP_DisplayText(u"X", 26, 1);
    EXPECT_EQ(Line(1), std::u16string(25, u' '));
    EXPECT_EQ(Line(2), std::u16string(25, u' '));
    EXPECT_EQ(+Ctx().DisplayChanged, 0);
}

TEST_F(TpDisplayTest, ContinuationCodesFollowThePosition) {
    TP_DisplayText(u"HELLO", 3, 1);
    EXPECT_EQ(+Ctx().DisplayChanged, 1);
    TP_DisplayText(u"!", kTpColumnCurrent, kTpLineCurrent);
    EXPECT_EQ(Columns(1, 3, 8), u"HELLO!");
    TP_DisplayText(u"NEXT", 1, kTpLineNext);
    EXPECT_EQ(Columns(2, 1, 4), u"NEXT");
    TP_DisplayText(u"TWO", 10, kTpLineSecond);
    EXPECT_EQ(Columns(2, 10, 12), u"TWO");
}

TEST_F(TpDisplayTest, TextIsCutAtTheLineEnd) {
    TP_DisplayText(u"ABCDEFGH", 20, 1);
    EXPECT_EQ(Columns(1, 20, 25), u"ABCDE ");
    EXPECT_EQ(Columns(2, 1, 3), u"   ");
}

TEST_F(TpDisplayTest, DigitOptionTakesTheLargeForms) {
    // The last argument asks for the large forms: 0x31 becomes 0xFF31 and 0xB8 becomes 0xFFB8,
    // while the letter stays as it is.
    TP_DisplayTextAt(u"A1\u00b8", 1, 1, 1);
    EXPECT_EQ(Columns(1, 1, 3), (std::u16string{u'A', 0xFF31, 0xFFB8}));
}

TEST_F(TpDisplayTest, NumbersByWidthAndMode) {
    struct Case {
        std::int32_t value;
        unsigned width;
        int mode;
        std::u16string expected;
    };
    const char16_t p = kTpPadding;
    // Mode 0 pads on the right, 1 on the left, 2 on both sides with the odd pad on the right: 42
    // in width 5 has three pads, split one and two. The minus sign takes a place, and a number too
    // wide for its field turns into question marks.
    const Case cases[] = {{123, 2, 1, u"??"},
                          {42, 4, 0, std::u16string(u"42") + p + p},
                          {42, 4, 1, std::u16string{p, p} + u"42"},
                          {42, 5, 2, std::u16string{p} + u"42" + p + p},
                          {-7, 3, 1, std::u16string{p} + u"-7"},
                          {12345, 3, 1, u"???"},
                          {9999, 4, 1, u"9999"},
                          {42, 4, 7, u"42"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TP_ResetDisplay(0);
        TP_DisplayNumber(c.value, 1, 1, c.width, c.mode, 0);
        // Just the expected length is compared, so the mode 7 case says nothing about what follows
        // its two digits.
        EXPECT_EQ(Line(1).substr(0, c.expected.size()), c.expected);
    }
    TP_ResetDisplay(0);
    TP_DisplayNumberZeroPadded(7, 1, 1, 3, 0);
    EXPECT_EQ(Columns(1, 1, 3), u"007");
}

TEST_F(TpDisplayTest, DatesAndNames) {
    // The year since 1980 starts at bit 9, the month at bit 5, the day at bit 0: 27 means 2007,
    // which is shown as 96, that is 2007 less 1911.
    const std::uint16_t date = static_cast<std::uint16_t>((27 << 9) | (3 << 5) | 9);
    TP_DisplayDate(date, 1, 1);
    EXPECT_EQ(Columns(1, 1, 9), u" 96/03/09");
    TP_DisplayDateTime(1173447900, 1, 2);  // 2007-03-09 13:45:00 UTC
    EXPECT_EQ(Columns(2, 1, 15), u" 96/03/09 13:45");
    TP_ResetDisplay(0);
    TP_DisplayProfileName(5, 1, 1);
    TP_DisplayProfileName(99, kTpColumnCurrent, kTpLineCurrent);
    TP_DisplayTransportMode(3, kTpColumnCurrent, kTpLineCurrent);
    TP_DisplayBusType(9, kTpColumnCurrent, kTpLineCurrent);
    EXPECT_EQ(Columns(1, 1, 9), u"學生普通公車???");
    TP_DisplayOperatorName(16, 1, 2);
    EXPECT_EQ(Columns(2, 1, 4), u"????");
}

TEST_F(TpDisplayTest, TrimAndBackspace) {
    TP_DisplayText(u"ABCDE", 1, 1);
    TP_DisplayBackspace(2);
    EXPECT_EQ(Columns(1, 1, 6), u"ABC   ");
    EXPECT_EQ(TP_DisplayColumn(), 4);
    // Three characters are left to remove; the position stops at 0 instead of going negative.
    TP_DisplayBackspace(10);
    EXPECT_EQ(TP_DisplayColumn(), 0);
    EXPECT_EQ(Columns(1, 1, 3), u"   ");
    TP_DisplayText(u"AB", 1, 1);
    TP_TrimDisplayLines();
    EXPECT_EQ(Line(1), std::u16string(u"AB") + std::u16string(23, u'\0'));
    EXPECT_EQ(Line(2), std::u16string(25, u'\0'));
}

TEST_F(TpDisplayTest, WideTextHelpers) {
    char16_t text[32] = {};
    TP_WideCopy(text, u"AB");
    TP_WideAppend(text, u"CD");
    TP_WideAppendN(text, u"EFGH", 2);
    EXPECT_EQ(std::u16string(text), u"ABCDEF");
    // TP_WideCopyN adds no terminator after its 2 characters, so CDEF stays behind them.
    TP_WideCopyN(text, u"xy", 2);
    EXPECT_EQ(std::u16string(text), u"xyCDEF");
    // The blanks overwrite the terminator at index 6; the zeroed array still ends the string at
    // index 9.
    TP_WideFill(text + 6, u' ', 3);
    TP_WideTrimRight(text);
    EXPECT_EQ(TP_WideLength(text), 6u);
    const std::string bytes(60, 'a');
    EXPECT_EQ(TP_WideLength(TP_ToWide(bytes.c_str())), kTpDisplayChars);
    // The byte must widen as unsigned; sign extension would give 0xFFB8.
    EXPECT_EQ(TP_ToWide("\xb8")[0], 0xB8);
    EXPECT_STREQ(TP_LibraryVersionText(), "5.5.3          ");
    EXPECT_STREQ(TP_LibraryDateText(), "03/09/2007     ");
}

}  // namespace
}  // namespace tptest
