/*
 * Runs the checks that decide whether a card may be used, reading its fields through TP_Field and
 * the device's state from the shared context, and refusing through TP_Refuse with a numeric
 * reason. CTL_MediumControls selects its checks by flag bits and ends with CTL_ValidityStart,
 * while CTL_Validity selects the product checks by mask bits. Other routines work out business
 * days, same-station rules and first-use dates. Several also write: output values go to the
 * context, reject code and dates to the fields. Context and work area must exist before these
 * controls run, since both are dereferenced untested.
 */
#include "TpDll/tpef/TpControls.h"

#include <cstring>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpCscBlackList.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpef/TpValidity.h"
#include "TpDll/tpef/TpWritePipeline.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

// Byte offsets into the general record: 43 and 161 hold 16-bit values, 49 a single byte.
constexpr std::size_t kGeneralEndOfDay = 43;
constexpr std::size_t kGeneralAntiPassBack = 49;
constexpr std::size_t kGeneralMaximumStay = 161;
constexpr std::size_t kOptionText = 5;
constexpr unsigned kTextChars = 12;
constexpr std::size_t kExitDelay = 204 - 17;  // in the block of overall parameters
constexpr std::uint32_t kNoStation = 255;

TpgContext& Ctx() { return *TP_Context(); }
MediaWorkArea& Area() { return *TP_WorkArea(); }
std::uint32_t Low(TpField f) { return TP_Field(f) & 0xFF; }

// May be null when no general table is loaded, so each caller tests it before reading an offset.
const std::uint8_t* General() { return TP_BmfTables().general; }

// A failing check: refused with abort 85, else the answer 0.
struct Failed {};
// Only kTpAbort reports the refusal code; with another value the failure is silent and the
// exception alone carries it to CTL_Validity, which answers 0.
void Check(bool passes, unsigned refusal, std::uint8_t abort) {
    if (passes) return;
    if (abort == kTpAbort) TP_Refuse(refusal, kTpAbort);
    throw Failed{};
}

// Gates mask bits 9, 17 and 18: with this option off they are skipped and count as passed.
bool StationsTested() { return (TP_OptionWord(29) & 0x20) != 0; }
bool AnyStationMissing() { return Low(F_Entry) == kNoStation || Low(F_Exit) == kNoStation; }
bool Token() { return Ctx().CardType == 5; }

// The checks of CTL_Validity in their order; false: answer 1 at once.
bool RunChecks(std::uint32_t mask, std::uint8_t abort) {
    // The order of the tests decides which refusal a card with several faults gets, so it does not
    // follow the bit numbers. Mask 0x6, for example, tests bit 2 before bit 1.
    auto bit = [mask](unsigned n) { return (mask & (1u << n)) != 0; };
    if (bit(0)) Check(TP_ValidityStarted(), 43, abort);
    if (bit(2)) Check(!TP_PastLastValidDay(), 44, abort);
    if (bit(1)) Check(!TP_PastDurationFromFirstDay(), 44, abort);
    if (bit(3)) Check(!TP_PastDurationFromFirstUse(), 44, abort);
    if (bit(11)) Check(Token() ? TP_ProductInTimeSlice() : TP_TimeSliceAllows(), 46, abort);
    if (bit(12)) Check(TP_CalendarsAllow(), 45, abort);
    if (bit(13)) Check(TP_WeekAllowsProduct(), 45, abort);
    if (bit(14)) Check(TP_WeekOrCalendarsAllow(), 45, abort);
    if (bit(4)) Check(!TP_JourneysUsedUp(), 33, abort);
    if (bit(5)) Check(!TP_CountdownJourneysUsedUp(), 33, abort);
    if (bit(6)) Check(TP_EntryAllowedHere(), 131, abort);
    if (bit(7)) Check(TP_ExitAllowedHere(), 132, abort);
    if (bit(8)) Check(!TP_JourneyFareAbovePaid(), Token() ? 202 : 55, abort);
    if (bit(9) && StationsTested()) {
        // A missing station ends the whole run, so the checks further down are not made even when
        // their bits are set.
        if (AnyStationMissing()) return false;
        Check(TP_EntryAllowedHere(), 131, abort);
    }
    if (bit(10)) {
        // Without both stations the exit cannot be judged by place, so the journey's fare is
        // compared with what was paid instead.
        if (AnyStationMissing()) {
            Check(!TP_JourneyFareAbovePaid(), 55, abort);
        } else {
            Check(TP_ExitAllowedHere(), 132, abort);
        }
    }
    if (bit(18) && StationsTested()) {
        // With no recorded entry and exit, the fare from the card's zone to this station must be
        // covered by the low 16 bits of the fixed price. A fare equal to the price passes.
        if (!TP_EntryAndExitRecorded()) {
            const std::uint32_t fare = BMF_FareBetweenStops(static_cast<std::uint16_t>(Low(F_StationZone)),
                                                            Ctx().StationCode, Ctx().MetroLine, TP_OptionByte(46));
            Check(fare <= (TP_Field(F_FareFixedPrice) & 0xFFFF), 55, abort);
        } else {
            Check(TP_ExitAllowedHere(), Token() ? 202 : 132, abort);
        }
    }
    // Fails only when entry and exit are both recorded and entry here is not allowed; a card
    // without that record passes.
    if (bit(17) && StationsTested()) Check(!(TP_EntryAndExitRecorded() && !TP_EntryAllowedHere()), 131, abort);
    if (bit(15)) Check(TP_LineGroupAllowed(), 48, abort);
    if (bit(16)) Check(TP_BusTypeAllowed(), 113, abort);
    if (bit(19)) Check(CTL_AtSaleStation(), 202, abort);
    if (bit(20)) Check(TP_WithinLastValidDay(), 44, abort);
    return true;
}

}  // namespace

