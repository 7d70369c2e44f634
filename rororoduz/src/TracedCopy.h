#pragma once
// A byte copy framed by two lines in the process-wide "D://KIV//log//DebugTrace"
// trace, created by the first call. Callers are serialised.
#include <cstddef>
#include <string_view>

void TracedCopy(void* destination, const void* source, long long count, std::string_view sourceFile, int sourceLine);
