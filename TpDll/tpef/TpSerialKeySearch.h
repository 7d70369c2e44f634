#pragma once
// The search of an Ultralight medium's serial number, as a (high, low) key, in
// the decoded black list: the paper tickets' arrays or the tokens' arrays.
// Serial arrays are sorted by (high, low) and binary-searched; range arrays are
// scanned in full, because a range holds a key when each part lies within its
// own bounds, which no order of the ranges keeps contiguous.
#include <cstdint>
#include <optional>

struct BlackList;

struct TpSerialKey {
    std::uint32_t high;  // serial bytes 4-6
    std::uint32_t low;   // serial bytes 0-3
};

enum class TpSerialMedium : std::uint8_t {
    PaperTicket,  // the third and fourth arrays
    Token,        // the fifth and sixth arrays
};

// The key of the medium in the context: high = ManufacturerCode_HI >> 8, low =
// the 24 low bits of ManufacturerSerialNumber with the low byte of
// ManufacturerCode_HI above them (the words of SerialNumberMsb and SerialNumberLsb).
TpSerialKey TP_CardSerialKey();

// The list code of the serial entry equal to `key`, else of the first range
// holding it (every bound included); nothing when neither does or without a
// list. Each array is bounded by both its count and the decoded array's own
// length: an unsorted serial array may miss an entry but is never read out of bounds.
std::optional<std::uint16_t> TP_FindSerialKey(const BlackList* list, TpSerialMedium medium, TpSerialKey key);
