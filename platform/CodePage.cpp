/*
 * Converts text between code pages with UTF-8 as the middle form: the UTF-16 functions go through
 * the UTF-8 ones, which hand the bytes to iconv in Convert. The pseudo numbers 0 and 1 are first
 * resolved to real code pages from the environment, which is read again at each use. Convert opens
 * its own iconv descriptor per call, so conversions share no state.
 */
#include "platform/CodePage.h"

#include "platform/Utf16.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace platform {

namespace {

constexpr unsigned kDefaultCodePage = 936;

// The whole text must be a number: "950x" leaves a character unread and gives the default, as does
// a value too large for unsigned. 0 and 1 are refused because they stand for the settings
// themselves, so one pass through Resolve is enough.
unsigned CodePageSetting(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return kDefaultCodePage;
    unsigned value = 0;
    const std::string_view s(text);
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return (ec == std::errc() && ptr == s.data() + s.size() && value > 1) ? value : kDefaultCodePage;
}

unsigned Resolve(unsigned codePage) {
    if (codePage == kCodePageAnsi) return AnsiCodePage();
    if (codePage == kCodePageOem) return OemCodePage();
    return codePage;
}

// Length of the UTF-8 sequence led by `lead` (1 for stray bytes).
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    // Bytes from 0xF8 up also get here; they lead no sequence and count as 1.
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Converts with iconv; an input sequence iconv refuses becomes '?' and is skipped
// (one UTF-8 sequence when the source is UTF-8, one byte otherwise).
std::string Convert(const std::string& from, const std::string& to, std::string_view input, bool fromUtf8) {
    std::string out;
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Unknown code page: keep ASCII, '?' for the rest.
        for (const char c : input) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return out;
    }
    out.reserve(input.size() * 2);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[1024];
    const auto replace = [&](std::size_t skip) {
        out += '?';  // every target here is ASCII-compatible
        // A sequence cut off at the end of the input may be shorter than its lead byte says;
        // without the limit inLeft would wrap below zero.
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
    };
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r != static_cast<std::size_t>(-1)) continue;
        // The buffer is full, not the input bad: its content is already in out, and iconv has
        // moved in and inLeft, so the next round goes on from there.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            replace(fromUtf8 ? Utf8Length(static_cast<unsigned char>(*in)) : 1);
            continue;
        }
        break;
    }
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &o, &oLeft);  // shift back to the initial state
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    ::iconv_close(cd);
    return out;
}

}  // namespace

unsigned AnsiCodePage() { return CodePageSetting("KIV_ACP"); }
unsigned OemCodePage() { return CodePageSetting("KIV_OEMCP"); }

std::string IconvName(unsigned codePage) {
    switch (codePage = Resolve(codePage)) {
        case 936:
            return "GBK";
        case 950:
            return "CP950";
        case 54936:
            return "GB18030";
        case 65001:
            return "UTF-8";
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 20127:
            return "ASCII";
        case 20936:
            return "GB2312";
        case 28591:
            return "ISO-8859-1";
        case 28605:
            return "ISO-8859-15";
        default:
            return "CP" + std::to_string(codePage);
    }
}

std::string CodePageToUtf8(unsigned codePage, std::string_view bytes) {
    // No iconv here: malformed input is dealt with by ToUtf16, not by the replacement in Convert.
    if (Resolve(codePage) == kCodePageUtf8) return ToUtf8(ToUtf16(bytes));
    return Convert(IconvName(codePage), "UTF-8", bytes, false);
}

std::string Utf8ToCodePage(unsigned codePage, std::string_view utf8) {
    if (Resolve(codePage) == kCodePageUtf8) return ToUtf8(ToUtf16(utf8));
    return Convert("UTF-8", IconvName(codePage), utf8, true);
}

std::u16string CodePageToUtf16(unsigned codePage, std::string_view bytes) {
    return ToUtf16(CodePageToUtf8(codePage, bytes));
}

std::string Utf16ToCodePage(unsigned codePage, std::u16string_view utf16) {
    return Utf8ToCodePage(codePage, ToUtf8(utf16));
}

}  // namespace platform
