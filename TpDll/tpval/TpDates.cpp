#include "TpDll/tpval/TpDates.h"

#include <ctime>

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
