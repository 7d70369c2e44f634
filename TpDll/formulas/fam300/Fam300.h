#pragma once
// The formulas of family 300 (tokens entered at sale): control at the exit,
// list control and sale.
#include <cstdint>

std::uint16_t fam300cp();
std::uint16_t fvog300cp();
std::uint16_t ftimsaleprice300();
