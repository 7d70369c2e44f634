/*
 * Answers questions about the fare tables by computing byte positions in the raw tables from
 * TP_BmfTables. The transaction's time and fields come from the context, and bytes 45 and 51 of
 * the product option record in the work area steer the time-slice check and the key matching. A
 * missing table gives a neutral answer, such as null, 0, 100, -1 or the unchanged amount, so
 * callers must know which value means that. Time slices build on the calendars, and
 * TP_SetCurrentFamily also stores its result in the work area.
 */
#include "TpDll/tptables/TpLookups.h"

#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"

namespace {

constexpr std::size_t kProfileRecord = 13;
// Five rules of seven bytes.
constexpr std::size_t kRoundBlock = 35;
constexpr std::size_t kRoundRule = 7;
constexpr std::size_t kSliceSet = 128;
constexpr std::size_t kSliceEntry = 8;
constexpr unsigned kSlicesPerSet = 16;
// Five leading bytes, then a day map of four bytes for each of twelve months.
constexpr std::size_t kCalendarRecord = 53;
// Four leading bytes, then 16 rows of 16 two-byte fares.
constexpr std::size_t kTransferRecord = 516;
constexpr unsigned kGridSide = 16;
constexpr std::size_t kGeneralFlags = 67;
constexpr std::size_t kGeneralTransferDelay = 51;
// The year starts at bit 9 of a packed date, above five day bits and four month bits, so adding
// this gives the same day a year later.
constexpr std::uint16_t kPackedYear = 1u << 9;

// Dereferenced unchecked, so the context must exist before any look-up that uses it.
TpgContext& Ctx() { return *TP_Context(); }
std::uint32_t Field(TpField f) { return static_cast<std::uint32_t>(Ctx().FieldValue[f]); }

// Without an option record each byte reads 0, which turns off all the flags tested on it.
std::uint8_t OptionByte(std::size_t offset) {
    const std::uint8_t* option = TP_WorkArea()->ProductOptionRecord;
    return option != nullptr ? option[offset] : 0;
}

// Weekday 0 is bit 7, weekdays 1 to 6 bits 1 to 6.
std::uint8_t WeekdayBit(unsigned weekday) {
    // Bit 0 is never produced, which leaves it free for the forbidden mark in a slice's weekday
    // byte. A weekday above 6 gives 0 and matches nothing.
    return weekday == 0 ? 0x80 : (weekday <= 6 ? static_cast<std::uint8_t>(1u << weekday) : 0);
}

std::uint16_t PackedDate(std::int64_t time) {
    std::uint32_t date = 0;
    TP_PackTimeValue(&date, nullptr, time);
    return static_cast<std::uint16_t>(date);
}

// The first record of a counted table whose keys match, else the first record.
template <class Match>
const std::uint8_t* FirstMatch(const std::uint8_t* table, std::size_t size, Match match) {
    if (table == nullptr) return nullptr;
    const std::uint16_t count = BmfGet16(table);
    const std::uint8_t* records = table + 2;
    for (std::uint16_t i = 0; i < count; ++i)
        if (match(records + size * i)) return records + size * i;
    // The fallback means that a non-null result does not prove that the keys matched.
    return records;
}

const std::uint8_t* DiscountTable(TpDiscount table) {
    const TpBmfTables& t = TP_BmfTables();
    switch (table) {
        case TpDiscount::RidesPerDay:
            return t.discountRidesPerDay;
        case TpDiscount::PersonsInGroup:
            return t.discountPersons;
        case TpDiscount::DaysOfValidity:
            return t.discountDays;
        case TpDiscount::NumberOfRides:
            return t.discountRides;
    }
    return nullptr;
}

}  // namespace

const std::uint8_t* TP_FindProfile(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC) {
    const std::uint8_t flags = OptionByte(51);
    return FirstMatch(TP_BmfTables().profiles, kProfileRecord, [&](const std::uint8_t* r) {
        // `keyB` is compared whatever the flags say; bit 0 adds `keyC` and bit 2 adds `keyA`.
        return ((flags & 0x1) == 0 || BmfGet16(r + 1) == keyC) && ((flags & 0x4) == 0 || r[0] == keyA) && r[3] == keyB;
    });
}

std::uint16_t TP_ProfileValue(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC) {
    const std::uint8_t* record = TP_FindProfile(keyA, keyB, keyC);
    return record != nullptr ? record[4] : 0;
}

