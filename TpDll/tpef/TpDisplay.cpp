/*
 * Puts text, numbers, dates and table names on the passenger display held in the context. The
 * formatting functions build a zero-terminated wide string and pass it to TP_DisplayTextAt, which
 * resolves the position codes, clips the text, stores it and sets DisplayChanged. The write
 * position in g_column and g_line is shared by all callers: a write leaves it just behind its last
 * character, and the continuation codes and the backspace work from there. The copy and append
 * helpers at the end leave the size of the destination to their caller.
 */
#include "TpDll/tpef/TpDisplay.h"

#include <cstdio>
#include <cstring>

#include "TpDll/tpval/TpCore.h"

namespace {

// The position counts from 1. The initial 0 lies outside the display, so the current-column and
// current-line codes draw nothing until a write or TP_SetDisplayPosition has set it.
std::uint8_t g_column = 0;
std::uint8_t g_line = 0;
char16_t g_wide[kTpDisplayChars + 1];

constexpr unsigned kMaxText = 24;

unsigned WidthLimit(unsigned width) {
    // Indexed by the number of digits: width 3 allows values up to 999, and from width 5 on the
    // limit stays at 65535.
    static const unsigned limits[] = {100, 9, 99, 999, 9999, 65535};
    return width < 6 ? limits[width] : 65535;
}

struct NameEntry {
    unsigned code;
    const char16_t* name;
};

// Returns the first entry with the code, or `other` when the table has none, so an unknown code
// still shows something.
const char16_t* FindName(const NameEntry* table, unsigned count, unsigned code, const char16_t* other) {
    for (unsigned i = 0; i < count; ++i) {
        if (table[i].code == code) return table[i].name;
    }
    return other;
}

const NameEntry kProfiles[] = {{1, u"敬老Ｑ"}, {2, u"敬老Ｒ"}, {3, u"愛心"}, {4, u"陪伴"},
                               {5, u"學生"},   {6, u"軍警"},   {7, u"軍警"}, {8, u"兒童"}};
const NameEntry kModes[] = {{2, u"捷運"}, {3, u"公車"}, {4, u"停車"}};
const NameEntry kBusTypes[] = {{0, u"一般車"}, {1, u"冷氣車"}, {2, u"夜間車"}, {3, u"旅遊車"}, {4, u"小型車"}};
const NameEntry kOperators[] = {{17, u"大都會"}, {18, u"首都"}, {19, u"三重"}, {20, u"新店"}, {21, u"指南"},
                                {22, u"光華"},   {23, u"欣欣"}, {24, u"東南"}, {25, u"大南"}, {26, u"中興"},
                                {27, u"福和"},   {28, u"淡水"}, {29, u"台北"}, {30, u"大有"}};

template <std::size_t N>
void DisplayName(const NameEntry (&table)[N], unsigned code, const char16_t* other, std::uint8_t column,
                 std::uint8_t line) {
    TP_DisplayText(FindName(table, N, code, other), column, line);
}

bool IsDigitForm(char16_t c) { return (c >= u'0' && c <= u'9') || c == 0xB8 || c == 0xB9; }

}  // namespace

void TP_DisplayTextAt(const char16_t* text, std::uint8_t columnCode, std::uint8_t lineCode, int digitOption) {
    TpgContext* context = TP_Context();
    if (context == nullptr || text == nullptr) return;
    unsigned n = TP_WideLength(text);
    if (n > kMaxText) n = kMaxText;
    int column = columnCode;
    // Alignment counts on 24 columns: a text of 10 characters starts at column 14 when
    // right-aligned and at column 7 when centred.
    if (columnCode == kTpColumnRight) column = static_cast<int>(kMaxText - n);
    if (columnCode == kTpColumnCentre) column = static_cast<int>(kMaxText - n) / 2;
    if (columnCode == kTpColumnCurrent) column = g_column;
    int line = lineCode;
    if (lineCode == kTpLineSecond) line = 2;
    if (lineCode == kTpLineNext) line = g_line + 1;
    if (lineCode == kTpLineCurrent) line = g_line;
    char16_t copy[kMaxText];
    for (unsigned i = 0; i < n; ++i) {
        copy[i] = text[i];
        // Works on the copy, so the caller's text keeps its plain digits; 0x30 becomes 0xFF30, for
        // example.
        if (digitOption == 1 && IsDigitForm(copy[i])) copy[i] = static_cast<char16_t>(copy[i] + 0xFF00);
    }
    // A position outside the display returns before the shared position and DisplayChanged are
    // touched, so a rejected write has no effect at all.
    if (column < 1 || column > static_cast<int>(kTpDisplayLineChars) || (line != 1 && line != 2)) return;
    // Column 1 leaves room for 24 characters and column 20 for 5; the rest is cut so that it
    // cannot run into the other line.
    const unsigned room = kTpDisplayLineChars - static_cast<unsigned>(column);
    if (n > room) n = room;
    const unsigned start = kTpDisplayLineChars * static_cast<unsigned>(line - 1) + static_cast<unsigned>(column - 1);
    for (unsigned i = 0; i < n; ++i) context->Display[start + i] = copy[i];
    // The stored column is the one after the last character written: 4 characters from column 3
    // leave it at 7.
    g_column = static_cast<std::uint8_t>(column + static_cast<int>(n));
    g_line = static_cast<std::uint8_t>(line);
    context->DisplayChanged = 1;
}

