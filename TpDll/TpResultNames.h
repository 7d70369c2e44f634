#pragma once
// Readable names of the core's results and of the refusal codes, and the
// result logger's line.
#include <cstdint>
#include <string>

// Null for a code without a name.
const char* TpResultName(std::uint16_t result);
const char* TpRefusalName(unsigned code);
// "<operation> - Res = <name>" and " - <refusal name>" for a named refusal.
std::string TpResultLine(const char* operation, std::uint16_t result, unsigned refusal);
