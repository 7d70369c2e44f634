/*
 * Works on the field values of the medium's current contract, reading and changing them through
 * TP_Field and TP_SetField, with the context supplying the present time, place and card type.
 * Field access depends on the current layout, so a product has to be made current before the other
 * operations are used on it. Nothing here writes to the medium. The social code is the one state
 * kept between calls, held in the work area and mirrored in the output context.
 */
#include "TpDll/tpef/TpCardOps.h"

#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"

namespace {

constexpr std::int64_t kDay = 86400;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

}  // namespace

void TP_BusinessDaysOfUse(TP_DateTime& today, TP_DateTime& last) {
    today = TP_CurrentDate();
    TP_MoveToBusinessDay(today);
    // The day of last use comes from a different control for card type 5 than for the others; both
    // results are business days, so they compare with today.
    if (Ctx().CardType == 5) {
        CTL_BusinessDayOfLastTransaction(last);
    } else {
        CTL_BusinessDayOfTransaction(last);
    }
}

bool TP_MakeCurrentProduct(std::uint8_t product) {
    // Both product numbers are stored before the product is known to exist, so they stay changed
    // when this returns false. The family is set only after a successful selection.
    Area().CurrentFareProduct = product;
    Ctx().TPCtxOut_FareProductType = product;
    if (!TP_SelectFareProduct(product)) return false;
    TP_SetCurrentFamily(product);
    return true;
}

std::uint16_t TP_DaysLeft(std::uint32_t packedDate) {
    const std::uint16_t duration = static_cast<std::uint16_t>(TP_Field(F_Duration) & 0xFFFF);
    if (packedDate == 0) return duration;
    // Going through the unsigned type keeps a time with its top bit set from turning negative in
    // the 64-bit arithmetic.
    const std::int64_t now = static_cast<std::uint32_t>(Ctx().TransactionTime);
    const std::int64_t end = TP_PackedDateToTime(packedDate) + duration * kDay;
    // Leaving here keeps the difference below positive, so the division rounds down.
    if (end <= now) return 0;
    TP_DateTime last{};
    TP_FromTime(last, TP_Field(F_TransactionDateAndTime));
    const TP_DateTime& today = TP_CurrentDate();
    const bool sameDay = last.Year == today.Year && last.Month == today.Month && last.Day == today.Day;
    // With two and a half days left the division gives 2. The result is 3 when the last
    // transaction fell on another calendar day, and 2 when it was today.
    return static_cast<std::uint16_t>((end - now) / kDay + (sameDay ? 0 : 1));
}

bool TP_ResetJourneysOnNewPeriod() {
    const std::uint16_t flags = TP_OptionWord(29);
    // With neither option bit set the counter is left alone and no dates are worked out.
    if ((flags & 0xC) == 0) return false;
    TP_DateTime today{};
    TP_DateTime last{};
    TP_BusinessDaysOfUse(today, last);
    const bool newMonth = today.Year != last.Year || today.Month != last.Month;
    // A new month counts as a new day even when the day numbers match, as from 5 March to 5 April.
    const bool newDay = newMonth || today.Day != last.Day;
    if (!((flags & 0x4) != 0 && newDay) && !((flags & 0x8) != 0 && newMonth)) return false;
    TP_SetField(F_CurrentUsedNumberOfJourneys, 0);
    return true;
}

void TP_SaveSocialCode() {
    Area().SocialCode[0] = TP_Field(F_SocialSecurityCodeLO);
    Area().SocialCode[1] = TP_Field(F_SocialSecurityCodeHI);
    Ctx().TPCtxOut_SocialCodeLo = Area().SocialCode[0];
    Ctx().TPCtxOut_SocialCodeHi = Area().SocialCode[1];
}

void TP_ClearSocialCode() {
    Area().SocialCode[0] = Area().SocialCode[1] = 0;
    Ctx().TPCtxOut_SocialCodeLo = Ctx().TPCtxOut_SocialCodeHi = 0;
}

// A kept code of zero stands for none, so after TP_ClearSocialCode this is false even for a card
// whose own code is zero.
bool TP_SameSocialCode() {
    const std::uint32_t lo = Area().SocialCode[0];
    const std::uint32_t hi = Area().SocialCode[1];
    return (lo != 0 || hi != 0) && lo == TP_Field(F_SocialSecurityCodeLO) && hi == TP_Field(F_SocialSecurityCodeHI);
}

bool TP_EntryRecorded() { return (TP_Field(F_EntryExit) & 0x1) != 0; }
bool TP_LastTransactionRecorded() { return TP_Field(F_TransactionDateAndTime) != 0xFFFFFFFFu; }
bool TP_FirstUseRecorded() { return TP_Field(F_DateOfFirstTransaction) != 0; }

std::uint8_t TP_StopDistance(std::uint16_t line, std::uint16_t stationA, std::uint16_t stationB) {
    const std::uint8_t a = BMF_StopPosition(line, stationA);
    const std::uint8_t b = BMF_StopPosition(line, stationB);
    // 255 marks a station not found on the line, so it must be caught before the subtraction.
    // Positions 3 and 10 give 7 in either order.
    if (a == 255 || b == 255) return 255;
    return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

void TP_WriteJourneyPoint() {
    const TpgContext& c = Ctx();
    TP_SetField(F_StationZone, c.StationCode & 0xFF);
    TP_SetField(F_TransactionDateAndTime, static_cast<std::uint32_t>(c.TransactionTime));
    TP_SetField(F_LogicalBusNumber, c.VehicleNumber);
    // The journey count is taken from the low byte of the context's counter, not raised from the
    // value on the card.
    TP_SetField(F_CurrentUsedNumberOfJourneys, c.TransactionCounter & 0xFF);
}

void TP_SetEntryAndExit() {
    const TpgContext& c = Ctx();
    const std::uint32_t station = c.StationCode & 0xFFu;
    const std::uint32_t zone = c.ZoneInput & 0xFFu;
    const std::uint8_t choice = c.Extension.ZoneOverlapChoice;
    // With station 12 and zone input 7, choice 2 gives entry 7 and exit 12, and choice 1 gives
    // entry 12 and exit 7. Any other choice gives 12 for both.
    TP_SetField(F_Entry, choice == 2 ? zone : station);
    TP_SetField(F_Exit, choice == 1 ? zone : station);
}
