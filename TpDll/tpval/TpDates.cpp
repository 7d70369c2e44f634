#include "TpDll/tpval/TpDates.h"

#include <cstdio>

namespace {

constexpr unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int64_t kDay = 86400;

bool Leap(unsigned year) { return year % 4 == 0; }

unsigned MonthLength(unsigned year, unsigned month) {
    if (month < 1 || month > 12) return 31;
    return month == 2 && Leap(year) ? 29 : kMonthDays[month - 1];
}

unsigned DayOfYear(unsigned year, unsigned month, unsigned day) {
    unsigned total = day;
    for (unsigned m = 1; m < month && m <= 12; ++m) total += MonthLength(year, m);
    return total;
}

void Midnight(TP_DateTime& record) { record.Hour = record.Minute = record.Second = 0; }

// The record's bytes in order, for comparing two records.
std::uint64_t Key(const TP_DateTime& r) {
    return (static_cast<std::uint64_t>(r.Year) << 40) | (static_cast<std::uint64_t>(r.Month) << 32) |
           (static_cast<std::uint64_t>(r.Day) << 24) | (static_cast<std::uint64_t>(r.Hour) << 16) |
           (static_cast<std::uint64_t>(r.Minute) << 8) | r.Second;
}

std::uint8_t Compare(unsigned a, unsigned b) { return a < b ? 255 : (a > b ? 1 : 0); }

// Formats into `text` of `size` bytes, cut to fit.
template <typename... Args>
void Format(char* text, std::size_t size, const char* format, Args... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    std::snprintf(text, size, "%.*s", static_cast<int>(size - 1), buffer);
}

}  // namespace

std::int64_t SIM_SecondsSince1970(const std::tm& when) {
    const int year = when.tm_year + 1900;
    const std::int64_t days = 365LL * (year - 1970) + (year - 1973) / 4 +
                              DayOfYear(static_cast<unsigned>(year), static_cast<unsigned>(when.tm_mon + 1),
                                        static_cast<unsigned>(when.tm_mday));
    return days * kDay + when.tm_hour * 3600LL + when.tm_min * 60LL + when.tm_sec;
}

void TP_FromTime(TP_DateTime& record, std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        record = TP_DateTime{1970, 1, 1, 0, 0, 0};
        return;
    }
    record.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
    record.Month = static_cast<std::uint8_t>(local.tm_mon + 1);
    record.Day = static_cast<std::uint8_t>(local.tm_mday);
    record.Hour = static_cast<std::uint8_t>(local.tm_hour);
    record.Minute = static_cast<std::uint8_t>(local.tm_min);
    record.Second = static_cast<std::uint8_t>(local.tm_sec);
}

std::int64_t TP_ToTime(const TP_DateTime& record) {
    std::tm local{};
    local.tm_year = record.Year - 1900;
    local.tm_mon = record.Month - 1;
    local.tm_mday = record.Day;
    local.tm_hour = record.Hour;
    local.tm_min = record.Minute;
    local.tm_sec = record.Second;
    local.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&local));
}

void TP_AddDays(TP_DateTime& record, int days) { TP_FromTime(record, TP_ToTime(record) + kDay * days); }

unsigned TP_DayOfYear(const TP_DateTime& record) { return DayOfYear(record.Year, record.Month, record.Day); }

unsigned TP_DaysBetween(const TP_DateTime& a, const TP_DateTime& b) {
    const TP_DateTime& early = Key(a) <= Key(b) ? a : b;
    const TP_DateTime& late = Key(a) <= Key(b) ? b : a;
    const int leapDays = (late.Year - 1973) / 4 - (early.Year - 1973) / 4;
    return static_cast<unsigned>(static_cast<int>(TP_DayOfYear(late)) - static_cast<int>(TP_DayOfYear(early)) +
                                 365 * (late.Year - early.Year) + leapDays);
}

unsigned TP_DayOfWeek(const TP_DateTime& record) {
    const TP_DateTime monday{1990, 1, 1, 0, 0, 0};
    return (TP_DaysBetween(monday, record) + 1) % 7;
}

