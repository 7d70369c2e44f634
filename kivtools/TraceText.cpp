/*
 * Builds the pieces of a trace line and the UTF-16 form of its text. The UTF-8 functions share one
 * rule: continuation bytes count nothing and a lead byte from 0xF0 up counts two units, for a
 * surrogate pair. Padding and cutting therefore measure text in the same units.
 */
#include "kivtools/TraceText.h"

#include "platform/Utf16.h"

#include <array>
#include <charconv>

namespace tracetext {

namespace {

// Each name is blank-padded to seven characters, so what follows it in a line keeps its column.
constexpr std::array<std::string_view, kMaxLevel + 1> kLevelNames = {"NONE   ", "ERROR  ", "WARNING",
                                                                     "INFO   ", "DEBUG  ", "PRINTF "};

constexpr std::size_t kMaxBaseName = 512;

void AppendTwo(unsigned value, std::string& out) {
    // The remainder drops higher digits, so exactly two characters come out: 7 gives 07 and 123
    // gives 23.
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

void AppendThree(unsigned value, std::string& out) {
    out += static_cast<char>('0' + value / 100 % 10);
    AppendTwo(value % 100, out);
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// UTF-16 units of the character led by `lead`.
std::size_t UnitsOfLead(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

}  // namespace

std::string_view LevelName(int level) {
    return level >= 0 && level <= kMaxLevel ? kLevelNames[static_cast<std::size_t>(level)] : kLevelNames[0];
}

void AppendLineTimestamp(const platform::SystemTime& t, std::string& out) {
    AppendTwo(t.wMonth, out);
    out += '/';
    AppendTwo(t.wDay, out);
    out += '/';
    AppendTwo(t.wYear % 100, out);
    out += ' ';
    AppendTwo(t.wHour, out);
    out += ':';
    AppendTwo(t.wMinute, out);
    out += ':';
    AppendTwo(t.wSecond, out);
    out += ", ";
    AppendThree(t.wMilliseconds, out);
}

std::string FileTimestamp(const platform::SystemTime& t) {
    std::string out;
    AppendTwo(t.wMonth, out);
    out += '-';
    AppendTwo(t.wDay, out);
    out += '-';
    AppendTwo(t.wYear % 100, out);
    out += ' ';
    AppendTwo(t.wHour, out);
    out += 'H';
    AppendTwo(t.wMinute, out);
    out += 'm';
    AppendTwo(t.wSecond, out);
    out += " - ";
    AppendThree(t.wMilliseconds, out);
    return out;
}

bool ModuleName(std::string_view sourcePath, std::string& module) {
    const auto slash = sourcePath.find_last_of("\\/");
    std::string_view base = slash == std::string_view::npos ? sourcePath : sourcePath.substr(slash + 1);
    // Only the last extension goes: a.b.cpp becomes A.B before padding.
    if (const auto dot = base.find_last_of('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    if (base.size() >= kMaxBaseName) return false;
    module.assign(base);
    // Only ASCII letters change, so the bytes of multi-byte characters stay intact whatever the
    // locale.
    for (char& c : module)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A name of 21 units or more is kept whole, so the column can be exceeded; CTRACE gets 15
    // blanks.
    if (const std::size_t units = Utf16Units(module); units < kModuleWidth) module.append(kModuleWidth - units, ' ');
    return true;
}

std::size_t PrefixForUtf16Units(std::string_view text, std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsContinuation(c)) continue;
        units += UnitsOfLead(c);
        // Here i is the lead byte of the first character that does not fit. With a limit of 2, the
        // letter a followed by a four-byte character counts 1, then 3, and the result is 1.
        if (units > maxUnits) return i;
    }
    return text.size();
}

std::size_t Utf16Units(std::string_view text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!IsContinuation(c)) units += UnitsOfLead(c);
    }
    return units;
}

void AssignUtf16(std::string_view text, std::u16string& out) {
    // An ASCII prefix (as a rule the whole line) widens in one pass over sized storage.
    out.resize(text.size());
    std::size_t i = 0;
    for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) out[i] = static_cast<char16_t>(text[i]);
    // Drops the slots sized for bytes but not filled; from the first non-ASCII byte on, units are
    // appended, as several bytes may make one unit.
    out.resize(i);
    while (i < text.size()) {
        // ASCII widens in place; a run of other bytes (whole UTF-8 sequences) goes through the converter.
        std::size_t j = i;
        while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
        for (; i < j; ++i) out += static_cast<char16_t>(text[i]);
        while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) ++j;
        if (j > i) {
            // ASCII bytes never occur inside a multi-byte sequence, so a run bounded by them
            // splits no character between two conversions.
            out += platform::ToUtf16(text.substr(i, j - i));
            i = j;
        }
    }
}

void AppendPadded(int value, int width, std::string& out) {
    std::array<char, 16> digits{};
    const bool negative = value < 0;
    // Negating as unsigned also covers the smallest int, whose magnitude does not fit in an int.
    const auto magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const auto length = static_cast<int>(end - digits.data());
    if (negative) {
        out += '-';
        // The sign uses up one place of the width, as in printf: -5 at width 3 gives -05.
        --width;
    }
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits.data(), end);
}

}  // namespace tracetext
