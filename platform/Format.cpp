/*
 * Formats text from a printf-style format and typed arguments, with Windows length prefixes.
 * AppendFormatArgs copies literal text and lets ParseSpec turn each directive into a Spec, taking
 * `*` values from the argument list on the way. It then checks the next argument's kind and passes
 * it to the matching Append function. A directive that does not fit its argument becomes a visible
 * placeholder. The wide version formats in UTF-8 and converts the result.
 */
#include "platform/Format.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

constexpr int kMaxField = 65536;  // width and precision are clamped to this

struct Spec {
    std::string_view text;  // the directive as written, for placeholders
    // Room for the five different flags and one byte more.
    char flags[6] = {};
    int flagCount = 0;
    bool left = false;
    // -1 means not given, for width and precision alike; a precision of 0 is a real value.
    int width = -1;
    int precision = -1;
    unsigned lengthBits = 32;
    bool wideLength = false;  // 'l' / 'w' (for %c, %s: no difference here)
    char conversion = 0;
};

bool IsInteger(const FormatArg& a) {
    return a.GetKind() == FormatArg::Kind::Signed || a.GetKind() == FormatArg::Kind::Unsigned;
}

// Start of the UTF-8 character that contains byte `pos` of `s` (pos <= size).
std::size_t CharBoundary(std::string_view s, std::size_t pos) {
    while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

// Byte length of the first `chars` characters of `s`, and how many there were.
std::pair<std::size_t, std::size_t> PrefixOfChars(std::string_view s, std::size_t chars) {
    std::size_t count = 0, i = 0;
    while (i < s.size() && count < chars) {
        // One byte is taken whatever it is, so a stray continuation byte counts as a character and
        // the loop still moves on. For "é1" with `chars` 1 the result is {2, 1}.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return {i, count};
}

// The body's length in characters comes separately, because its byte count would give too little
// padding for non-ASCII text. Padding on the right is blank whatever `fill` is.
void AppendPadded(std::string& out, std::string_view body, std::size_t bodyChars, const Spec& spec, char fill = ' ') {
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    const std::size_t pad = width > bodyChars ? width - bodyChars : 0;
    if (!spec.left) out.append(pad, fill);
    out.append(body);
    if (spec.left) out.append(pad, ' ');
}

// snprintf of one checked directive; `spec` holds only characters we put there.
template <typename T>
void AppendPrintf(std::string& out, const char* cspec, T value) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, cspec, value);
    if (n < 0) return;
    // n is the full length even when the buffer was too small; longer output is printed again
    // straight into `out`.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    const std::size_t at = out.size();
    // The extra byte is for the zero snprintf writes at the end; the last resize drops it.
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, cspec, value);
    out.resize(at + static_cast<std::size_t>(n));
}

// Builds "%<flags><width>.<precision><length><conversion>" for snprintf.
void BuildCSpec(char* cspec, const Spec& spec, const char* length, char conversion) {
    // The result fits the callers' 48 bytes: at most five flags, five digits each for width and
    // precision, since both are clamped to 65536, and a few fixed characters.
    char* p = cspec;
    *p++ = '%';
    for (int i = 0; i < spec.flagCount; ++i) *p++ = spec.flags[i];
    if (spec.width >= 0) p += std::snprintf(p, 12, "%d", spec.width);
    if (spec.precision >= 0) p += std::snprintf(p, 13, ".%d", spec.precision);
    while (*length) *p++ = *length++;
    *p++ = conversion;
    *p = '\0';
}

