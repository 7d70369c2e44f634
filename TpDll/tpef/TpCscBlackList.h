#pragma once
// The search of a contactless card's serial number in the contactless-card
// arrays of the black list (the first two of the record).
#include <cstdint>

struct BlackListEntryA;
struct BlackListRangeA;

// Order of a serial against an entry or a range: below -1, inside or equal 0, above 1.
int HlCsc_CompareSerial(std::uint32_t serial, const BlackListEntryA& entry);
int HlCsc_CompareSerialRange(std::uint32_t serial, const BlackListRangeA& range);
// Clears ListCode; 1 with the entry's list code in ListCode, -1 when not found or without a list.
std::int16_t HlCsc_FindInBlackList(std::uint32_t serial);
// The card's ManufacturerSerialNumber is in the black list.
bool HlCsc_IsBlackListed();
