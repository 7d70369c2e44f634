#pragma once
// UTF-8 (inside the programs) to and from UTF-16LE (files, records and wire fields).
#include <string>
#include <string_view>

namespace platform {

// Invalid input sequences become U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

}  // namespace platform