void TP_DisplayText(const char16_t* text, std::uint8_t column, std::uint8_t line) {
    TP_DisplayTextAt(text, column, line, 0);
}

void TP_DisplayNumber(std::int32_t value, std::uint8_t column, std::uint8_t line, unsigned width, int mode,
                      int digitOption) {
    char16_t buffer[16] = {};
    // The buffer holds 16 characters, and the last one must stay zero as the terminator.
    if (width > 15) width = 15;
    // The 64-bit cast keeps the comparison signed. Against the unsigned limit itself, a negative
    // value would convert to a huge one and show as question marks.
    if (value > static_cast<std::int64_t>(WidthLimit(width))) {
        for (unsigned i = 0; i < width; ++i) buffer[i] = u'?';
    } else {
        TP_FormatNumber(value, buffer, width, mode);
    }
    TP_DisplayTextAt(buffer, column, line, digitOption);
}

void TP_DisplayNumberZeroPadded(std::int32_t value, std::uint8_t column, std::uint8_t line, unsigned width,
                                int digitOption) {
    char16_t buffer[16] = {};
    if (width > 15) width = 15;
    TP_FormatNumber(value, buffer, width, 1);
    // Mode 1 puts all padding in front, so the loop ends at the first character of the number: 42
    // in width 5 becomes 00042. A number as wide as the field has no padding and stays as it is.
    for (unsigned i = 0; buffer[i] == kTpPadding; ++i) buffer[i] = u'0';
    TP_DisplayTextAt(buffer, column, line, digitOption);
}

void TP_DisplayChar(char16_t character, std::uint8_t column, std::uint8_t line, int digitOption) {
    const char16_t text[2] = {character, 0};
    TP_DisplayTextAt(text, column, line, digitOption);
}

void TP_DisplayDateTime(std::int64_t seconds, std::uint8_t column, std::uint8_t line) {
    TP_DateTime when{};
    TP_FromTime(when, seconds);
    char text[32];
    // Years are shown as counted from 1911, so 2010 appears as 99.
    std::snprintf(text, sizeof text, "%3d/%02d/%02d %02d:%02d", when.Year - 1911, when.Month, when.Day, when.Hour,
                  when.Minute);
    TP_DisplayText(TP_ToWide(text), column, line);
}

void TP_DisplayDate(std::uint16_t date, std::uint8_t column, std::uint8_t line) {
    char text[16];
    // The packed date has the day in bits 0 to 4, the month in bits 5 to 8 and the year from 1980
    // in bits 9 to 15; adding 69 gives the same year count as TP_DisplayDateTime. 0x3CB1 holds 30,
    // 5 and 17 and shows as 99/05/17.
    std::snprintf(text, sizeof text, "%3d/%02d/%02d", ((date >> 9) & 0x7F) + 69, (date >> 5) & 0x0F, date & 0x1F);
    TP_DisplayText(TP_ToWide(text), column, line);
}

void TP_DisplayProfileName(unsigned code, std::uint8_t column, std::uint8_t line) {
    DisplayName(kProfiles, code, u"普通", column, line);
}

void TP_DisplayTransportMode(unsigned code, std::uint8_t column, std::uint8_t line) {
    DisplayName(kModes, code, u"???", column, line);
}

void TP_DisplayBusType(unsigned code, std::uint8_t column, std::uint8_t line) {
    DisplayName(kBusTypes, code, u"???", column, line);
}

void TP_DisplayOperatorName(unsigned code, std::uint8_t column, std::uint8_t line) {
    DisplayName(kOperators, code, u"????", column, line);
}

void TP_DisplayBackspace(unsigned n) {
    // The position lies one past the last character, so going back 2 from column 10 gives column 8
    // and blanks columns 8 and 9.
    g_column = static_cast<std::uint8_t>(g_column > n ? g_column - n : 0);
    TpgContext* context = TP_Context();
    if (context == nullptr || (g_line != 1 && g_line != 2)) return;
    for (unsigned c = g_column; c < g_column + n; ++c) {
        if (c >= 1 && c <= kTpDisplayLineChars) context->Display[kTpDisplayLineChars * (g_line - 1u) + c - 1] = u' ';
    }
}