void AppendInteger(std::string& out, const Spec& spec, const FormatArg& arg) {
    // The wider of directive and argument counts, so a 64-bit value given to a plain %d is not cut
    // to 32 bits.
    const unsigned bits = std::max(spec.lengthBits, arg.Bits());
    char cspec[48];
    const char conv = spec.conversion == 'i' ? 'd' : spec.conversion;
    // The value is passed to snprintf as a 64-bit integer, so the length is "ll" whatever the
    // format said.
    BuildCSpec(cspec, spec, "ll", conv);
    if (conv == 'd') {
        long long v = arg.Int();
        if (arg.GetKind() == FormatArg::Kind::Unsigned) {
            v = static_cast<long long>(arg.UInt());
            if (arg.Bits() == bits && bits < 64) {  // same width: read as the signed type
                const unsigned long long sign = 1ULL << (bits - 1);
                // Sign extension by arithmetic: for 32 bits, 0xFFFFFFFF ^ 0x80000000 is
                // 0x7FFFFFFF, and subtracting 0x80000000 gives -1. Under %I64d the same argument
                // is narrower than the directive and prints as 4294967295.
                v = static_cast<long long>((arg.UInt() ^ sign) - sign);
            }
        }
        AppendPrintf(out, cspec, v);
    } else {
        unsigned long long v = arg.UInt();
        if (arg.GetKind() == FormatArg::Kind::Signed) {
            v = static_cast<unsigned long long>(arg.Int());
            // Removes the sign bits gained by widening: a 32-bit -1 under %x prints ffffffff, not
            // sixteen f's.
            if (bits < 64) v &= (1ULL << bits) - 1;
        }
        AppendPrintf(out, cspec, v);
    }
}

void AppendText(std::string& out, const Spec& spec, const FormatArg& arg) {
    std::string converted;
    std::string_view text;
    if (arg.GetKind() == FormatArg::Kind::Narrow) {
        // A null string prints as "(null)", and precision applies to that text too, so %.3s gives
        // "(nu".
        text = arg.Narrow() ? std::string_view(arg.Narrow(), arg.Size()) : std::string_view("(null)");
    } else if (arg.Wide()) {
        std::u16string_view wide(arg.Wide(), arg.Size());
        // Saves converting a long string of which little is printed. If the cut splits a surrogate
        // pair, the broken half lies past the last character that is kept.
        if (spec.precision >= 0 && wide.size() > static_cast<std::size_t>(spec.precision) * 2)
            wide = wide.substr(0, static_cast<std::size_t>(spec.precision) * 2);  // enough for `precision` characters
        converted = ToUtf8(wide);
        text = converted;
    } else {
        text = "(null)";
    }
    std::size_t chars;
    if (spec.precision >= 0) {
        const auto [bytes, count] = PrefixOfChars(text, static_cast<std::size_t>(spec.precision));
        text = text.substr(0, bytes);
        chars = count;
    } else {
        // Counting stops at the width, since a longer text gets no padding anyway. Without a width
        // the count is not needed.
        chars = spec.width > 0 ? PrefixOfChars(text, static_cast<std::size_t>(spec.width)).second : 0;
    }
    AppendPadded(out, text, chars, spec);
}

void AppendChar(std::string& out, const Spec& spec, const FormatArg& arg) {
    std::string body;
    // A signed 8-bit argument is appended as a raw byte, so UTF-8 text passed one byte at a time
    // comes out intact. Other integers are taken as code points.
    if (arg.GetKind() == FormatArg::Kind::Signed && arg.Bits() == 8) {
        body += static_cast<char>(arg.Int());
    } else {
        // A negative value becomes a large 32-bit number, which is above the last code point and
        // so prints as '?'.
        const unsigned long long cp = arg.GetKind() == FormatArg::Kind::Signed
                                          ? static_cast<unsigned long long>(arg.Int()) & 0xFFFFFFFFULL
                                          : arg.UInt();
        AppendUtf8(body, cp > 0x10FFFF ? U'?' : static_cast<char32_t>(cp));
    }
    // Character 0 adds no zero byte to the text; %3c then gives three blanks.
    if (body == std::string_view("\0", 1)) body.clear();
    AppendPadded(out, body, body.empty() ? 0 : 1, spec);
}

void AppendPointer(std::string& out, const Spec& spec, const FormatArg& arg) {
    char buffer[24];
    // Prints sixteen upper-case hex digits without a 0x prefix. Width and '-' are applied
    // afterwards by AppendPadded; precision and the other flags have no effect.
    const int n = std::snprintf(buffer, sizeof buffer, "%016llX",
                                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arg.Pointer())));
    AppendPadded(out, std::string_view(buffer, static_cast<std::size_t>(n)), static_cast<std::size_t>(n), spec);
}

