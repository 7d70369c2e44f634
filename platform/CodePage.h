#pragma once
// Code page conversions (through iconv) to and from UTF-8 and UTF-16.
// Characters a code page lacks become '?'; so do bytes that are not valid in
// the source code page.
#include <string>
#include <string_view>

namespace platform {

constexpr unsigned kCodePageAnsi = 0;  // CP_ACP: the machine's ANSI code page
constexpr unsigned kCodePageOem = 1;   // CP_OEMCP: the machine's OEM code page
constexpr unsigned kCodePageUtf8 = 65001;

// The machine's code pages: environment KIV_ACP / KIV_OEMCP (a number), default 936 (GBK).
unsigned AnsiCodePage();
unsigned OemCodePage();

// The iconv name of a code page ("GBK", "CP950", "UTF-8", ...); 0 and 1 resolve to the settings.
std::string IconvName(unsigned codePage);

std::string CodePageToUtf8(unsigned codePage, std::string_view bytes);
std::string Utf8ToCodePage(unsigned codePage, std::string_view utf8);
std::u16string CodePageToUtf16(unsigned codePage, std::string_view bytes);
std::string Utf16ToCodePage(unsigned codePage, std::u16string_view utf16);

}  // namespace platform
