/*
 * Answers yes or no questions about whether the current product may be used at this time and
 * place, from option bits, decoded fields and the transaction context. The functions stand alone,
 * apart from two that call another test here, and share the small helpers at the top for time,
 * grace and option bits. Several tests can be switched off by an option bit, and the fixed answer
 * given then differs between functions, so a caller has to know it for the function it uses. Time
 * sums are done in 64-bit seconds.
 */
#include "TpDll/tpef/TpValidity.h"

#include <cstdint>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"

namespace {

constexpr std::int64_t kDay = 86400;
// Ten minutes in seconds, the unit to which first-use times are rounded and in which they are
// stored.
constexpr std::int64_t kStep = 600;
constexpr std::uint32_t kNoStation = 255;
constexpr std::uint8_t kPaperTicket = 6;

TpgContext& Ctx() { return *TP_Context(); }
// Going through an unsigned 32-bit value keeps a time with its top bit set positive in the 64-bit
// sums.
std::int64_t Now() { return static_cast<std::uint32_t>(Ctx().TransactionTime); }
void SetEnd(std::int64_t end) { Ctx().ValidityEnd = static_cast<std::int32_t>(end); }

bool FirstDayTested() { return (TP_OptionWord(3) & 0x2000) != 0; }
bool PeriodTested() { return (TP_OptionWord(3) & 0x4000) != 0; }
bool StationsTested() { return (TP_OptionWord(29) & 0x20) != 0; }

bool PaperTicket() { return Ctx().CstType == kPaperTicket; }
// The paper ticket's time of day of its dates; 0 on other media.
std::int64_t TicketTime() { return PaperTicket() ? TP_PackedTimeToSeconds(TP_Field(F_UtilizationTime)) : 0; }

std::int64_t Day(TpField f) { return TP_PackedDateToTime(TP_Field(f)); }

std::int64_t ExtraAllowance() {
    const OverallParamSet* overall = Ctx().OverallSystemParameters;
    return overall != nullptr ? static_cast<std::int64_t>(overall->EndBusinessDay) : 0;
}

// The first-use mode of the current product; 0 for a product without a definition.
std::uint8_t FirstUseMode() {
    const std::uint8_t* definition = TP_ProductDefinition(TP_WorkArea()->CurrentFareProduct);
    return definition != nullptr ? definition[62] : 0;
}

// Both bounds are inclusive and the grace widens both. With start 1000, end 2000 and a grace of
// 60, the times 940 to 2060 are inside, 939 and 2061 outside.
bool Outside(std::int64_t start, std::int64_t end) {
    const std::int64_t grace = TP_GraceSeconds();
    return Now() > end + grace || Now() < start - grace;
}

// The stations of entry and exit are compared as bytes, so the context's code is cut to its low
// byte too.
std::uint32_t StationByte() { return Ctx().StationCode & 0xFF; }

}  // namespace

bool TP_ValidityStarted() {
    if (!FirstDayTested() || TP_Field(F_FirstPossibleUtilizationDate) == 0) return true;
    const std::int64_t start = Day(F_FirstPossibleUtilizationDate) + TicketTime();
    return Now() + TP_GraceSeconds() >= start;
}

bool TP_PastLastValidDay() {
    // Written before the option is looked at, so the end is stored even when the test is off. It
    // leaves out the ticket's time of day, which counts in the comparison alone.
    SetEnd(Day(F_LastPossibleUtilizationDate));
    if (!PeriodTested() || TP_Field(F_LastPossibleUtilizationDate) == 0) return true;
    const std::int64_t end = Day(F_LastPossibleUtilizationDate) + TicketTime();
    return Now() - TP_GraceSeconds() > end;
}

bool TP_PastDurationFromFirstDay() {
    std::int64_t start = Day(F_FirstPossibleUtilizationDate);
    // A duration of 3 ends 259200 seconds after the start of the first day.
    std::int64_t end = start + static_cast<std::int64_t>(TP_Field(F_Duration) & 0xFFFF) * kDay;
    SetEnd(end);
    if (!PeriodTested()) return true;
    if (TP_Field(F_FirstPossibleUtilizationDate) == 0) return false;
    start += TicketTime();
    end += TicketTime();
    return Outside(start, end);
}

bool TP_PastDurationFromFirstUse() {
    const std::int64_t duration = static_cast<std::int64_t>(TP_Field(F_Duration) & 0xFFFF) * kDay;
    const std::uint32_t firstUse = TP_Field(F_DateOfFirstTransaction);
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Mode 0 counts whole days from the day of first use, or from today before it. The stored end
    // is a day earlier than the sum, so a duration of 1 reports the first day itself, and the
    // extra allowance is left out of it.
    if (FirstUseMode() == 0) {
        start = TP_PackedDateToTime(firstUse != 0 ? firstUse : Ctx().TransactionDate);
        end = start + duration + ExtraAllowance();
        SetEnd(start + duration - kDay);
    } else if (firstUse == 0) {
        start = TP_PackedDateToTime(Ctx().TransactionDate);
        // Rounds up to the next ten-minute step, even from an exact one: 36100 seconds gives 60 +
        // 1 steps, or 36600, and so does 36000.
        end = start + (TP_PackedTimeToSeconds(Ctx().TransactionTimeOfDay) / kStep + 1) * kStep + duration;
        SetEnd(end);
    } else {
        start = TP_PackedDateToTime(firstUse);
        // After the first use the field's low byte counts the same steps: 61 gives 36600 seconds
        // again.
        end = start + static_cast<std::int64_t>(TP_Field(F_UtilizationTime) & 0xFF) * kStep + duration;
        SetEnd(end);
    }
    if (!PeriodTested()) return true;
    return Outside(start, end);
}