std::uint32_t TP_PackDate(std::uint32_t packed, const TP_DateTime& record) {
    const std::uint32_t bits = (record.Day & 0x1Fu) | ((record.Month & 0x0Fu) << 5) |
                               ((static_cast<std::uint32_t>(record.Year - 1980) & 0x7Fu) << 9);
    return (packed & 0xFFFF0000u) | bits;
}

std::uint32_t TP_PackTime(std::uint32_t packed, const TP_DateTime& record) {
    const std::uint32_t bits =
        ((record.Second / 2u) & 0x1Fu) | ((record.Minute & 0x3Fu) << 5) | ((record.Hour & 0x1Fu) << 11);
    return (packed & 0xFFFF0000u) | bits;
}

void TP_UnpackDate(TP_DateTime& record, std::uint32_t packedDate) {
    record.Day = static_cast<std::uint8_t>(packedDate & 0x1F);
    record.Month = static_cast<std::uint8_t>((packedDate >> 5) & 0x0F);
    record.Year = static_cast<std::uint16_t>(((packedDate >> 9) & 0x7F) + 1980);
    Midnight(record);
}

void TP_UnpackDateTime(TP_DateTime& record, std::uint32_t packedDate, std::uint32_t packedTime) {
    TP_UnpackDate(record, packedDate);
    record.Second = static_cast<std::uint8_t>((packedTime & 0x1F) * 2);
    record.Minute = static_cast<std::uint8_t>((packedTime >> 5) & 0x3F);
    record.Hour = static_cast<std::uint8_t>((packedTime >> 11) & 0x1F);
}

void TP_PackTimeValue(std::uint32_t* packedDate, std::uint32_t* packedTime, std::int64_t seconds) {
    TP_DateTime record{};
    TP_FromTime(record, seconds);
    if (packedDate != nullptr) *packedDate = TP_PackDate(*packedDate, record);
    if (packedTime != nullptr) *packedTime = TP_PackTime(*packedTime, record);
}

std::int64_t TP_PackedDateToTime(std::uint32_t packedDate) {
    TP_DateTime record{};
    TP_UnpackDate(record, packedDate);
    return TP_ToTime(record);
}

std::uint32_t TP_PackedTimeToSeconds(std::uint32_t packedTime) {
    return ((packedTime >> 11) & 0x1F) * 3600 + ((packedTime >> 5) & 0x3F) * 60 + (packedTime & 0x1F) * 2;
}

std::uint32_t TP_DaysBetweenPackedDates(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(TP_PackedDateToTime(b) - TP_PackedDateToTime(a)) /
           static_cast<std::uint32_t>(kDay);
}

std::uint8_t TP_ComparePackedTimes(std::uint32_t a, std::uint32_t b) {
    if (std::uint8_t c = Compare((a >> 11) & 0x1F, (b >> 11) & 0x1F)) return c;
    if (std::uint8_t c = Compare((a >> 5) & 0x3F, (b >> 5) & 0x3F)) return c;
    return Compare(a & 0x1F, b & 0x1F);
}

std::uint8_t TP_ComparePackedDates(std::uint32_t a, std::uint32_t b) {
    if (std::uint8_t c = Compare((a >> 9) & 0x7F, (b >> 9) & 0x7F)) return c;
    if (std::uint8_t c = Compare((a >> 5) & 0x0F, (b >> 5) & 0x0F)) return c;
    return Compare(a & 0x1F, b & 0x1F);
}

void TP_FormatDate(std::uint32_t packedDate, char* text) {
    Format(text, 11, "%02u/%02u/%04u", packedDate & 0x1F, (packedDate >> 5) & 0x0F, ((packedDate >> 9) & 0x7F) + 1980);
}

void TP_FormatTime(std::uint32_t packedTime, char* text) {
    Format(text, 9, "%02u:%02u:%02u", (packedTime >> 11) & 0x1F, (packedTime >> 5) & 0x3F, (packedTime & 0x1F) * 2);
}

