/*
 * Computes fares, discounts, fines and value checks for the card in the current context.
 * TP_JourneyFare takes the price grid's fare through the profile discount and then the transfer
 * discount, while other functions check value and travel time and fill the transaction records.
 * Card fields are read from and written to the context's slots, and the record layouts come from
 * parameter tables that may be absent. The discounts also raise accumulators on the card, so these
 * calls are not mere queries and repeating one counts it again.
 */
#include "TpDll/tpef/TpFareOps.h"

#include <algorithm>
#include <cstring>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpCardOps.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpDates.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr std::uint16_t kRoundingE = 'E';
constexpr unsigned kAmountTooLow = 31;
constexpr unsigned kTravelPriceTooHigh = 55;
constexpr unsigned kTooMuchTimeInStation = 111;
constexpr unsigned kFineExitInSameStation = 153;
constexpr unsigned kFineTravelDelayBypassed = 154;
// The offsets are counted from the start of the whole record, while OverallBlock points at its
// Parameters member; subtracting 17 turns 190 into 173 within the block.
constexpr std::size_t kMinimumValues = 190 - 17;  // in the block of overall parameters
constexpr std::size_t kStayLimit = 202 - 17;
constexpr std::size_t kTravelLimit = 203 - 17;
constexpr std::size_t kTransferDiscountCap = 167;  // in the General Parameters
constexpr std::uint8_t kTransferAction = 4;
constexpr std::int64_t kMinute = 60;

// Ctx and Area dereference without a null test, so a context and a work area must exist before any
// function here is called.
TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }

const std::uint8_t* OverallBlock() {
    const OverallParamSet* overall = Ctx().OverallSystemParameters;
    return overall != nullptr ? reinterpret_cast<const std::uint8_t*>(&overall->Parameters) : nullptr;
}

bool Weekday(std::uint8_t mask) {
    const unsigned day = TP_DayOfWeek(TP_CurrentDate());
    // Weekday 0 uses bit 7 and the others their own number, so day 3 tests 0x08; bit 0 of the mask
    // has no meaning here.
    const std::uint8_t bit = day == 0 ? 0x80 : static_cast<std::uint8_t>(1u << day);
    return (mask & bit) != 0;
}

}  // namespace

const std::uint8_t* TP_ProfileDiscountRecord() {
    return TP_FindProfile(Area().Profile, static_cast<std::uint8_t>(TP_Field(F_AreaCode)), Area().CurrentFareProduct);
}

bool TP_ResetProfileDiscountOnNewMonth() {
    TP_DateTime today{};
    TP_DateTime last{};
    TP_BusinessDaysOfUse(today, last);
    // The year is compared as well, so the same month of another year also counts as new. The
    // discount functions do not call this themselves; the caller has to run it before them.
    if (today.Year == last.Year && today.Month == last.Month) return false;
    TP_SetField(F_AccumulatedProfileDiscount, 0);
    return true;
}

std::uint32_t TP_ProfileDiscountedAmount(std::uint32_t amount) {
    const std::uint8_t* record = TP_ProfileDiscountRecord();
    if (record == nullptr) return amount;
    const std::uint32_t accumulated = TP_Field(F_AccumulatedProfileDiscount) & 0xFFFF;
    // The limit is tested before the discount is added, so the last discount is given in full:
    // with limit 100 and 95 accumulated, a discount of 20 brings the sum to 115, and only the next
    // call gets none.
    if (accumulated >= BmfGet16(record + 5)) return amount;
    // The percentage is cut to a whole number before rounding: 50 percent of 25 takes off 12 and
    // hands 13 to TP_RoundAmount.
    const std::uint32_t discounted = TP_RoundAmount(amount - amount * record[4] / 100, kRoundingE);
    // Rounding could lift the result to the amount or above it; the test keeps the unsigned
    // subtraction from wrapping.
    const std::uint32_t discount = amount > discounted ? amount - discounted : 0;
    TP_SetField(F_AccumulatedProfileDiscount, (accumulated + discount) & 0xFFFF);
    return discounted;
}

