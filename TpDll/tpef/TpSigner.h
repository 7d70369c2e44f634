#pragma once
// The signing library's card-data MACs: its SecuritySignData and
// SecurityCheckData, looked up by name in "Corvasec.dll" (libCorvasec.so)
// from the folder of the binary that holds this library. The library is
// loaded once, on first use; in the main program it is the instance that the
// security agent loaded, with the key it loaded.
#include <cstdint>

inline constexpr unsigned kTpMacSize = 8;
// The signer's success status; every other status is a failure.
inline constexpr std::uint8_t kTpSignerOk = 1;

// The status the signer set (0 when the signing library cannot be loaded).
std::uint8_t TP_SignData(const std::uint8_t* data, unsigned length, std::uint8_t (&mac)[kTpMacSize]);
std::uint8_t TP_CheckData(const std::uint8_t* data, unsigned length, const std::uint8_t (&mac)[kTpMacSize]);

// For test programs that link the library's core: the signing library to load
// in place of the one beside the binary; used when set before the first MAC.
void TP_SetSigningLibrary(const char* path);