void TP_TrimDisplayLines() {
    TpgContext* context = TP_Context();
    if (context == nullptr) return;
    for (unsigned line = 0; line < 2; ++line) {
        // Runs backwards from the end of each line and stops at the first character that is not a
        // space, so spaces inside a text survive.
        for (unsigned c = kTpDisplayLineChars; c-- > 0;) {
            const unsigned at = kTpDisplayLineChars * line + c;
            if (context->Display[at] != u' ') break;
            context->Display[at] = 0;
        }
    }
}

std::uint8_t TP_DisplayColumn() { return g_column; }
std::uint8_t TP_DisplayLine() { return g_line; }
void TP_SetDisplayPosition(std::uint8_t column, std::uint8_t line) {
    g_column = column;
    g_line = line;
}

void TP_FormatNumber(std::int32_t value, char16_t* output, unsigned width, int mode) {
    // Clears the old content up to its terminator, so the buffer must already hold a
    // zero-terminated string on entry; the callers here pass a zeroed one.
    for (char16_t* p = output; *p != 0; ++p) *p = 0;
    char16_t digits[16];
    TP_IntToWideText(value, digits);
    const unsigned k = TP_WideLength(digits);
    // A number that fills or exceeds the width is written whole, without padding or cutting; an
    // unknown mode is treated the same way.
    if (width <= k || mode < 0 || mode > 2) {
        TP_WideCopy(output, digits);
        return;
    }
    const unsigned pad = width - k;
    // Mode 0 aligns left, 1 right and 2 centres with the odd character behind: 42 in width 5 gets
    // one padding character before it and two after.
    const unsigned before = mode == 0 ? 0 : (mode == 1 ? pad : pad / 2);
    unsigned at = 0;
    for (unsigned i = 0; i < before; ++i) output[at++] = kTpPadding;
    for (unsigned i = 0; i < k; ++i) output[at++] = digits[i];
    while (at < width) output[at++] = kTpPadding;
    output[at] = 0;
}

char* TP_IntToText(std::int32_t value, char* output) {
    // Twelve bytes fit the longest case, -2147483648 with its terminator, so the output must have
    // at least that size.
    std::snprintf(output, 12, "%d", value);
    return output;
}

char16_t* TP_IntToWideText(std::int32_t value, char16_t* output) {
    char text[12];
    TP_IntToText(value, text);
    unsigned i = 0;
    for (; text[i] != 0; ++i) output[i] = static_cast<char16_t>(text[i]);
    output[i] = 0;
    return output;
}

const char16_t* TP_ToWide(const char* text) {
    unsigned i = 0;
    for (; text != nullptr && text[i] != 0 && i < kTpDisplayChars; ++i) {
        // Going through unsigned char keeps bytes above 127 at 128 to 255; where char is signed
        // they would otherwise become 0xFF80 and up.
        g_wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
    g_wide[i] = 0;
    return g_wide;
}

std::uint32_t TP_WideLength(const char16_t* text) {
    std::uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void TP_WideCopy(char16_t* destination, const char16_t* source) {
    unsigned i = 0;
    for (; source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
}

void TP_WideAppend(char16_t* destination, const char16_t* source) {
    TP_WideCopy(destination + TP_WideLength(destination), source);
}

// Copies exactly n characters, does not stop at a zero and adds no terminator; TP_WideAppendN
// writes its own afterwards.
char16_t* TP_WideCopyN(char16_t* destination, const char16_t* source, unsigned n) {
    for (unsigned i = 0; i < n; ++i) destination[i] = source[i];
    return destination;
}

void TP_WideAppendN(char16_t* destination, const char16_t* source, unsigned n) {
    char16_t* end = destination + TP_WideLength(destination);
    TP_WideCopyN(end, source, n);
    end[n] = 0;
}

char16_t* TP_WideFill(char16_t* destination, char16_t character, unsigned n) {
    for (unsigned i = 0; i < n; ++i) destination[i] = character;
    return destination;
}

void TP_WideTrimRight(char16_t* text) {
    // Removes plain spaces only; the kTpPadding characters of TP_FormatNumber stay.
    for (std::uint32_t n = TP_WideLength(text); n > 0 && text[n - 1] == u' '; --n) text[n - 1] = 0;
}

const char* TP_LibraryVersionText() { return "5.5.3          "; }
const char* TP_LibraryDateText() { return "03/09/2007     "; }
