#pragma once
// UTF-8 (inside the programs) to and from UTF-16LE (files, records and wire fields).
#include <string>
#include <string_view>

namespace platform {

// Invalid input sequences become U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// Appends one code point as UTF-8; surrogates and values past U+10FFFF become '?'.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace platform
