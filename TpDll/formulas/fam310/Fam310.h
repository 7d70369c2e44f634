#pragma once
// The formulas of family 310 (the single-journey token): entry and exit
// control with the journey fare and the adjustment, list control and sale.
#include <cstdint>

std::uint16_t fam310cp();
std::uint16_t fvog310cp();
std::uint16_t ftimsaleprice310();