bool TP_CountProfileUse() {
    const std::uint8_t* record = TP_ProfileDiscountRecord();
    if (record == nullptr) return false;
    // Here the field holds a number of uses, while TP_ProfileDiscountedAmount keeps a sum of
    // discounts in it. Using both on one card would mix the two.
    const std::uint32_t uses = TP_Field(F_AccumulatedProfileDiscount) & 0xFFFF;
    if (uses >= record[7]) return false;
    TP_SetField(F_AccumulatedProfileDiscount, uses + 1);
    return true;
}

std::int32_t TP_MinimumElectronicValue() {
    const std::uint8_t* block = OverallBlock();
    // Without overall parameters the minimum is 0, so TP_CheckMinimumValue then refuses negative
    // values only.
    if (block == nullptr) return 0;
    const unsigned kind = Ctx().Extension.MinimumValueKind != 0 ? 1 : 0;
    return BmfGet16(block + kMinimumValues + 2 * kind);
}

bool TP_IsAutopayDay() {
    return (TP_Field(F_AutopayAuthorization) & 0xFF) != 0 &&
           Weekday(static_cast<std::uint8_t>(TP_Field(F_AutopaySetting)));
}

void TP_CheckMinimumValue(std::int32_t value) {
    if (value < TP_MinimumElectronicValue()) TP_Refuse(kAmountTooLow, kTpAbort);
}

void TP_SetValueChange(std::int32_t amount) {
    TpgContext& c = Ctx();
    // Writes the slot directly instead of through TP_SetField, because the direction travels in
    // the modification kind: -30 is stored as 30 with kind 3.
    c.FieldValue[F_MainElectronicValue] = amount >= 0 ? amount : -amount;
    TP_SetFieldModification(F_MainElectronicValue, amount > 0 ? 2 : (amount < 0 ? 3 : 0));
}

void TP_FillValueAddRecord(std::uint8_t number, std::uint8_t type, std::uint16_t value, std::uint8_t location) {
    const TpgContext& c = Ctx();
    TP_FillTransactionRecord(F_VAR_TransactionNumberLSB, number, type, value,
                             static_cast<std::uint32_t>(c.TPCtxOut_ReadElectronicValue) + value, c.ServiceProviderId,
                             location);
}

void TP_FillLastUsedRecord(std::uint8_t number, std::uint8_t type, std::uint16_t value, std::uint8_t location,
                           std::uint8_t transferGroup) {
    const TpgContext& c = Ctx();
    // The old group must be read before the record is filled, since the result replaces it: old
    // group 3 and new group 5 give 0x35. A second call would push the 3 out and leave 0x55.
    const std::uint32_t history = ((TP_Field(F_URT_TransferGroupCode) & 0xF) << 4) | (transferGroup & 0xFu);
    TP_FillTransactionRecord(
        F_URT_TransactionNumberLSB, number, type, value,
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(c.TPCtxOut_ReadElectronicValue) - value), history,
        location);
}

std::uint16_t TP_WriteTransactionRecord(std::uint8_t number, std::uint8_t type, std::uint16_t value,
                                        std::uint8_t location) {
    // TP_TransferDiscount can change ActionType to 4, so work out the fare before choosing the
    // record here.
    switch (Area().ActionType) {
        case 11:
        case 12:
            TP_FillValueAddRecord(number, type, value, location);
            return 1;
        case 3:
        case 4:
        case 5:
        case 21:
            TP_FillLastUsedRecord(number, type, value, location, Ctx().Extension.TransferGroupCode);
            return 1;
        default:
            return 0;
    }
}

std::uint16_t TP_FineOf(std::uint32_t code) {
    const std::uint8_t* fines = TP_BmfTables().fines;
    // Codes count from 1 and each fine takes two bytes, so fine 3 starts at byte 4.
    return fines != nullptr && code >= 1 && code <= 5 ? BmfGet16(fines + 2 * (code - 1)) : 0;
}

std::uint32_t TP_TravelMinutes() {
    // The 64-bit difference can go negative when the card's time is ahead, which then counts as 0;
    // part minutes are dropped, so 119 seconds make 1.
    const std::int64_t since = static_cast<std::int64_t>(Ctx().TransactionTime) - TP_Field(F_TransactionDateAndTime);
    return since > 0 ? static_cast<std::uint32_t>(since / kMinute) : 0;
}

