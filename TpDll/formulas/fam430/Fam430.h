#pragma once
// The formulas of family 430, the agents' paper tickets: control at the gates
// and list control with the agents' white list.
#include <cstdint>

std::uint16_t fam430cp();
std::uint16_t fvog430cp();
