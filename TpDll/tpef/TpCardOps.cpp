#include "TpDll/tpef/TpCardOps.h"

#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpDates.h"

namespace {

constexpr std::int64_t kDay = 86400;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }
std::uint32_t Field(TpField f) { return static_cast<std::uint32_t>(Ctx().FieldValue[f]); }
void SetField(TpField f, std::uint32_t value) {
    Ctx().FieldValue[f] = static_cast<std::int32_t>(value);
    TP_MarkFieldModified(f);
}
std::uint16_t OptionWord29() {
    const std::uint8_t* option = Area().ProductOptionRecord;
    return option != nullptr ? static_cast<std::uint16_t>(option[29] | (option[30] << 8)) : 0;
}

// The business day of now and of the card's last use.
void BusinessDays(TP_DateTime& today, TP_DateTime& last) {
    today = TP_CurrentDate();
    TP_MoveToBusinessDay(today);
    if (Ctx().CardType == 5) {
        CTL_BusinessDayOfLastTransaction(last);
    } else {
        CTL_BusinessDayOfTransaction(last);
    }
}

}  // namespace

bool TP_MakeCurrentProduct(std::uint8_t product) {
    Area().CurrentFareProduct = product;
    Ctx().TPCtxOut_FareProductType = product;
    if (!TP_SelectFareProduct(product)) return false;
    TP_SetCurrentFamily(product);
    return true;
}

std::uint16_t TP_DaysLeft(std::uint32_t packedDate) {
    const std::uint16_t duration = static_cast<std::uint16_t>(Field(F_Duration) & 0xFFFF);
    if (packedDate == 0) return duration;
    const std::int64_t now = static_cast<std::uint32_t>(Ctx().TransactionTime);
    const std::int64_t end = TP_PackedDateToTime(packedDate) + duration * kDay;
    if (end <= now) return 0;
    TP_DateTime last{};
    TP_FromTime(last, Field(F_TransactionDateAndTime));
    const TP_DateTime& today = TP_CurrentDate();
    const bool sameDay = last.Year == today.Year && last.Month == today.Month && last.Day == today.Day;
    return static_cast<std::uint16_t>((end - now) / kDay + (sameDay ? 0 : 1));
}

bool TP_ResetJourneysOnNewPeriod() {
    const std::uint16_t flags = OptionWord29();
    if ((flags & 0xC) == 0) return false;
    TP_DateTime today{};
    TP_DateTime last{};
    BusinessDays(today, last);
    const bool newMonth = today.Year != last.Year || today.Month != last.Month;
    const bool newDay = newMonth || today.Day != last.Day;
    if (!((flags & 0x4) != 0 && newDay) && !((flags & 0x8) != 0 && newMonth)) return false;
    SetField(F_CurrentUsedNumberOfJourneys, 0);
    return true;
}

void TP_SaveSocialCode() {
    Area().SocialCode[0] = Field(F_SocialSecurityCodeLO);
    Area().SocialCode[1] = Field(F_SocialSecurityCodeHI);
    Ctx().TPCtxOut_SocialCodeLo = Area().SocialCode[0];
    Ctx().TPCtxOut_SocialCodeHi = Area().SocialCode[1];
}

void TP_ClearSocialCode() {
    Area().SocialCode[0] = Area().SocialCode[1] = 0;
    Ctx().TPCtxOut_SocialCodeLo = Ctx().TPCtxOut_SocialCodeHi = 0;
}

bool TP_SameSocialCode() {
    const std::uint32_t lo = Area().SocialCode[0];
    const std::uint32_t hi = Area().SocialCode[1];
    return (lo != 0 || hi != 0) && lo == Field(F_SocialSecurityCodeLO) && hi == Field(F_SocialSecurityCodeHI);
}

bool TP_EntryRecorded() { return (Field(F_EntryExit) & 0x1) != 0; }
bool TP_LastTransactionRecorded() { return Field(F_TransactionDateAndTime) != 0xFFFFFFFFu; }
bool TP_FirstUseRecorded() { return Field(F_DateOfFirstTransaction) != 0; }

std::uint8_t TP_StopDistance(std::uint16_t line, std::uint16_t stationA, std::uint16_t stationB) {
    const std::uint8_t a = BMF_StopPosition(line, stationA);
    const std::uint8_t b = BMF_StopPosition(line, stationB);
    if (a == 255 || b == 255) return 255;
    return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

void TP_WriteJourneyPoint() {
    const TpgContext& c = Ctx();
    SetField(F_StationZone, c.StationCode & 0xFF);
    SetField(F_TransactionDateAndTime, static_cast<std::uint32_t>(c.TransactionTime));
    SetField(F_LogicalBusNumber, c.VehicleNumber);
    SetField(F_CurrentUsedNumberOfJourneys, c.TransactionCounter & 0xFF);
}
