/*
 * Forwards text to the platform's code page conversion, from UTF-16 or UTF-8 into OEM or ANSI.
 */
#include "mmi/TextConverters.h"

#include <exception>

#include "platform/CodePage.h"

void WideToOemString(std::string& out, std::u16string_view text) {
    out = platform::Utf16ToCodePage(platform::kCodePageOem, text);
}

void WideToAnsiString(std::string& out, std::u16string_view text) {
    // Only this converter swallows a failure, so a caller should pass a string already holding the
    // value wanted in that case.
    try {
        out = platform::Utf16ToCodePage(platform::kCodePageAnsi, text);
    } catch (const std::exception&) {
        // `out` stays as it stood.
    }
}

std::string Utf8ToOem(std::string_view text) { return platform::Utf8ToCodePage(platform::kCodePageOem, text); }
std::string Utf8ToAnsi(std::string_view text) { return platform::Utf8ToCodePage(platform::kCodePageAnsi, text); }