// The first rule whose threshold lies above the amount decides, so thresholds must ascend within a
// category. An amount at or above all of them stays as it is.
std::uint32_t TP_RoundAmount(std::uint32_t amount, std::uint16_t category) {
    const std::uint8_t* table = TP_BmfTables().roundOff;
    const std::uint16_t categories[] = {'C', 'E', 'K'};
    unsigned block = 0;
    while (block < 3 && categories[block] != category) ++block;
    if (table == nullptr || block == 3) return amount;
    for (unsigned rule = 0; rule < NB_ROUNDTHRESHOLD; ++rule) {
        const std::uint8_t* r = table + kRoundBlock * block + kRoundRule * rule;
        if (BmfGet32(r + 3) <= amount) continue;
        const std::uint32_t step = BmfGet16(r + 1);
        // Must come before the switch, where a step of 0 would be a division by zero.
        if (step == 0) return amount;
        switch (r[0]) {
            case 'H':
                // Rounds up: 101 with step 5 gives 105 - 0 = 105, and 100 gives 104 - 4 = 100.
                return (amount + step - 1) - (amount + step - 1) % step;
            case 'L':
                return amount - amount % step;
            case 'N':
                // Rounds to the nearest step: with step 5, 102 gives 104 - 4 = 100 and 103 gives
                // 105.
                return (amount + step / 2) - (amount + step / 2) % step;
            default:
                return amount;
        }
    }
    return amount;
}

std::int16_t TP_FindTimeSlice(std::uint8_t set, std::int64_t time) {
    const std::uint8_t* table = TP_BmfTables().timeSlices;
    if (set >= NB_TIME_SLICE_SETS || table == nullptr) return 100;
    TP_DateTime when{};
    TP_FromTime(when, time);
    const std::uint8_t weekday = WeekdayBit(TP_DayOfWeek(when));
    std::uint32_t packedTime = 0;
    TP_PackTimeValue(nullptr, &packedTime, time);
    const auto now = static_cast<std::uint16_t>(packedTime);
    for (unsigned i = 0; i < kSlicesPerSet; ++i) {
        const std::uint8_t* e = table + kSliceSet * set + kSliceEntry * i;
        // Both ends belong to the slice. One whose start is above its end holds no time at all.
        if (BmfGet16(e) > now || now > BmfGet16(e + 2)) continue;
        bool match = (e[4] & weekday) != 0;
        const std::uint16_t conditions = BmfGet16(e + 5);
        // Calendars are tried only when the weekday did not match; either one is enough.
        for (unsigned k = 1; !match && conditions != 0 && k <= NB_CALENDARS; ++k) {
            // Two bits per calendar from the top: calendar 1 in bits 15 and 14, calendar 2 in bits
            // 13 and 12. Code 0 asks nothing, 1 wants the day in the calendar, 2 and 3 want it
            // outside.
            const unsigned code = (conditions >> (16 - 2 * k)) & 0x3;
            // An absent calendar answers -1, which is no match even when the day is wanted
            // outside.
            if (code != 0) match = TP_CalendarDay(static_cast<std::uint8_t>(k), code == 1 ? 1 : 0, time) == 1;
        }
        // The first matching slice wins, so the order of entries within a set matters.
        if (match) return (e[4] & 0x1) != 0 ? -1 : e[7];
    }
    return 100;
}

const std::uint8_t* TP_Calendar(std::uint8_t calendar) {
    const std::uint8_t* table = TP_BmfTables().calendars;
    if (table == nullptr || calendar == 0 || calendar > NB_CALENDARS) return nullptr;
    const std::uint8_t* record = table + kCalendarRecord * (calendar - 1);
    // A first byte of 0 marks an unused record.
    return record[0] != 0 ? record : nullptr;
}

std::int8_t TP_CalendarDay(std::uint8_t calendar, std::uint8_t wanted, std::int64_t time) {
    const std::uint8_t* record = TP_Calendar(calendar);
    if (record == nullptr) return -1;
    const std::uint16_t date = PackedDate(time);
    const std::uint16_t start = BmfGet16(record + 2);
    // Accepts one year from the start date, end excluded. The day map is indexed by month without
    // a year, so a date beyond the window would read another year's day.
    if (date < start || date >= static_cast<std::uint32_t>(start) + kPackedYear) return -1;
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    if (month < 1 || month > 12) return -1;
    // Day numbers are used as they are, high bit first: 17 March is byte 5 + 4 * 2 + 2 = 15, bit 7
    // - 1 = 6.
    const std::uint8_t byte = record[5 + 4 * (month - 1) + day / 8];
    const bool in = ((byte >> (7 - day % 8)) & 1u) != 0;
    return in == (wanted == 1) ? 1 : 0;
}

