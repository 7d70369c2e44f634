/*
 * Controls family 300 tokens at the gates and hands their list control and sale to the shared
 * token routines. fam300cp refuses an entry gate with 131; at an exit it compares the station and
 * time held on the token with the present station and clock. Each check has its own refusal code,
 * and their order decides which code is given when several would fail. The exit is written only
 * after the checks, because the write replaces the very station and time they read.
 */
#include "TpDll/formulas/fam300/Fam300.h"

#include "TpDll/formulas/TpTokenFormulas.h"
#include "TpDll/tpef/LlToken.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "formulas\\fam300\\fam300cp";
constexpr std::uint32_t kControls = 0xE0A;
constexpr std::uint8_t kCstToken = 5;
constexpr std::size_t kForcedExit = 64;  // context byte
constexpr unsigned kOutOfDate = 44;
constexpr unsigned kSaleNotDone = 43;
constexpr unsigned kNoEntry = 109;
constexpr unsigned kEntryForbidden = 131;
constexpr unsigned kNotSaleStation = 169;
constexpr unsigned kOverStaying = 201;
constexpr unsigned kProcessForbidden = 40;

}  // namespace

std::uint16_t fam300cp() {
    TpgContext& c = *TP_Context();
    c.ValidityEnd = static_cast<std::int32_t>(LlUl_CardTime(TP_Field(F_CSCExpiryDate), TP_Field(F_UtilizationTime)));
    TP_ControlStart(kCstToken, 0, kControls);
    if (c.EntryGate == 1) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Entry gate : FORBIDDEN !!!\n");
        TP_Refuse(kEntryForbidden, kTpAbort);
    }
    SIM_Trace(kSource, __LINE__, ">>> Exit gate detected.\n");
    SIM_Trace(kSource, __LINE__, "-----------------------\n");
    // Signed 64-bit times keep the sums with the grace period from wrapping: an entry time of 0
    // less a grace of 60 is -60, not a huge unsigned number.
    const std::int64_t now = c.TransactionTime;
    const std::int64_t grace = LlUl_GracePeriod();
    if (!LlTok_IsEntered()) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : No entry found\n");
        TP_Refuse(kNoEntry, kTpAbort);
    }
    if ((TP_Field(F_StationZone) & 0xFF) != c.StationCode) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Station of entry <> sale station\n");
        TP_Refuse(kNotSaleStation, kTpAbort);
    }
    // ValidityEnd is stored signed, so it passes through an unsigned type first; an end after
    // January 2038 would otherwise count as negative and look long expired.
    if (now > static_cast<std::int64_t>(static_cast<std::uint32_t>(c.ValidityEnd)) + grace) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Out of date\n");
        TP_Refuse(kOutOfDate, kTpAbort);
    }
    const std::uint32_t entry = TP_TokenLastTransaction();
    if (LlUl_IsOverstay(static_cast<std::uint32_t>(now), entry, LlUl_MaximumStayMinutes() * 60)) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : OverStaying\n");
        TP_Refuse(kOverStaying, kTpAbort);
    }
    // An entry slightly ahead of this clock is tolerated: with an entry at 1000 and a grace of 60,
    // 940 passes and 939 is refused.
    if (now < static_cast<std::int64_t>(entry) - grace) {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Entry not done before sale\n");
        TP_Refuse(kSaleNotDone, kTpAbort);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c);
    if (c.TPCtxIn.Antenna == 2 || bytes[kForcedExit] == 1) {
        SIM_Trace(kSource, __LINE__, "Internal antenna\n");
        TP_WriteTokenExit();
    } else if (c.TPCtxIn.Antenna == 1) {
        SIM_Trace(kSource, __LINE__, "External antenna\n");
        // This branch does not call TP_WriteTokenExit, so it sets transaction type 16 itself and
        // both branches end with the same type.
        c.WriteInhibit = 1;
        TP_SetTransactionType(16);
    } else {
        SIM_Trace(kSource, __LINE__, "\n# ERROR : Bad Antenna (%d) !\n", c.TPCtxIn.Antenna);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    return TP_ControlEnd();
}

std::uint16_t fvog300cp() {
    return TP_TokenListControl("formulas\\fam300\\fvog300cp", "\n# ERROR : Unmanaged action type (%d) !\n");
}

std::uint16_t ftimsaleprice300() { return TP_TokenSale(300, "formulas\\fam300\\ftimsaleprice"); }