// Shows the directive as written, for example "<bad %d>", so the rest of the message stays
// readable.
void Placeholder(std::string& out, const char* what, std::string_view directive) {
    out += '<';
    out += what;
    out += ' ';
    out.append(directive);
    out += '>';
}

// Parses the directive at format[i] == '%'; returns the index after it.
std::size_t ParseSpec(std::string_view format, std::size_t i, Spec& spec, std::span<const FormatArg> args,
                      std::size_t& next, bool& missing, bool& bad) {
    // Kept so that spec.text can cover the whole directive, from the percent sign to the
    // conversion.
    const std::size_t start = i++;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
        if (format[i] == '-') spec.left = true;
        // Repeated flags are stored once, which keeps the array within bounds however many are
        // written.
        if (spec.flagCount < 5 &&
            std::string_view(spec.flags, spec.flagCount).find(format[i]) == std::string_view::npos)
            spec.flags[spec.flagCount++] = format[i];
        ++i;
    }
    // Takes a width or precision from the arguments. `next` is shared with the caller, so these
    // come before the value itself, as in printf. On failure the field keeps its -1 and the caller
    // prints a placeholder.
    const auto takeStar = [&](int& field, bool isWidth) {
        if (next >= args.size()) {
            missing = true;
            return;
        }
        const FormatArg& a = args[next++];
        if (!IsInteger(a)) {
            bad = true;
            return;
        }
        // Unsigned values are clamped before the cast, as a very large one would otherwise turn
        // negative.
        long long v = a.GetKind() == FormatArg::Kind::Signed
                          ? a.Int()
                          : static_cast<long long>(std::min<unsigned long long>(a.UInt(), kMaxField));
        if (v < 0) {
            // A negative width means left alignment: -5 acts like the '-' flag with width 5.
            if (isWidth) {
                spec.left = true;
                if (std::string_view(spec.flags, spec.flagCount).find('-') == std::string_view::npos &&
                    spec.flagCount < 5)
                    spec.flags[spec.flagCount++] = '-';
                v = -v;
            } else {
                v = -1;  // a negative precision is as if none were given
            }
        }
        field = static_cast<int>(std::min<long long>(v, kMaxField));
    };
    const auto digits = [&]() {
        long long v = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            // Clamping at each digit keeps a long run of digits from overflowing.
            v = std::min<long long>(v * 10 + (format[i] - '0'), kMaxField);
            ++i;
        }
        return static_cast<int>(v);
    };
    if (i < format.size() && format[i] == '*') {
        ++i;
        takeStar(spec.width, true);
    } else if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        spec.width = digits();
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            ++i;
            takeStar(spec.precision, false);
        } else {
            // With no digits after the dot this gives 0, so "%.f" means a precision of 0, not the
            // default.
            spec.precision = digits();
        }
    }
    const auto starts = [&](std::string_view s) { return format.substr(i, s.size()) == s; };
    // The longer prefixes are tried before the single letters; otherwise "I64d" would be read as
    // 'I' with '6' as its conversion.
    if (starts("I64")) {
        spec.lengthBits = 64;
        i += 3;
    } else if (starts("I32")) {
        spec.lengthBits = 32;
        i += 3;
    } else if (starts("ll")) {
        spec.lengthBits = 64;
        i += 2;
    } else if (starts("hh")) {
        spec.lengthBits = 8;
        i += 2;
    } else if (i < format.size()) {
        switch (format[i]) {
            case 'h':
                spec.lengthBits = 16;
                ++i;
                break;
            // The length stays at 32 bits, because long has 32 bits on Windows.
            case 'l':
            case 'w':
                spec.wideLength = true;
                ++i;
                break;
            case 'I':
            case 'z':
            case 'j':
            case 't':
                spec.lengthBits = 64;
                ++i;
                break;
            // Skipped without effect: floating-point arguments are passed on as double.
            case 'L':
                ++i;
                break;
            default:
                break;
        }
    }
    // A format that ends inside a directive gives a conversion of 0, which the caller prints as
    // plain text.
    spec.conversion = i < format.size() ? format[i++] : '\0';
    spec.text = format.substr(start, i - start);
    return i;
}

}  // namespace

