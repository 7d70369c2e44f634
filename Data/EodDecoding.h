#pragma once
// Decoding of the central parameter files (types 1 to 8) with the XDR routines.
#include <cstddef>
#include <cstdint>

// Size of the decoded record of a type, 0 for a type that is not decoded.
std::size_t EodRecordSize(int type);

// Zero-fills `record` and decodes `image` into it with the routine of the type.
// Fails (5) for a record size that does not fit the type, an image that does not
// decode, bytes left after the record, or entries of another kind than the type
// holds. On failure nothing stays allocated in `record`. 0 when decoded.
int DecodeEodImage(int type, void* record, std::size_t recordSize, const std::uint8_t* image, std::size_t imageSize);

// Frees what a successful decode allocated inside `record`.
void ReleaseEodRecord(int type, void* record);
