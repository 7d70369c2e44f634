#pragma once
// Copies `count` bytes from `source` to `destination` in reverse order, so a
// little-endian field becomes network order. The areas may be the same.
#include <cstddef>

void ReverseBytes(const void* source, void* destination, std::size_t count);
