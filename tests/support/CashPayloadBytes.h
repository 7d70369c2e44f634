#pragma once
// The cash library's payment events' data blocks written out byte for byte:
// little-endian words at their fixed offsets, a list slot {count, offset of
// the first element, element size, 0}, the elements after the fixed part.
// The library's tests check that it builds these bytes, the cash service's
// tests that its decoder reads them.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace cashbytes {

using Bytes = std::vector<std::uint8_t>;

// The little-endian bytes of each 32-bit word.
inline Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (const std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return bytes;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// A money entry: count, kind byte and its three fillers, value.
inline Bytes Entry(std::uint32_t count, std::uint8_t kind, std::uint32_t value) { return Words({count, kind, value}); }

// 1602: 100 due, a note of 150 accepted; still due 2^32 - 50.
inline Bytes OverpaidNote() { return Cat({Words({0xFFFFFFCEu}), {2, 0, 0, 0}, Words({150}), {1, 0, 0, 0}}); }

// 1605: 70 due, nothing inserted, an empty list whose offset is the end of the record.
inline Bytes EndWithNothing() { return Cat({Words({70, 0, 0, 28, 12, 0}), {0, 0, 0, 0}}); }

// 1605: 70 paid exactly with two coins of 10 and a note of 50, coins first, change possible.
inline Bytes EndPaidExactly() {
    return Cat({Words({70, 70, 2, 28, 12, 0}), {1, 0, 0, 0}, Entry(2, 1, 10), Entry(1, 2, 50)});
}

// 1608: 175 paid back: a coin of 5, two of 10, notes of 50 and 100; coins before notes.
inline Bytes PaybackCoinsThenNotes() {
    return Cat({Words({175, 175, 4, 24, 12, 0}), Entry(1, 1, 5), Entry(2, 1, 10), Entry(1, 2, 50), Entry(1, 2, 100)});
}

// 1612: three empty lists of 32-bit values.
inline Bytes NoPaymentMeans() { return Words({0, 48, 4, 0, 0, 48, 4, 0, 0, 48, 4, 0}); }

}  // namespace cashbytes
