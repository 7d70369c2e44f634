#pragma once
// The core's date and time record and the packed date and time of the card
// fields (the file-date packing).
#include <cstdint>

#pragma pack(push, 1)
struct TP_DateTime {
    std::uint16_t Year;  // four digits
    std::uint8_t Month;  // 1 to 12
    std::uint8_t Day;
    std::uint8_t Hour;
    std::uint8_t Minute;
    std::uint8_t Second;
};
#pragma pack(pop)
static_assert(sizeof(TP_DateTime) == 7);

// Local time of `seconds` since 1970 into `record`.
void TP_FromTime(TP_DateTime& record, std::int64_t seconds);
// `packed` with its date bits (day 0-4, month 5-8, year - 1980 9-15) or its
// time bits (seconds / 2 0-4, minutes 5-10, hours 11-15) set from `record`;
// the other bits stay.
std::uint32_t TP_PackDate(std::uint32_t packed, const TP_DateTime& record);
std::uint32_t TP_PackTime(std::uint32_t packed, const TP_DateTime& record);