bool CTL_BlackList() {
    // The option is tested first, so with it off no search runs and ListCode keeps its earlier
    // value. The search fills ListCode, which the switch below relies on.
    if ((TP_OptionWord(3) & 0x800) == 0 || !HlCsc_IsBlackListed()) return false;
    switch (Ctx().ListCode) {
        case 18:
            SIM_Trace("efctl", __LINE__, "\n# WARNING : Suspect Ticket detected!\n");
            // A suspect card is marked but still accepted here: the answer is false, as for a card
            // that is not listed.
            TP_SetField(F_RejectCode, 170);
            return false;
        case 17:
            SIM_Trace("efctl", __LINE__, "\n# WARNING : Trace Ticket detected!\n");
            return false;
        default:
            // The order matters: the block marks are set first, then encoded, then covered by the
            // checksums. The refusal comes last because nothing after an abort can be relied on to
            // run.
            TP_SetCardAction(1, 255);
            TP_SetBlockingFlagBit0(1);
            TP_EncodeModifiedFields();
            TP_ComputeSystemBlockChecksums();
            TP_Refuse(35, kTpAbort);
            return true;
    }
}

void CTL_TestMode() {
    TpgContext& c = Ctx();
    // Ticket and device must agree: a test ticket is refused in mode 0 and a normal one in mode 1.
    // The output flag is set before the refusal, so it is valid in both cases.
    if (TP_Field(F_TestFlag) == 1) {
        c.TPCtxOut_TestTicket = 1;
        if (c.TestMode == 0) TP_Refuse(168, kTpAbort);
    } else {
        c.TPCtxOut_TestTicket = 0;
        if (c.TestMode == 1) TP_Refuse(168, kTpAbort);
    }
}

void TP_MoveToBusinessDay(TP_DateTime& dt) {
    const std::uint8_t* general = General();
    if ((TP_OptionWord(3) & 0x80) == 0 || general == nullptr) return;
    // The end of day is packed with the hour in the top five bits and the minute in the next six.
    // For example 5056 gives hour 2 and minute 30, so 02:30:59 still moves to the day before and
    // 02:31:00 stays.
    const std::uint16_t end = BmfGet16(general + kGeneralEndOfDay);
    const unsigned hour = end >> 11;
    const unsigned minute = (end >> 5) & 0x3F;
    if (dt.Hour < hour || (dt.Hour == hour && dt.Minute <= minute)) TP_AddDays(dt, -1);
}

void CTL_BusinessDayOfTransaction(TP_DateTime& dt) {
    TP_FromTime(dt, TP_Field(F_TransactionDateAndTime));
    TP_MoveToBusinessDay(dt);
}

