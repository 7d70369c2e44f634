#pragma once
// Text helpers of the host objects: the driver's narrow texts become the
// program's text cut to a number of wide characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace intatext {

// `text` cut to at most `maxChars` wide (UTF-16) characters, never inside a character.
std::string Cut(std::string_view text, std::size_t maxChars);

// The decimal form of a number.
std::string Decimal(long long value);

}  // namespace intatext