void AppendFormatArgs(std::string& out, std::string_view format, std::span<const FormatArg> args,
                      std::size_t maxLength) {
    // `out` may already hold text; the limit counts just the bytes added after this point.
    const std::size_t origin = out.size();
    // Ends the loop once enough was added. One piece may still overshoot, and the cut after the
    // loop deals with that.
    const auto full = [&] { return maxLength != kNoLimit && out.size() - origin >= maxLength; };
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size() && !full()) {
        const std::size_t percent = format.find('%', i);
        if (percent != i) {
            const std::size_t stop = percent == std::string_view::npos ? format.size() : percent;
            out.append(format.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        Spec spec;
        bool missing = false, bad = false;
        i = ParseSpec(format, i, spec, args, next, missing, bad);
        if (spec.conversion == '\0') {  // a lone '%' at the end
            out.append(spec.text);
            break;
        }
        const char c = spec.conversion;
        const bool known = std::string_view("diuoxXcCsSfFeEgGaApn").find(c) != std::string_view::npos;
        if (!known) {
            // No value argument is used up here, although a '*' in the directive has already taken
            // its own.
            Placeholder(out, "bad", spec.text);
            continue;
        }
        // Once the arguments run out, later directives that need one are marked missing as well.
        if (!missing && !bad && next >= args.size()) missing = true;
        if (missing) {
            Placeholder(out, "missing", spec.text);
            continue;
        }
        // Taken before the check for bad directives, so a rejected one still uses up its argument
        // and the following ones stay matched to theirs.
        const FormatArg& arg = args[next++];
        const FormatArg::Kind kind = arg.GetKind();
        // In printf %n stores a count through a pointer; here it is refused and nothing is written
        // through the argument.
        if (bad || c == 'n') {
            Placeholder(out, "bad", spec.text);
            continue;
        }
        switch (c) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                // The kind is checked because snprintf has undefined behaviour when the value's
                // type does not fit the directive.
                if (IsInteger(arg))
                    AppendInteger(out, spec, arg);
                else
                    Placeholder(out, "bad", spec.text);
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (kind == FormatArg::Kind::Double) {
                    char cspec[48];
                    BuildCSpec(cspec, spec, "", c);
                    AppendPrintf(out, cspec, arg.Double());
                } else {
                    Placeholder(out, "bad", spec.text);
                }
                break;
            case 's':
            case 'S':
                if (kind == FormatArg::Kind::Narrow || kind == FormatArg::Kind::Wide)
                    AppendText(out, spec, arg);
                else
                    Placeholder(out, "bad", spec.text);
                break;
            case 'c':
            case 'C':
                if (IsInteger(arg))
                    AppendChar(out, spec, arg);
                else
                    Placeholder(out, "bad", spec.text);
                break;
            case 'p':
                if (kind == FormatArg::Kind::Pointer)
                    AppendPointer(out, spec, arg);
                else
                    Placeholder(out, "bad", spec.text);
                break;
            default:
                break;
        }
    }
    // Cuts at the start of a character. With maxLength 4 and "abcé", byte 4 is the second half of
    // the é, so the text ends after "abc".
    if (maxLength != kNoLimit && out.size() - origin > maxLength) {
        const std::string_view added(out.data() + origin, out.size() - origin);
        out.resize(origin + CharBoundary(added, maxLength));
    }
}

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args, std::size_t maxLength) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    AppendFormatArgs(out, format, args, maxLength);
    return out;
}

std::u16string FormatArgsW(std::u16string_view format, std::span<const FormatArg> args, std::size_t maxUnits) {
    // Formatted without a limit, because maxUnits counts UTF-16 units and not the UTF-8 bytes that
    // FormatArgs would count.
    std::u16string out = ToUtf16(FormatArgs(ToUtf8(format), args));
    if (maxUnits != kNoLimit && out.size() > maxUnits) {
        std::size_t cut = maxUnits;
        // If the last unit kept is the first half of a surrogate pair, it is dropped too, so the
        // result can be one unit shorter than maxUnits.
        if (cut > 0 && out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF) --cut;
        out.resize(cut);
    }
    return out;
}

}  // namespace platform
