#pragma once
// The one routine through which every refusal goes.
#include <cstdint>

inline constexpr std::uint8_t kTpAbort = 85;
inline constexpr std::uint8_t kTpContinue = 0;

// Stores the refusal (a code above 209 becomes 11); with abort 85 ends the
// running command through the dispatcher and does not return.
void TP_Refuse(unsigned code, std::uint8_t abort);