void TP_FormatDateTime(std::int64_t seconds, char* text) {
    TP_DateTime r{};
    TP_FromTime(r, seconds);
    Format(text, 20, "%02u/%02u/%04u %02u:%02u:%02u", unsigned{r.Day}, unsigned{r.Month}, unsigned{r.Year},
           unsigned{r.Hour}, unsigned{r.Minute}, unsigned{r.Second});
}

bool TP_IsLeapYear(const TP_DateTime& record) { return Leap(record.Year); }
unsigned TP_DaysInYear(const TP_DateTime& record) { return Leap(record.Year) ? 366 : 365; }
unsigned TP_DaysInMonth(const TP_DateTime& record) { return MonthLength(record.Year, record.Month); }

void TP_SetDayOfYear(TP_DateTime& record, unsigned day) {
    unsigned month = 1;
    while (month < 12 && day > MonthLength(record.Year, month)) day -= MonthLength(record.Year, month++);
    record.Month = static_cast<std::uint8_t>(month);
    record.Day = static_cast<std::uint8_t>(day);
}

void TP_AddMonths(TP_DateTime& record, int months) {
    int total = record.Year * 12 + (record.Month - 1) + months;
    record.Year = static_cast<std::uint16_t>(total / 12);
    record.Month = static_cast<std::uint8_t>(total % 12 + 1);
    const unsigned length = MonthLength(record.Year, record.Month);
    if (record.Day > length) record.Day = static_cast<std::uint8_t>(length);
}

void TP_NextDay(TP_DateTime& record) {
    Midnight(record);
    TP_AddDays(record, 1);
    Midnight(record);
}

void TP_NextWeek(TP_DateTime& record) {
    const unsigned weekday = TP_DayOfWeek(record);  // 0 Sunday
    TP_NextDay(record);
    for (unsigned d = (weekday + 1) % 7; d != 1; d = (d + 1) % 7) TP_NextDay(record);
}

void TP_NextMonth(TP_DateTime& record) {
    record.Day = 1;
    TP_AddMonths(record, 1);
    Midnight(record);
}

void TP_NextQuarter(TP_DateTime& record) {
    record.Day = 1;
    TP_AddMonths(record, 3);
    record.Month = static_cast<std::uint8_t>((record.Month - 1) / 3 * 3 + 1);
    Midnight(record);
}

void TP_NextYear(TP_DateTime& record) {
    record = TP_DateTime{static_cast<std::uint16_t>(record.Year + 1), 1, 1, 0, 0, 0};
}

const char* TP_DayName(unsigned day) {
    static const char* const names[] = {"MONDAY", "THUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
    return day >= 1 && day <= 7 ? names[day - 1] : "";
}

const char* TP_MonthName(unsigned month) {
    static const char* const names[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                        "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    return month >= 1 && month <= 12 ? names[month - 1] : "";
}

void TP_UnpackShortDateTime(TP_DateTime& record, const std::uint16_t* date, const std::uint16_t* time) {
    if (date != nullptr) {
        record.Day = static_cast<std::uint8_t>(*date & 0x1F);
        record.Month = static_cast<std::uint8_t>((*date >> 5) & 0x0F);
        record.Year = static_cast<std::uint16_t>(((*date >> 9) & 0x1F) + 1998);
    }
    if (time != nullptr) {
        record.Minute = static_cast<std::uint8_t>(*time & 0x3F);
        record.Hour = static_cast<std::uint8_t>((*time >> 6) & 0x1F);
        record.Second = 0;
    }
}

void TP_SetTimeOfDay(TP_DateTime& record, const std::uint8_t* hourMinuteSecond) {
    record.Hour = hourMinuteSecond[0];
    record.Minute = hourMinuteSecond[1];
    record.Second = hourMinuteSecond[2];
}

std::uint8_t TP_IsWithinSeconds(const TP_DateTime& a, std::uint16_t seconds, const TP_DateTime& b) {
    return static_cast<std::uint64_t>(TP_ToTime(b)) <= static_cast<std::uint64_t>(TP_ToTime(a)) + seconds ? 1 : 0;
}
