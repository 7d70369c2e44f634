#pragma once
// The card-layer steps that record a refusal on the card.
#include <cstdint>

// Writes the code into the card's reject-code field.
void TP_SetRejectCode(std::uint8_t code);
