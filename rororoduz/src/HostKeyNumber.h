#pragma once
// A host key's text as the C library's decimal conversion reads it (leading
// blanks, optional sign, leading digits; 0 without digits), clamped to 32 bits.
#include <cstdint>
#include <string>

std::int32_t HostKeyNumber(const std::string& text);
