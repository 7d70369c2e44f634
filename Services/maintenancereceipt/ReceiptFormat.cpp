/*
 * Turns a layout text and a list of typed values into a UTF-8 text without handing the layout
 * itself to printf. FormatReceiptText walks the format, Parse breaks each directive into a
 * Directive, and the value at `next` is checked for its kind before it is used. Numbers go through
 * snprintf with a directive built anew by Rebuilt, while characters and texts are padded here so
 * that widths count code points, not bytes. SplitLayout and LayoutNumber take apart the
 * comma-separated layout around such a format.
 */
#include "Services/maintenancereceipt/ReceiptFormat.h"

#include <cstdio>
#include <string>

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so a character is counted at its first byte
// only: in C3 A9 the byte A9 masks to 80 and is skipped.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CountChars(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if (!IsContinuation(c)) ++count;
    return count;
}

// Encodes one code point in one to four bytes; 0x20AC becomes E2 82 AC. Surrogates and values
// above 0x10FFFF have no UTF-8 form and become '?', which also covers negative integers, as they
// arrive here as large unsigned numbers.
std::string Utf8Of(std::uint32_t code) {
    std::string out;
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = '?';
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// One parsed directive. An absent width is 0, but an absent precision needs its own flag, since a
// precision of 0 has a meaning.
struct Directive {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    std::size_t width = 0;
    bool hasPrecision = false;
    std::size_t precision = 0;
    bool wide64 = false;
    char conversion = 0;
};

// Reads digits, bounded to `limit`.
std::size_t Digits(std::string_view format, std::size_t& pos, std::size_t limit) {
    // The clamp after each digit keeps the product small however many digits follow: with a limit
    // of 200, "999" goes 9, 99, 200. Without a digit the result is 0 and `pos` stays where it was.
    std::size_t value = 0;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
        value = value * 10 + static_cast<std::size_t>(format[pos++] - '0');
        if (value > limit) value = limit;
    }
    return value;
}

// Parses the directive after '%'; false when it is not one of ours.
bool Parse(std::string_view format, std::size_t& pos, std::size_t limit, Directive& d) {
    // Leading zeros are taken as flags before the width is read, so "05" gives the zero flag and
    // width 5.
    for (; pos < format.size(); ++pos) {
        const char c = format[pos];
        if (c == '-')
            d.left = true;
        else if (c == '+')
            d.plus = true;
        else if (c == ' ')
            d.space = true;
        else if (c == '#')
            d.alternate = true;
        else if (c == '0')
            d.zero = true;
        else
            break;
    }
    d.width = Digits(format, pos, limit);
    // A point without digits means precision 0, as in printf.
    if (pos < format.size() && format[pos] == '.') {
        ++pos;
        d.hasPrecision = true;
        d.precision = Digits(format, pos, limit);
    }
    const std::string_view rest = format.substr(pos);
    bool longLength = false;
    // The longer prefixes are tested first; a test for "l" ahead of "ll" would leave the second l
    // to be read as the conversion.
    if (rest.starts_with("I64")) {
        d.wide64 = true;
        pos += 3;
    } else if (rest.starts_with("ll")) {
        d.wide64 = true;
        pos += 2;
    } else if (rest.starts_with("l")) {
        longLength = true;
        pos += 1;
    }
    // The format ended before its conversion character, as in "%5l".
    if (pos >= format.size()) return false;
    d.conversion = format[pos++];
    switch (d.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            return true;
        // These conversions have no 64-bit form here, so "%lls" or "%I64f" is refused while "%ls"
        // and "%lf" pass.
        case 'c':
        case 's':
        case 'f':
            return !d.wide64;
        default:
            (void)longLength;
            return false;
    }
}

// Pads a text to the width, counted in characters.
std::string Pad(std::string text, const Directive& d) {
    // A two-byte character such as é with width 3 gets two blanks; counting bytes would give one.
    // Of the flags only '-' matters here, so the zero flag never pads a text with zeros.
    const std::size_t chars = CountChars(text);
    if (chars >= d.width) return text;
    const std::string blanks(d.width - chars, ' ');
    return d.left ? text + blanks : blanks + text;
}

// Measures first, then writes into a buffer with one extra byte for the terminator, which the
// resize drops again. An error and an empty output, such as 0 under "%.0d", both give an empty
// text. The type of `value` must match the directive, which the callers ensure by casting.
template <typename T>
std::string Printf(const std::string& directive, T value) {
    const int size = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), directive.c_str(), value);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// The directive rebuilt from checked pieces only, with the flags that suit its conversion.
std::string Rebuilt(const Directive& d, bool signedConversion) {
    // The '+' and blank flags suit signed conversions only, and '#' is undefined for d, i and u,
    // so unsuitable flags are dropped. I64 becomes the standard "ll" and a single l disappears,
    // because the caller then passes a plain int: "%I64d" turns into "%lld", "%ld" into "%d".
    std::string text = "%";
    if (d.left) text += '-';
    if (signedConversion && d.plus) text += '+';
    if (signedConversion && d.space) text += ' ';
    if (d.alternate && d.conversion != 'd' && d.conversion != 'i' && d.conversion != 'u') text += '#';
    if (d.zero) text += '0';
    if (d.width > 0) text += std::to_string(d.width);
    if (d.hasPrecision) text += "." + std::to_string(d.precision);
    if (d.wide64) text += "ll";
    text += d.conversion;
    return text;
}

