/*
 * Converts text between UTF-16 or UTF-8 and the bytes of a Windows code page. The general
 * functions clear the output, convert into a local string through the platform layer, and move the
 * result out only if it is neither empty nor too long, so a caller gets a complete conversion or
 * an empty string. The Cp950 and Ansi wrappers fix the code page and drop the return code, which
 * leaves an empty output as their only sign of failure.
 */
#include "kivtools/CodePageText.h"

#include "platform/CodePage.h"
#include "platform/Utf16.h"

namespace {

constexpr std::size_t kMaxBytes = 19999;     // the 20000-byte scratch area less its zero
constexpr std::size_t kMaxWideUnits = 9999;  // the 10000-unit scratch area less its zero
constexpr unsigned kBig5 = 950;

// Without a zero byte the whole view is kept; the bytes "AB\0CD" give "AB".
std::string_view UpToZero(std::string_view bytes) {
    const auto zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

}  // namespace

int WideToMultiByte(std::u16string_view text, std::string& bytes, unsigned codePage) {
    bytes.clear();
    std::string converted = platform::Utf16ToCodePage(codePage, text);
    if (converted.empty() || converted.size() > kMaxBytes) return 1;
    bytes = std::move(converted);
    return 0;
}

int WideToMultiByte(std::string_view utf8, std::string& bytes, unsigned codePage) {
    // The output is cleared before the input is read, so `utf8` must not be a view into `bytes`.
    bytes.clear();
    std::string converted = platform::Utf8ToCodePage(codePage, utf8);
    if (converted.empty() || converted.size() > kMaxBytes) return 1;
    bytes = std::move(converted);
    return 0;
}

int MultiByteToWide(std::string_view bytes, std::u16string& text, unsigned codePage) {
    text.clear();
    std::u16string converted = platform::CodePageToUtf16(codePage, UpToZero(bytes));
    if (converted.empty() || converted.size() > kMaxWideUnits) return 1;
    text = std::move(converted);
    return 0;
}

int MultiByteToWide(std::string_view bytes, std::string& utf8, unsigned codePage) {
    utf8.clear();
    std::u16string wide;
    // Going through the UTF-16 overload applies its cut at the zero byte and its limit here too.
    // The limit counts UTF-16 units, so the UTF-8 result may be longer than 9999 bytes.
    if (MultiByteToWide(bytes, wide, codePage) != 0) return 1;
    utf8 = platform::ToUtf8(wide);
    return 0;
}

void WideToCp950(std::u16string_view text, std::string& bytes) { WideToMultiByte(text, bytes, kBig5); }
void WideToCp950(std::string_view utf8, std::string& bytes) { WideToMultiByte(utf8, bytes, kBig5); }
void Cp950ToWide(std::string_view bytes, std::u16string& text) { MultiByteToWide(bytes, text, kBig5); }
void Cp950ToWide(std::string_view bytes, std::string& utf8) { MultiByteToWide(bytes, utf8, kBig5); }

void WideToAnsi(std::u16string_view text, std::string& bytes) { WideToMultiByte(text, bytes, platform::kCodePageAnsi); }
void WideToAnsi(std::string_view utf8, std::string& bytes) { WideToMultiByte(utf8, bytes, platform::kCodePageAnsi); }
void AnsiToWide(std::string_view bytes, std::u16string& text) { MultiByteToWide(bytes, text, platform::kCodePageAnsi); }
void AnsiToWide(std::string_view bytes, std::string& utf8) { MultiByteToWide(bytes, utf8, platform::kCodePageAnsi); }
