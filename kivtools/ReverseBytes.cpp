/*
 * Reverses a byte run through a temporary copy, so the destination may be the source itself or
 * overlap it; null pointers or a zero count change nothing.
 */
#include "kivtools/ReverseBytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

void ReverseBytes(const void* source, void* destination, std::size_t count) {
    if (source == nullptr || destination == nullptr || count == 0) return;
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(source),
                                    static_cast<const unsigned char*>(source) + count);
    std::reverse_copy(copy.begin(), copy.end(), static_cast<unsigned char*>(destination));
}