void CTL_BusinessDayOfLastTransaction(TP_DateTime& dt) {
    TP_UnpackDateTime(dt, TP_Field(F_TransactionDate), TP_Field(F_TransactionDateAndTime));
    // The shift looks at hour and minute only, so clearing the seconds changes the returned time
    // but not the chosen day.
    dt.Second = 0;
    TP_MoveToBusinessDay(dt);
}

std::uint8_t CTL_Validity(std::uint32_t mask, std::uint8_t abort) {
    try {
        // The result is ignored on purpose: an early end counts as passed, and only a thrown
        // Failed leads to 0.
        RunChecks(mask, abort);
        return 1;
    } catch (const Failed&) {
        return 0;
    }
}

bool CTL_AtSaleStation() { return Low(F_StationZone) == Ctx().StationCode; }

void CTL_SetProductText(std::uint16_t product) {
    const std::uint8_t* option = BMF_ProductOption(product);
    // The context is packed: the text is written through it, not through a pointer to its field.
    TpgContext& c = Ctx();
    // All 12 characters are written, so no text of an earlier product remains. Character i is read
    // from byte 5 + 2i, the last one from bytes 27 and 28; a product without an option gets zeros.
    for (unsigned i = 0; i < kTextChars; ++i)
        c.TPCtxOut_ProductText[i] =
            option != nullptr ? static_cast<char16_t>(BmfGet16(option + kOptionText + 2 * i)) : u'\0';
}

void CTL_MediumControls(std::uint32_t flags) {
    TpgContext& c = Ctx();
    if ((flags & 0x200) != 0) CTL_TestMode();
    if ((flags & 0x1) != 0 && (TP_OptionWord(3) & 0x1) == 0) TP_Refuse(9, kTpAbort);
    if ((flags & 0x2) != 0) TP_CheckIssuance();
    if ((flags & 0x4) != 0) TP_CheckBlockingFlag();
    // Runs before the black list check, which may set reject code 170; in the other order this
    // assignment would overwrite that mark.
    if ((flags & 0x8) != 0) TP_SetField(F_RejectCode, TP_CheckRejectCode());
    if ((flags & 0x10) != 0 && CTL_BlackList()) {
        TP_SetCardAction(1, 255);
        TP_Refuse(35, kTpAbort);
    }
    if ((flags & 0x20) != 0 && !CTL_PassBack()) TP_Refuse(47, kTpAbort);
    if ((flags & 0x40) != 0 && TP_Field(F_OldCompanyCode) != c.DeviceProviderId) TP_Refuse(30, kTpAbort);
    if ((flags & 0x80) != 0 && TP_Field(F_CompanyCode) != c.ServiceProviderId) TP_Refuse(30, kTpAbort);
    if ((flags & 0x100) != 0 && TP_ProfileFlag()) TP_Refuse(155, kTpAbort);
    // Runs whatever the flags are, even when none is set.
    CTL_ValidityStart();
}

std::uint8_t CTL_ValidityStart() {
    TpgContext& c = Ctx();
    const auto now = static_cast<std::uint32_t>(c.TransactionTime);
    // A date of 0 means no start limit. The grace moves the start earlier: with 3600 seconds the
    // card is accepted from one hour before the stored date's time.
    if ((TP_OptionWord(3) & 0x2000) != 0 && TP_Field(F_FirstPossibleUtilizationDate) != 0 &&
        now < TP_PackedDateToTime(TP_Field(F_FirstPossibleUtilizationDate)) - TP_GraceSeconds()) {
        TP_Refuse(43, kTpAbort);
    }
    // Equipment of type 5 skips the comparison with the last transaction. For other types a time
    // before the last transaction is refused, and an equal one passes.
    if (TP_EquipmentTypeOf(c.EquipmentId) != 5) {
        const std::uint32_t last = TP_Field(F_TransactionDateAndTime);
        if (last == 0xFFFFFFFFu) Area().WorkFlags[0] = 1;
        if (now < last) TP_Refuse(43, kTpAbort);
    }
    // The flag is only set in this method and not cleared, so a value left by earlier work is
    // returned as it is.
    return Area().WorkFlags[0];
}

