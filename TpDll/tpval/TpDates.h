#pragma once
// The core's date and time record, its conversions, and the packed date and
// time of the card fields (date: day 0-4, month 5-8, year - 1980 9-15; time:
// seconds / 2 0-4, minutes 5-10, hours 11-15).
#include <cstdint>
#include <ctime>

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

// Seconds since 1970 of a broken-down time taken without time zone.
std::int64_t SIM_SecondsSince1970(const std::tm& when);

void TP_FromTime(TP_DateTime& record, std::int64_t seconds);  // local time
std::int64_t TP_ToTime(const TP_DateTime& record);            // as local time, no daylight saving
void TP_AddDays(TP_DateTime& record, int days);
unsigned TP_DayOfYear(const TP_DateTime& record);
unsigned TP_DaysBetween(const TP_DateTime& a, const TP_DateTime& b);
unsigned TP_DayOfWeek(const TP_DateTime& record);  // 0 Sunday to 6 Saturday

// `packed` with its date or time bits set from `record`; the other bits stay.
std::uint32_t TP_PackDate(std::uint32_t packed, const TP_DateTime& record);
std::uint32_t TP_PackTime(std::uint32_t packed, const TP_DateTime& record);
void TP_UnpackDate(TP_DateTime& record, std::uint32_t packedDate);
void TP_UnpackDateTime(TP_DateTime& record, std::uint32_t packedDate, std::uint32_t packedTime);
// Local time of `seconds` into either packed form (null: not wanted).
void TP_PackTimeValue(std::uint32_t* packedDate, std::uint32_t* packedTime, std::int64_t seconds);
std::int64_t TP_PackedDateToTime(std::uint32_t packedDate);
std::uint32_t TP_PackedTimeToSeconds(std::uint32_t packedTime);
std::uint32_t TP_DaysBetweenPackedDates(std::uint32_t a, std::uint32_t b);
// 255 when a is earlier, 1 when later, 0 when equal.
std::uint8_t TP_ComparePackedTimes(std::uint32_t a, std::uint32_t b);
std::uint8_t TP_ComparePackedDates(std::uint32_t a, std::uint32_t b);
// Texts need 11, 9 and 20 bytes.
void TP_FormatDate(std::uint32_t packedDate, char* text);
void TP_FormatTime(std::uint32_t packedTime, char* text);
void TP_FormatDateTime(std::int64_t seconds, char* text);

bool TP_IsLeapYear(const TP_DateTime& record);
unsigned TP_DaysInYear(const TP_DateTime& record);
unsigned TP_DaysInMonth(const TP_DateTime& record);
void TP_SetDayOfYear(TP_DateTime& record, unsigned day);
void TP_AddMonths(TP_DateTime& record, int months);
void TP_NextDay(TP_DateTime& record);
void TP_NextWeek(TP_DateTime& record);
void TP_NextMonth(TP_DateTime& record);
void TP_NextQuarter(TP_DateTime& record);
void TP_NextYear(TP_DateTime& record);
const char* TP_DayName(unsigned day);      // 1 Monday to 7 Sunday, else ""
const char* TP_MonthName(unsigned month);  // 1 to 12, else ""
// The short packing: date day 0-4, month 5-8, year - 1998 9-13; time minutes 0-5, hours 6-10.
void TP_UnpackShortDateTime(TP_DateTime& record, const std::uint16_t* date, const std::uint16_t* time);
void TP_SetTimeOfDay(TP_DateTime& record, const std::uint8_t* hourMinuteSecond);
std::uint8_t TP_IsWithinSeconds(const TP_DateTime& a, std::uint16_t seconds, const TP_DateTime& b);
