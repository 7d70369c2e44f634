/*
 * Controls agents' paper tickets at the gates and against the agent lists. fam430cp works out
 * whether the ticket counts journeys, checks its validity, then records an entry or an exit; a
 * counted journey is taken off at the exit, not at the entry. fvog430cp is the list control and
 * runs the black list, the white list and the station check in that order. Both publish the
 * agent's type and number through AgentOutputs.
 */
#include "TpDll/formulas/fam430/Fam430.h"

#include "TpDll/formulas/TpTokenFormulas.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpPaperTicket.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "formulas\\fam430\\fam430cp";
constexpr std::uint32_t kControls = 0xC0A;
constexpr std::uint32_t kMachineControls = 0xC00;
constexpr std::uint8_t kCstPaperTicket = 6;
constexpr std::uint8_t kAgentTicket = 1;
constexpr std::uint8_t kTicketVendingMachine = 8;
constexpr std::uint8_t kListControl = 9;
constexpr std::uint8_t kNoListControl = 10;
constexpr std::uint32_t kUnlimitedJourneys = 31;
constexpr std::uint32_t kValidityChecks = 0x15;
constexpr unsigned kProcessForbidden = 40;
constexpr unsigned kNoEntry = 109;
constexpr unsigned kExitNotDone = 110;
constexpr unsigned kNotInWhiteList = 204;
constexpr unsigned kStationNotValid = 206;

// The card type and medium kind are set here as well as through TP_ControlStart, because fvog430cp
// does not go through that common start.
void AgentOutputs() {
    TpgContext& c = *TP_Context();
    c.CstCardType = kAgentTicket;
    c.CstType = kCstPaperTicket;
    c.AgentTypeOut = static_cast<std::uint8_t>(TP_Field(F_AgentType));
    c.AgentNumberOut = static_cast<std::uint16_t>(TP_Field(F_AgentNumber));
}

}  // namespace

std::uint16_t fam430cp() {
    TpgContext& c = *TP_Context();
    TP_ControlStart(kCstPaperTicket, kAgentTicket, kControls);
    AgentOutputs();
    c.CardWriteNeeded = 1;
    // A low byte of 31 marks a ticket whose journeys are not counted: it skips both the carry here
    // and the decrement at the exit, and the two must stay paired.
    const bool unlimited = (TP_Field(F_CurrentUsedNumberOfJourneys) & 0xFF) == kUnlimitedJourneys;
    if (!unlimited) TP_CarryJourneysToRemaining();
    (void)CTL_Validity(kValidityChecks, kTpAbort);
    if (c.EntryGate == 1) {
        SIM_Trace(kSource, __LINE__, ">>> Entry gate detected\n");
        SIM_Trace(kSource, __LINE__, "-----------------------\n");
        // A missing exit is refused only when the entry/exit test applies and entry-exit mode is
        // off. The exit side below has no such exception for the mode.
        if (TP_HasTestEntryExit() && !HlTkt_IsExited() && !TP_IsEntryExitMode()) {
            SIM_Trace(kSource, __LINE__, "\n# ERROR : Exit Not Done \n");
            TP_Refuse(kExitNotDone, kTpAbort);
        }
        TP_SetField(F_EntryExit, 1);
        TP_WriteTransactionTime();
        TP_SetTransactionType(0);
    } else {
        SIM_Trace(kSource, __LINE__, ">>> Exit gate detected.\n");
        SIM_Trace(kSource, __LINE__, "-----------------------\n");
        if (TP_HasTestEntryExit() && !HlTkt_IsEntered()) {
            SIM_Trace(kSource, __LINE__, "\n# ERROR : No Entry Found \n");
            TP_Refuse(kNoEntry, kTpAbort);
        }
        // Read before TP_WriteTransactionTime replaces the date and time on the ticket.
        c.LastTransactionTime =
            static_cast<std::int32_t>(LlUl_CardTime(TP_Field(F_TransactionDate), TP_Field(F_TransactionDateAndTime)));
        if (!unlimited) TP_DecrementRemainingJourneys();
        // Only bit 0 is cleared and the other bits are kept: 5 becomes 4.
        TP_SetField(F_EntryExit, TP_Field(F_EntryExit) & ~1u);
        TP_WriteTransactionTime();
        TP_SetTransactionType(18);
    }
    // Cleared before TP_ControlEnd, which returns the formula result.
    TP_WorkArea()->FormulaResult = 0;
    return TP_ControlEnd();
}

std::uint16_t fvog430cp() {
    TpgContext& c = *TP_Context();
    AgentOutputs();
    const std::uint8_t action = TP_WorkArea()->ActionType;
    if (action == kListControl) {
        // The extra controls run only on equipment type 8; the list and station checks below run
        // on all types.
        if (c.EquipmentType == kTicketVendingMachine) LlUl_Controls(kMachineControls);
        TP_BlackListBlock(HlTkt_FindInBlackList);
        if (!HlTkt_IsAgentInWhiteList()) {
            SIM_Trace("formulas\\fam430\\fvog430cp", __LINE__, "\n# ERROR : Agent not in WhiteList");
            TP_Refuse(kNotInWhiteList, kTpAbort);
        }
        if (!HlTkt_AgentAuthorizedHere()) {
            SIM_Trace("formulas\\fam430\\fvog430cp", __LINE__, "\n# ERROR : Station is not valid");
            TP_Refuse(kStationNotValid, kTpAbort);
        }
    } else if (action != kNoListControl) {
        SIM_Trace("formulas\\fam430\\fvog430cp", __LINE__, "Unmanaged action type %d !\n", action);
        TP_Refuse(kProcessForbidden, kTpAbort);
    }
    return TP_WorkArea()->FormulaResult;
}
