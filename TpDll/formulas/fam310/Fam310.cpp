/*
 * Controls family 310 tokens at entry and exit, and hands their list control and sale to the
 * shared token routines. fam310cp prepares the context, applies the black list and the expiry test
 * to both directions, then runs Entry or Exit. Exit prices the journey from the station stored on
 * the token and compares it with the price paid; a shortfall or an overstay becomes a refusal with
 * the amount still to pay. A token with issue status 6 counts as adjusted: it skips those tests
 * and the expiry, but may leave only at the station it carries.
 */
#include "TpDll/formulas/fam310/Fam310.h"

#include "TpDll/formulas/TpTokenFormulas.h"
#include "TpDll/tpef/LlToken.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "formulas\\fam310\\fam310cp";
constexpr std::uint32_t kControls = 0xE0A;
constexpr std::uint8_t kCstToken = 5;
constexpr std::size_t kForcedExit = 64;  // context byte
constexpr std::uint8_t kAdjusted = 6;
constexpr std::uint8_t kEntered = 1;
constexpr unsigned kSaleNotDone = 43;
constexpr unsigned kOutOfDate = 44;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kExitNotDone = 110;
constexpr unsigned kNoEntry = 109;
constexpr unsigned kOverStaying = 201;
constexpr unsigned kOverTravel = 202;
constexpr unsigned kOverStayingTravel = 203;
constexpr unsigned kNotAdjustedStation = 208;
constexpr std::size_t kPriceGrid = 46;

TpgContext& Ctx() { return *TP_Context(); }

// The journey fare from the station of entry, 0 at the adjusted station.
std::int32_t JourneyFare(bool adjusted) {
    const TpgContext& c = Ctx();
    // Only the low byte of the field is the station, the same part that is compared with
    // StationCode.
    const std::uint16_t entry = TP_Field(F_StationZone) & 0xFF;
    if (adjusted) {
        if (c.StationCode == entry) return 0;
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Current station is not adjusted station\n");
        TP_Refuse(kNotAdjustedStation, kTpAbort);
    }
    // Without an option record the fare is looked up in price grid 0.
    const std::uint8_t* option = TP_WorkArea()->ProductOptionRecord;
    return static_cast<std::int32_t>(
        BMF_FareBetweenStops(entry, c.StationCode, c.MetroLine, option != nullptr ? option[kPriceGrid] : 0));
}

// The amount to pay for an overstay (201), an over-travel (202) or both (203), never below 0.
std::int32_t Adjustment(unsigned refusal, std::int32_t fare, std::int32_t paid, std::int32_t fine) {
    // With fare 30, paid 20 and fine 50, code 202 gives 10 and 203 gives 60. With fare 20 and paid
    // 30, code 201 gives 50 - 10 = 40. Had 90 been paid, 50 - 70 would be negative, so 0 is
    // returned.
    std::int32_t amount = 0;
    if (refusal == kOverTravel) amount = fare - paid;
    // The fine less what was paid beyond the fare, as for 203.
    if (refusal == kOverStaying) amount = paid <= fare ? fine : fine - (paid - fare);
    if (refusal == kOverStayingTravel) amount = fare - paid + fine;
    return amount < 0 ? 0 : amount;
}

void Entry() {
    TpgContext& c = Ctx();
    SIM_Trace(kSource, __LINE__, ">>> Entry gate detected\n");
    SIM_Trace(kSource, __LINE__, "-----------------------\n");
    if (!LlTok_IsExited()) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Exit not Done\n");
        TP_Refuse(kExitNotDone, kTpAbort);
    }
    // The time is read before TP_WriteTokenTransaction below replaces it with that of this entry.
    // It is widened to 64 bits so that taking off the grace period cannot wrap below zero.
    const std::int64_t last = TP_TokenLastTransaction();
    if (static_cast<std::int64_t>(c.TransactionTime) < last - LlUl_GracePeriod()) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Entry can not be done before sale\n");
        TP_Refuse(kSaleNotDone, kTpAbort);
    }
    TP_SetField(F_CSCIssueStatus, kEntered);
    TP_WriteTokenTransaction();
    TP_SetField(F_EntryExit, 1);
    TP_SetTransactionType(0);
}

