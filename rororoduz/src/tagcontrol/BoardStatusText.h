#pragma once
// Texts of the boards' status codes; null for a code without a text of its own.
#include <cstdint>

const char* BoardStatusText(std::uint8_t code);