bool TP_WithinLastValidDay() {
    if (TP_Field(F_LastPossibleUtilizationDate) == 0) return true;
    const std::int64_t end = Day(F_LastPossibleUtilizationDate);
    if (Now() - TP_GraceSeconds() > end) {
        // Unlike the tests above, this one stores the end just when it refuses.
        SetEnd(end);
        return false;
    }
    return true;
}

bool TP_TimeSliceAllows() {
    MediaWorkArea& area = *TP_WorkArea();
    const std::uint8_t slices = TP_OptionByte(45);
    if ((slices & 0x80) == 0) {
        area.TimeSlicePercent = 100;
        return true;
    }
    const std::int16_t value =
        TP_FindTimeSlice(slices & 0x0F, static_cast<std::uint32_t>(TP_Field(F_TransactionDateAndTime)));
    if (value == -1) {
        // No slice fits the moment: the answer is no, but the percentage is still set, so no value
        // from an earlier call stays behind.
        area.TimeSlicePercent = 100;
        return false;
    }
    area.TimeSlicePercent = static_cast<std::uint8_t>(value & 0xFF);
    return true;
}

bool TP_CalendarsAllow() {
    const std::uint8_t applies = TP_OptionByte(43);
    const std::uint8_t wanted = TP_OptionByte(44);
    for (unsigned k = 1; k <= NB_CALENDARS; ++k) {
        if ((applies & (1u << (k - 1))) == 0) continue;
        // Bit k - 1 stands for calendar k in both bytes. With applies 5 and wanted 4, calendar 1
        // is asked for 0 and calendar 3 for 1; with applies 0 the answer is yes.
        const std::uint8_t want = (wanted >> (k - 1)) & 1u;
        if (TP_CalendarDay(static_cast<std::uint8_t>(k), want, Now()) == 0) return false;
    }
    return true;
}

bool TP_WeekAllowsProduct() {
    const std::uint8_t week = TP_OptionByte(47);
    if ((week & 0x80) == 0) return true;
    return TP_WeekAllows(static_cast<std::int8_t>(week & 3)) != 0;
}

bool TP_WeekOrCalendarsAllow() {
    const std::uint8_t week = TP_OptionByte(47);
    // A week that is switched off does not pass here; it leaves the decision to the calendars.
    // These answer yes when none is selected, even if the week has just refused.
    if ((week & 0x80) != 0 && TP_WeekAllows(static_cast<std::int8_t>(week & 3)) != 0) return true;
    return TP_CalendarsAllow();
}

bool TP_JourneysUsedUp() {
    const std::uint32_t used = TP_Field(F_CurrentUsedNumberOfJourneys) & 0xFF;
    // On card type 5 the remaining count decides, unless the used count is 31, which answers no
    // whatever remains.
    if (Ctx().CardType == 5) return used != 31 && (TP_Field(F_RemainingNumberOfJourneys) & 0xFF) == 0;
    return used == (TP_Field(F_MaximuNumberOfUsesPerPeriod) & 0xFF);
}

bool TP_CountdownJourneysUsedUp() {
    return (TP_OptionWord(29) & 0x80) != 0 && (TP_Field(F_CurrentUsedNumberOfJourneys) & 0xFF) == 0;
}

bool TP_EntryAllowedHere() {
    if (!StationsTested()) return true;
    const std::uint32_t entry = TP_Field(F_Entry) & 0xFF;
    const std::uint32_t exit = TP_Field(F_Exit) & 0xFF;
    if (entry == kNoStation || exit == kNoStation) return false;
    return entry == StationByte() || exit == StationByte();
}

// Switched off, this answers no where the entry test answers yes. Otherwise both this station and
// the stored zone have to match one of the two recorded stations.
bool TP_ExitAllowedHere() {
    if (!StationsTested() || !TP_EntryAllowedHere()) return false;
    const std::uint32_t zone = TP_Field(F_StationZone) & 0xFF;
    return (TP_Field(F_Entry) & 0xFF) == zone || (TP_Field(F_Exit) & 0xFF) == zone;
}

bool TP_JourneyFareAbovePaid() {
    if (!StationsTested()) return true;
    const std::uint32_t fare = BMF_FareBetweenStops(static_cast<std::uint16_t>(TP_Field(F_StationZone) & 0xFF),
                                                    Ctx().StationCode, Ctx().MetroLine, TP_OptionByte(46));
    return fare > (TP_Field(F_FareFixedPrice) & 0xFFFF);
}

bool TP_EntryAndExitRecorded() {
    return (TP_Field(F_Entry) & 0xFF) != kNoStation && (TP_Field(F_Exit) & 0xFF) != kNoStation;
}

bool TP_LineGroupAllowed() {
    const std::uint32_t groups = TP_Field(F_AuthorizedLineGroups) & 0xFFFF;
    if (groups == 0) return true;
    const unsigned group = Ctx().CurrentLineGroup;
    // A mask of 6 allows groups 1 and 2. The range check comes first, since a shift by 32 or more
    // would be undefined.
    return group < 16 && ((groups >> group) & 1u) != 0;
}

bool TP_BusTypeAllowed() {
    const std::uint32_t types = TP_Field(F_AuthorizedBusTypes) & 0xFF;
    if (types == 0) return true;
    // The type is in bits 12 to 15 of the vehicle number: 0x3005 gives type 3, which a mask of
    // 0x08 allows.
    const unsigned type = (Ctx().VehicleNumber >> 12) & 0xF;
    return type < 8 && ((types >> type) & 1u) != 0;
}