void TP_CheckTravelTime() {
    const std::uint8_t* block = OverallBlock();
    if (block == nullptr) return;
    TpgContext& c = Ctx();
    const std::uint32_t minutes = TP_TravelMinutes();
    const bool sameStation = (TP_Field(F_StationZone) & 0xFF) == (c.StationCode & 0xFFu);
    // The limit itself is still allowed: with a limit of 30, the refusal starts at 31 whole
    // minutes.
    if (sameStation && minutes > block[kStayLimit]) {
        TP_SetField(F_FineCode, 1);
        // The fine is stored before the refusal, so it is in place even if TP_Refuse does not
        // return.
        c.FineAmount = TP_FineOf(1);
        TP_Refuse(c.FineAmount != 0 ? kFineExitInSameStation : kTooMuchTimeInStation, kTpAbort);
    }
    if (!sameStation && minutes > block[kTravelLimit]) {
        TP_SetField(F_FineCode, 2);
        c.FineAmount = TP_FineOf(2);
        TP_Refuse(kFineTravelDelayBypassed, kTpAbort);
    }
}

void TP_CheckDeductedValue(std::int32_t amount) {
    if (amount > static_cast<std::int32_t>(TP_Field(F_MaxDeductedValuePerTransaction))) {
        TP_Refuse(kTravelPriceTooHigh, kTpAbort);
    }
}

std::uint32_t TP_TransferDiscount(std::uint32_t fare) {
    const TpgContext& c = Ctx();
    const std::uint32_t today = TP_PackDate(0, TP_CurrentDate());
    // The day's sum restarts on the first call of a new day, even when no discount follows;
    // without that, yesterday's discounts would use up today's cap.
    if ((TP_Field(F_TransferDiscountDate) & 0xFFFF) != today) {
        TP_SetField(F_DailyAccumulatedTransferDiscount, 0);
        TP_SetField(F_TransferDiscountDate, today);
    }
    const std::int16_t percent = TP_FindTimeSlice(TP_OptionByte(45) & 0xF, c.TransactionTime);
    // Only 1 to 99 percent counts as a discount; 100 gives none.
    if (percent <= 0 || percent >= 100) return 0;
    std::uint32_t discount = fare * static_cast<std::uint32_t>(percent) / 100;
    const std::uint32_t accumulated = TP_Field(F_DailyAccumulatedTransferDiscount) & 0xFFFF;
    if (const std::uint8_t* general = TP_BmfTables().general) {
        const std::uint32_t cap = BmfGet16(general + kTransferDiscountCap);
        // Only the rest of the cap is granted: cap 30, 25 already given and a discount of 10 leave
        // 5. Testing the sum against the cap first keeps the unsigned subtraction from wrapping.
        discount = accumulated >= cap ? 0 : std::min(discount, cap - accumulated);
    }
    if (discount == 0) return 0;
    TP_SetField(F_DailyAccumulatedTransferDiscount, (accumulated + discount) & 0xFFFF);
    Area().ActionType = kTransferAction;
    return discount;
}

std::int32_t TP_JourneyFare() {
    TpgContext& c = Ctx();
    const std::uint32_t fare = BMF_FareBetweenStops(static_cast<std::uint16_t>(TP_Field(F_StationZone) & 0xFF),
                                                    c.StationCode, c.MetroLine, TP_OptionByte(46));
    const std::uint32_t afterProfile = TP_ProfileDiscountedAmount(fare);
    // The transfer percentage applies to the fare already reduced by the profile: 100 reduced to
    // 80, then 10 percent, gives a discount of 8 and a fare of 72, if the cap allows.
    const std::uint32_t transfer = TP_TransferDiscount(afterProfile);
    c.Extension.ProfileDiscount = static_cast<std::int32_t>(fare - afterProfile);
    c.Extension.TransferDiscount = static_cast<std::int32_t>(transfer);
    TP_CurrentJourneyFare() = static_cast<std::int32_t>(afterProfile - transfer);
    return TP_CurrentJourneyFare();
}
