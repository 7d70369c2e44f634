#pragma once
// The look-ups of the fare tables that the controls, the formulas and the
// sale options read: profiles, rounding, time slices and calendars, weeks,
// transfer grids, discount steps, the general flags and a product's family.
#include <cstdint>

// The first Profiles record matching the keys (flag byte 51 of the option
// record chooses which), else the first record; null without table.
const std::uint8_t* TP_FindProfile(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC);
std::uint16_t TP_ProfileValue(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC);
// Category 'C', 'E' or 'K' of the rounding rules; the amount itself without a rule.
std::uint32_t TP_RoundAmount(std::uint32_t amount, std::uint16_t category);
// The value of the slice of `set` that holds `time`, -1 for a forbidden slice, 100 for none.
std::int16_t TP_FindTimeSlice(std::uint8_t set, std::int64_t time);
// 1 when the day's membership of calendar n equals `wanted`, 0 when not, -1
// when the calendar is absent or the day outside its year.
std::int8_t TP_CalendarDay(std::uint8_t calendar, std::uint8_t wanted, std::int64_t time);
// Calendar 1 to 5, null when absent.
const std::uint8_t* TP_Calendar(std::uint8_t calendar);
// 1 when today's weekday is not masked in week n, 0 when it is, -1 without table or with mask 0xFF.
std::int8_t TP_WeekAllows(std::int8_t week);
bool TP_ProductInTimeSlice();
const std::uint8_t* TP_FindTransferGrid(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC);
std::uint16_t TP_TransferFare(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC, std::uint8_t row,
                              std::uint8_t column);

enum class TpDiscount : std::uint8_t { RidesPerDay, PersonsInGroup, DaysOfValidity, NumberOfRides };
// The percentage of the last step whose threshold is not above `value`; 100 without table.
std::uint16_t TP_DiscountPercent(TpDiscount table, std::uint16_t value);

bool TP_GeneralFlag(std::uint8_t bit);
bool TP_ProfileFlag();
// 21, 3 or 5 by the profile mode and the time since the last use.
std::uint8_t TP_ValidationKind();
// The fare product's family, also made the current family.
std::uint16_t TP_SetCurrentFamily(std::uint16_t product);
bool TP_HasTestEntryExit();
