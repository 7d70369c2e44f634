#pragma once
// The token's own media commands: the sale (command 7, in two calls: the
// preparation answers 12, the writing 7) and the replacement record (102).
#include <cstdint>

bool HlTok_Sale(std::uint16_t* result);
bool HlTok_Replacement(std::uint16_t* result);