std::int8_t TP_WeekAllows(std::int8_t week) {
    const std::uint8_t* table = TP_BmfTables().weeks;
    if (table == nullptr || week < 0 || week >= static_cast<int>(NB_WEEKS) || table[week] == 0xFF) return -1;
    // Goes by the current date, not by the transaction time that the time slices use.
    const std::uint8_t bit = WeekdayBit(TP_DayOfWeek(TP_CurrentDate()));
    return bit != 0 && (table[week] & bit) == 0 ? 1 : 0;
}

bool TP_ProductInTimeSlice() {
    const std::uint8_t slices = OptionByte(45);
    if ((slices & 0x80) == 0) return true;
    // Bit 7 of the option byte turns the check on and the low four bits name the set. Only a
    // forbidden slice refuses; finding no slice (100) allows the product.
    return TP_FindTimeSlice(slices & 0x0F, Ctx().TransactionTime) != -1;
}

const std::uint8_t* TP_FindTransferGrid(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC) {
    const std::uint8_t flags = OptionByte(51);
    return FirstMatch(TP_BmfTables().transferFares, kTransferRecord, [&](const std::uint8_t* r) {
        // Byte 0 of a record packs two keys, `keyA` in the high half and `keyB` in the low half.
        // With no flag set, the first record matches.
        return ((flags & 0x1) == 0 || BmfGet16(r + 1) == keyC) && ((flags & 0x4) == 0 || (r[0] >> 4) == keyA) &&
               ((flags & 0x2) == 0 || (r[0] & 0x0F) == keyB);
    });
}

std::uint16_t TP_TransferFare(std::uint8_t keyA, std::uint8_t keyB, std::uint16_t keyC, std::uint8_t row,
                              std::uint8_t column) {
    const std::uint8_t* grid = TP_FindTransferGrid(keyA, keyB, keyC);
    if (grid == nullptr || row >= kGridSide || column >= kGridSide) return 0;
    // Row 2, column 3 lies at 4 + 64 + 6 = 74.
    return BmfGet16(grid + 4 + 32 * row + 2 * column);
}

std::uint16_t TP_DiscountPercent(TpDiscount table, std::uint16_t value) {
    const std::uint8_t* t = DiscountTable(table);
    if (t == nullptr) return 100;
    std::uint16_t percent = 100;
    for (unsigned i = 0; i < t[0]; ++i)
        if (BmfGet16(t + 1 + 3 * i) <= value) percent = t[1 + 3 * i + 2];
    return percent;
}

// Bits from 16 up answer false, as does a missing table.
bool TP_GeneralFlag(std::uint8_t bit) {
    const std::uint8_t* general = TP_BmfTables().general;
    return general != nullptr && bit < 16 && ((BmfGet16(general + kGeneralFlags) >> bit) & 1u) != 0;
}

// The low byte of the profile field is the number of the general flag to test, so profiles 16 to
// 255 never have one.
bool TP_ProfileFlag() {
    const TpgContext& c = Ctx();
    return c.ProfileModeInput == 1 && c.EquipmentType == 3 && c.SpecialModeSetting == 1 &&
           TP_GeneralFlag(static_cast<std::uint8_t>(Field(F_PersonalProfile) & 0xFF));
}

std::uint8_t TP_ValidationKind() {
    if (TP_ProfileFlag()) return 21;
    const std::uint32_t last = Field(F_URT_TransactionDateAndTime);
    if (last == 0) return 3;
    const std::uint8_t* general = TP_BmfTables().general;
    const std::uint32_t delay = general != nullptr ? general[kGeneralTransferDelay] : 0;
    // The delay is scaled by 60 to the unit of the times, and the limit itself still counts as
    // within it: last use 1000 and delay 90 give 6400, so 6400 yields 5 and 6401 yields 3.
    return static_cast<std::uint32_t>(Ctx().TransactionTime) > last + delay * 60 ? 3 : 5;
}

std::uint16_t TP_SetCurrentFamily(std::uint16_t product) {
    const std::uint8_t* record = TP_FareProductRecord(product);
    const std::uint16_t family = record != nullptr ? BmfGet16(record) : 0;
    // Stored even when the product has no record, so an unknown product resets the current family
    // to 0.
    TP_WorkArea()->CurrentFamily = family;
    return family;
}

bool TP_HasTestEntryExit() { return Ctx().FieldValue[F_TestEntryExit] != 0; }