namespace {

bool BusTest() {
    const TpgContext& c = Ctx();
    const std::uint8_t* general = General();
    const std::int64_t stay = general != nullptr ? BmfGet16(general + kGeneralMaximumStay) : 0;
    // True when the last use was on this vehicle, in the same journey count, with the same
    // operator, and not longer ago than the maximum stay. The stay is in minutes: 90 allows 5400
    // seconds, the limit included. The 64-bit sum cannot wrap as a 32-bit one could.
    return (TP_Field(F_LogicalBusNumber) & 0xFFFF) == c.VehicleNumber &&
           Low(F_CurrentUsedNumberOfJourneys) == (c.TransactionCounter & 0xFFu) &&
           TP_EquipmentOperatorOf(TP_Field(F_URT_TransactionEquipmentNumber)) == c.ServiceProviderId &&
           static_cast<std::uint32_t>(c.TransactionTime) <= TP_Field(F_TransactionDateAndTime) + stay * 60;
}

}  // namespace

bool CTL_InJourney() {
    TpgContext& c = Ctx();
    // This early answer leaves the entry location code in the context unchanged; both other paths
    // write it.
    if (TP_ProfileFlag()) return false;
    if (BusTest() && Low(F_Exit) == 0) {
        c.TPCtxOut_EntryLocationCode = static_cast<std::uint8_t>(Low(F_StationZone));
        return true;
    }
    c.TPCtxOut_EntryLocationCode = static_cast<std::uint8_t>(c.ZoneInput & 0xFF);
    return false;
}

bool CTL_PassBack() {
    if ((TP_OptionWord(3) & 0x1000) == 0) return true;
    const TpgContext& c = Ctx();
    // True from this method means the card may pass. At the same place, a card in a journey gets
    // TP_ProfileFlag as its answer. For example, with the pair flag 0, equal zones, BusTest true,
    // Exit 0 and no profile flag, the answer is false and CTL_MediumControls refuses with 47.
    const bool bus = BusTest();
    const bool busResult = bus ? TP_ProfileFlag() : true;
    // Called for its side effect too: it stores the entry location code in the context.
    const bool inJourney = CTL_InJourney();
    const std::uint32_t s = inJourney ? Low(F_Entry) : Low(F_Exit);
    if (Low(F_StationZone) == (c.ZoneInput & 0xFFu) && (c.StationPairFlag != 1 || s == c.SecondStation))
        return inJourney ? TP_ProfileFlag() : busResult;
    return c.StationPairFlag == 1 ? busResult : true;
}

void CTL_ElectronicValue(std::uint32_t flags, std::uint8_t abort) {
    TpgContext& c = Ctx();
    const auto value = static_cast<std::int32_t>(TP_Field(F_MainElectronicValue));
    // Stored before the option is tested, so the value read is reported even when the limits are
    // not checked.
    c.TPCtxOut_ReadElectronicValue = value;
    if ((TP_OptionWord(29) & 0x1000) == 0) return;
    if ((flags & 0x1) != 0 && value < 0) {
        TP_Refuse(31, abort);
        return;
    }
    // The upper limit is only enforced with kTpAbort, unlike the negative value above, which is
    // passed on with the caller's own abort value. A value equal to the maximum passes.
    if ((flags & 0x2) != 0 && static_cast<std::int32_t>(TP_Field(F_MaxCardElectronicValue)) < value &&
        abort == kTpAbort) {
        TP_Refuse(117, kTpAbort);
    }
}

std::uint16_t TP_ExitControlMinimumStay(std::uint16_t product) {
    const std::uint8_t* definition = TP_ProductDefinition(product);
    return definition != nullptr ? BmfGet16(definition + 54) : 0;
}

std::uint8_t TP_ExitControlDivisor(std::uint16_t product) {
    const std::uint8_t* definition = TP_ProductDefinition(product);
    // 0 switches off the entry/exit counting in CTL_CheckExitSameStation and keeps its modulo from
    // dividing by zero.
    return definition != nullptr ? definition[56] : 0;
}

std::uint8_t TP_ExitSameStationDelayMinutes() {
    const OverallParamSet* overall = Ctx().OverallSystemParameters;
    return overall != nullptr ? reinterpret_cast<const std::uint8_t*>(&overall->Parameters)[kExitDelay] : 0;
}