// The integer a directive takes: one value, or for 64 bits two 32-bit halves.
bool TakeInteger(ReceiptValues values, std::size_t& next, bool wide64, std::int64_t& out) {
    // On failure `next` is left unchanged.
    if (next >= values.size()) return false;
    const ReceiptValue& first = values[next];
    if (!wide64) {
        // A 64-bit value is refused here, not narrowed.
        if (first.GetKind() != ReceiptValue::Kind::Int) return false;
        out = first.Integer();
        ++next;
        return true;
    }
    if (first.GetKind() == ReceiptValue::Kind::Int64) {
        out = first.Integer();
        ++next;
        return true;
    }
    if (first.GetKind() != ReceiptValue::Kind::Int || next + 1 >= values.size() ||
        values[next + 1].GetKind() != ReceiptValue::Kind::Int)
        return false;
    // Going through unsigned 32 bits stops a negative low half from spreading its sign into the
    // high half. Low 2 and high 1 give 4294967298.
    const auto low = static_cast<std::uint32_t>(first.Integer());
    const auto high = static_cast<std::uint32_t>(values[next + 1].Integer());
    out = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    next += 2;
    return true;
}

}  // namespace

// Cuts only in front of a character's first byte, so no character is split: "aéb" cut to 2
// characters keeps the three bytes of "aé".
std::string CutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i])) continue;
        if (chars == maxChars) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::optional<std::string> FormatReceiptText(std::string_view format, ReceiptValues values, std::size_t maxChars) {
    std::string out;
    std::size_t next = 0;
    // Widths and precisions above the limit could only make text that is cut.
    const std::size_t limit = maxChars + 1;
    for (std::size_t pos = 0; pos < format.size();) {
        const char c = format[pos++];
        // Literal bytes are copied one by one; '%' is ASCII and can't occur inside a multi-byte
        // UTF-8 character.
        if (c != '%') {
            out += c;
            continue;
        }
        if (pos < format.size() && format[pos] == '%') {
            out += '%';
            ++pos;
            continue;
        }
        Directive d;
        if (!Parse(format, pos, limit, d)) return std::nullopt;
        switch (d.conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                std::int64_t value = 0;
                if (!TakeInteger(values, next, d.wide64, value)) return std::nullopt;
                // The sign decides both the flags that survive in Rebuilt and the type passed to
                // snprintf, and the two have to agree.
                const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
                const std::string directive = Rebuilt(d, isSigned);
                if (d.wide64)
                    out += isSigned ? Printf(directive, static_cast<long long>(value))
                                    : Printf(directive, static_cast<unsigned long long>(value));
                else
                    out += isSigned ? Printf(directive, static_cast<int>(value))
                                    : Printf(directive, static_cast<unsigned>(static_cast<std::uint32_t>(value)));
                break;
            }
            case 'c': {
                if (next >= values.size() || values[next].GetKind() != ReceiptValue::Kind::Int) return std::nullopt;
                out += Pad(Utf8Of(static_cast<std::uint32_t>(values[next++].Integer())), d);
                break;
            }
            case 's': {
                if (next >= values.size() || values[next].GetKind() != ReceiptValue::Kind::Text) return std::nullopt;
                const std::string& text = values[next++].Text();
                out += Pad(d.hasPrecision ? CutToChars(text, d.precision) : text, d);
                break;
            }
            case 'f': {
                // Integers are not converted to reals; one under %f fails the whole text.
                if (next >= values.size() || values[next].GetKind() != ReceiptValue::Kind::Real) return std::nullopt;
                out += Printf(Rebuilt(d, true), values[next++].Real());
                break;
            }
            default:
                return std::nullopt;
        }
        // Keeps the text bounded while directives remain. A character takes at most 4 bytes, so
        // more than 4 * limit bytes of UTF-8 hold more than `limit` characters, and what is cut
        // here would go in the final cut too. Parsing continues, so a bad directive further on
        // still fails the text.
        if (out.size() > 4 * limit) out = CutToChars(out, limit);
    }
    return CutToChars(out, maxChars);
}

// "Total %d, 10, 2" gives "Total %d", "10" and "2". There is no escape for a comma, so a format
// that contains one yields an extra part. A trailing comma yields an empty last part.
std::vector<std::string> SplitLayout(std::string_view layout) {
    std::vector<std::string> parts;
    if (layout.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = layout.find(',', start);
        std::string_view part = layout.substr(start, comma == std::string_view::npos ? comma : comma - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\r'))
            part.remove_suffix(1);
        parts.emplace_back(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

// One optional sign, then digits only: "-5" gives -5, while "12a", a lone sign and an empty part
// give 0. A caller can't tell these from a real 0.
std::int32_t LayoutNumber(std::string_view part) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < part.size() && (part[pos] == '-' || part[pos] == '+')) negative = part[pos++] == '-';
    if (pos == part.size()) return 0;
    std::int64_t value = 0;
    for (; pos < part.size(); ++pos) {
        if (part[pos] < '0' || part[pos] > '9') return 0;
        value = value * 10 + (part[pos] - '0');
        // Tested after each digit, so the 64-bit value can't overflow on a long part; a magnitude
        // above INT32_MAX gives 0.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