void Exit(bool adjusted) {
    TpgContext& c = Ctx();
    SIM_Trace(kSource, __LINE__, ">>> Exit gate detected.\n");
    SIM_Trace(kSource, __LINE__, "-----------------------\n");
    if (!LlTok_IsEntered()) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : No entry found\n");
        TP_Refuse(kNoEntry, kTpAbort);
    }
    const std::uint32_t last = TP_TokenLastTransaction();
    const auto now = static_cast<std::uint32_t>(c.TransactionTime);
    // Kept in the context because the exit write further down replaces the time on the token.
    c.LastTransactionTime = static_cast<std::int32_t>(last);
    LlUl_CheckExitSameStation(now, last);
    // An adjusted token at another station is refused with 208 in here, before its exit is
    // written.
    const std::int32_t fare = JourneyFare(adjusted);
    TP_CurrentJourneyFare() = fare;
    const auto paid = static_cast<std::int32_t>(TP_Field(F_FareFixedPrice));
    // Both tests run before a refusal is raised, so that an overstay and an over-travel together
    // become the single code 203 instead of the first hiding the second.
    unsigned refusal = 0;
    if (!adjusted) {
        if (LlUl_IsOverstay(now, last, LlUl_MaximumStayMinutes() * 60)) {
            SIM_Trace(kSource, __LINE__, "\n# ERROR : OverStaying\n");
            refusal = kOverStaying;
        }
        if (fare > paid) {
            SIM_Trace(kSource, __LINE__, "\n# ERROR : OverTravel\n");
            refusal = refusal == kOverStaying ? kOverStayingTravel : kOverTravel;
        }
    }
    if (refusal != 0) {
        // The amount is set before TP_Refuse so that it is in the context when the refusal is
        // raised.
        c.AdjustmentAmount = Adjustment(refusal, fare, paid, LlUl_Fine());
        TP_Refuse(refusal, kTpAbort);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c);
    if (c.TPCtxIn.Antenna == 2 || bytes[kForcedExit] == 1) {
        SIM_Trace(kSource, __LINE__, "Internal antenna\n");
        TP_WriteTokenExit();
        // Only this branch reports the fare as the transaction amount; for an adjusted token it is
        // 0.
        c.TransactionAmount = fare;
    } else if (c.TPCtxIn.Antenna == 1) {
        SIM_Trace(kSource, __LINE__, "External antenna\n");
        c.WriteInhibit = 1;
        TP_SetTransactionType(16);
    } else {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Bad TPG->TPCtxIn.Antenna %d !\n", c.TPCtxIn.Antenna);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
}

}  // namespace

std::uint16_t fam310cp() {
    TpgContext& c = Ctx();
    c.ValidityEnd = static_cast<std::int32_t>(LlUl_CardTime(TP_Field(F_CSCExpiryDate), TP_Field(F_UtilizationTime)));
    // The line is checked first because the fare lookup in Exit uses it.
    c.MetroLine = TP_CheckLine(c.MetroLine, 1);
    // With EnableSamMac set, the common start gets an empty mask and so is asked for no medium
    // controls.
    TP_ControlStart(kCstToken, 0, c.EnableSamMac == 0 ? kControls : 0);
    TP_BlackListBlock(LlTok_FindInBlackList);
    const bool adjusted = (TP_Field(F_CSCIssueStatus) & 0xFF) == kAdjusted;
    // The end of validity goes through an unsigned type so that dates after January 2038 stay
    // positive. The last accepted second is the end plus the grace period.
    if (!adjusted && static_cast<std::int64_t>(c.TransactionTime) >
                         static_cast<std::int64_t>(static_cast<std::uint32_t>(c.ValidityEnd)) + LlUl_GracePeriod()) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Out of date\n");
        TP_Refuse(kOutOfDate, kTpAbort);
    }
    if (c.EntryGate == 1)
        Entry();
    else
        Exit(adjusted);
    return TP_ControlEnd();
}

std::uint16_t fvog310cp() {
    return TP_TokenListControl("formulas\\fam310\\fvog310cp", "\n# ERROR : Unmanaged action type %d !\n");
}

std::uint16_t ftimsaleprice310() { return TP_TokenSale(310, "formulas\\fam310\\ftimsaleprice"); }