void CTL_CheckExitSameStation() {
    const TpgContext& c = Ctx();
    const std::uint32_t last = TP_Field(F_TransactionDateAndTime);
    if (last == 0 || Low(F_StationZone) != c.StationCode) return;
    const std::uint32_t elapsed = static_cast<std::uint32_t>(c.TransactionTime) - last;
    // The delay is in minutes: 5 refuses an exit after 299 seconds and accepts it after 300. A
    // delay of 0 refuses nothing.
    if (elapsed < TP_ExitSameStationDelayMinutes() * 60u) {
        SIM_Trace("efctl", __LINE__, "\n# ERROR : DelayBeforeExitSameStation!\n");
        TP_Refuse(207, kTpAbort);
    }
    const std::uint16_t product = Area().CurrentFareProduct;
    const std::uint8_t divisor = TP_ExitControlDivisor(product);
    if (elapsed >= TP_ExitControlMinimumStay(product) || divisor == 0) return;
    // The top three bits of the byte count short stays and the low five are kept. 0x25 becomes
    // 0x45, and 0xE5 wraps to 0x05.
    TP_SetField(F_EntryExit, (TP_Field(F_EntryExit) + 32) & 0xFF);
    // With divisor 3, a field of 0x45 holds count 2, and 2 + 1 is divisible by 3, so the card is
    // marked with reject code 161.
    if ((((TP_Field(F_EntryExit) >> 5) & 0x7) + 1) % divisor == 0) {
        SIM_Trace("efctl", __LINE__, "\n# WARNING : Too many Entry/Exit in same station!\n");
        TP_SetField(F_RejectCode, 161);
    }
}

void CTL_AntiPassBack() {
    const TpgContext& c = Ctx();
    const std::uint8_t* general = General();
    if (!TP_IsEntryExitMode() || Low(F_StationZone) != c.StationCode || general == nullptr) return;
    // The limit is one byte taken as seconds, unlike the minutes of the exit delay; an elapsed
    // time equal to it passes.
    if (static_cast<std::uint32_t>(c.TransactionTime) - TP_Field(F_TransactionDateAndTime) <
        general[kGeneralAntiPassBack]) {
        SIM_Trace("efctl", __LINE__, "\n# ERROR : AntiPassBack!\n");
        TP_Refuse(47, kTpAbort);
    }
}

void CTL_SetFirstUseDates() {
    const TpgContext& c = Ctx();
    const std::uint16_t duration = static_cast<std::uint16_t>(TP_Field(F_Duration) & 0xFFFF);
    // An expiry of 0 means the period has not begun: it starts today and both dates are set. If
    // only the first-use date is missing, it is counted back from the expiry.
    if (TP_Field(F_PersonalProfileExpiryDate) == 0) {
        std::uint32_t today = 0;
        TP_PackTimeValue(&today, nullptr, static_cast<std::uint32_t>(c.TransactionTime));
        TP_SetField(F_PersonalProfileExpiryDate, TP_DatePlusDays(today, duration));
        CTL_SetFirstUse(c.TransactionDate);
    } else if (TP_Field(F_DateOfFirstTransaction) == 0) {
        TP_DateTime date{};
        TP_UnpackDate(date, TP_Field(F_PersonalProfileExpiryDate));
        // The expiry day itself belongs to the period, so a duration of 30 goes back 29 days; 0
        // goes back none.
        TP_AddDays(date, -(duration == 0 ? 0 : duration - 1));
        TP_SetField(F_DateOfFirstTransaction, TP_PackDate(TP_Field(F_PersonalProfileExpiryDate), date));
    }
}

void CTL_SetFirstUse(std::uint32_t packedDate) {
    // The first use is recorded once; later calls change neither the date nor the time step.
    if (TP_Field(F_DateOfFirstTransaction) != 0) return;
    TP_SetField(F_DateOfFirstTransaction, packedDate);
    // Ten-minute steps counted from 1: 08:25:00 is 30300 seconds, and 30300 / 600 + 1 gives 51. A
    // day ends at step 144, which fits the low byte; the other bits of the field are kept.
    const std::uint32_t step = TP_PackedTimeToSeconds(Ctx().TransactionTimeOfDay) / 600 + 1;
    TP_SetField(F_UtilizationTime, (TP_Field(F_UtilizationTime) & ~0xFFu) | (step & 0xFF));
}

bool CTL_TestEntryExitRequested() { return Ctx().TestEntryExitRequest != 0; }
