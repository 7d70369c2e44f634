// The banknote recycler's reports (on the recycler library's threads) and the
// banknote automaton's results (on its thread). No handler waits for the main
// thread, which may itself wait for the recycler command that called back.
#include <memory>
#include <span>
#include <utility>

#include "rororoduz/include/IBNA6.h"
#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "Services/Inta/CashCodes.h"

namespace {

constexpr const char* kEncashFail = "ALARM_BNA_ENCASH_FAIL";
constexpr const char* kDisconnected = "ALARM_BNA_DISCONNECTED";
constexpr const char* kOutOfService = "ALARM_BNA_OUTOFSERVICE";
constexpr const char* kTillFull = "ALARM_BNA_TILL_FULL";
constexpr const char* kSynthDisable = "ALARM_SYNTH_BNA_DISABLE";
// Used both to read the box's tag and to look the box up; the two must name the same position, or
// one box would be given another's tag.
constexpr std::int32_t kBanknoteBoxPosition = 5;
constexpr std::uint32_t kTenths = 10;
constexpr std::uint32_t kDeviceStatusNotes = 2;

}  // namespace

// The note is counted, reported to the automaton, and only then checked against the limit. With a
// limit of 3, the third note is still reported before the cancel goes out.
void CRororoduzPeriph::OnBnaEscrowResp(std::uint32_t amount) {
    // Update hands back the count this very note produced, so the limit is tested on that number
    // and not on a later read that another note may have changed.
    const std::uint32_t notes = m_Payment.Update([](Pay& p) { return ++p.txNoteCount; });
    if (m_pBNAAutomaton) m_pBNAAutomaton->OnBanknoteInserted(amount);
    // The driver arms no further insertion in this cash-in.
    if (notes >= m_Settings.maxBanknoteInsertionPerTx && m_pNotes->HasRecycler()) (void)m_pNotes->CancelIfEscrowOpen();
}

// The counters of one banknote encash and the box's type counts, saved together; then the box's count.
void CRororoduzPeriph::SaveBanknoteEncash(std::vector<VariableDelta> deltas, const std::uint32_t* noteCounts) {
    // Without note counts, or without a box, only the given deltas are saved and the box is left
    // alone.
    CHopperBNA* box = noteCounts != nullptr ? m_Boxes.BankNotes() : nullptr;
    std::uint32_t count = 0;
    if (box != nullptr) {
        // The pointer carries no length: the caller must supply kDenominations entries, since the
        // loop and the type deltas read that many.
        const std::span<const std::uint32_t, CHopperBNA::kDenominations> counts(noteCounts, CHopperBNA::kDenominations);
        // Taken before the deltas are saved and then raised by the new notes: 40 in the till plus
        // 2 and 1 gives 43. Read after the save, the total would already hold them and they would
        // count twice.
        count = box->TillTypeTotal();
        for (const std::uint32_t added : counts) count += added;
        const auto types = CHopperBNA::TillTypeDeltas(counts);
        deltas.insert(deltas.end(), types.begin(), types.end());
    }
    {
        // The same lock as the reconciliation, which therefore sees all of these counters before
        // the encash or all of them after it.
        platform::RecursiveGuard lock(m_csCounters);
        IncrementVariables(deltas);
    }
    // Set once the variables are saved and with the lock released.
    if (box != nullptr) box->SetNbItem(static_cast<std::int32_t>(count), false);
}

// The amount comes in whole units; every amount variable counts tenths.
void CRororoduzPeriph::OnBnaBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* noteCounts) {
    static constexpr const char* kName = "OnBnaBoxResp";
    Log(kName, "In", __FILE__, __LINE__);
    if (amount != 0) {
        // An encash of 20 becomes 200. BANKNOTES_ENCASHED rises by 20, the till, insertion and
        // machine totals by 200 each.
        const std::uint32_t tenths = amount * kTenths;
        // The encash's amounts and the machine's totals, saved together.
        std::vector<VariableDelta> deltas = InsertedAmountDeltas(tenths);
        // The till and the note insertions must grow in the same save as GLOBAL_AMOUNT and
        // TOTAL_VALUE_INSERTION; otherwise the checks in updateGlobalAmountCounter would find a
        // difference between the two saves.
        deltas.insert(deltas.begin(), {{"BANKNOTES_ENCASHED", static_cast<std::int32_t>(amount)},
                                       {"BANKNOTE_TILL_AMOUNT", static_cast<std::int32_t>(tenths)},
                                       {"AMOUNT_BANKNOTES_INSERTION", static_cast<std::int32_t>(tenths)}});
        SaveBanknoteEncash(std::move(deltas), noteCounts);
    } else if ((notes != 0 || m_Payment.Get(&Pay::txNoteCount) != 0) && !GetAlarmState(kEncashFail)) {
        // Only a cash-in that held notes failed; a coin-only sale ends one empty.
        SetAlarm(kEncashFail);
    }
    Log(kName, "End", __FILE__, __LINE__);
}

void CRororoduzPeriph::OnBnaSensorResp(bool boxIn, bool firstPolling) {
    Log("OnBnaSensorResp", "Start - movement on Bill box", __FILE__, __LINE__);
    const std::uint8_t extracted = boxIn ? 0 : 1;
    // A repeated report of the same position is dropped. The first polling goes on regardless, so
    // the state at start-up is treated even when it equals the stored one.
    if (extracted == m_bBanknoteBoxExtracted && !firstPolling) return;
    m_bBanknoteBoxExtracted = extracted;
    // The tag is read only with the box in place; a removed box is passed on with tag 0.
    m_BanknoteBoxTagId = boxIn ? GetInsertedHopperID(kBanknoteBoxPosition, true) : 0;
    if (CHopperBase* box = GetBoxForPosition(kBanknoteBoxPosition)) {
        TreatHopperState(box, m_BanknoteBoxTagId, !boxIn);
    }
}

// The alarm state is read first, so a repeated report neither sets nor clears the alarm a second
// time.
void CRororoduzPeriph::OnBnaDisconnectResp(bool connected) {
    static constexpr const char* kName = "OnBnaDisconnectResp";
    Log(kName, "Start", __FILE__, __LINE__);
    if (connected) {
        Log(kName, "BNA is connected", __FILE__, __LINE__);
        if (GetAlarmState(kDisconnected)) ClearAlarm(kDisconnected);
    } else {
        Log(kName, "BNA is disconnected", __FILE__, __LINE__);
        if (!GetAlarmState(kDisconnected)) SetAlarm(kDisconnected);
    }
    Log(kName, "end", __FILE__, __LINE__);
}

void CRororoduzPeriph::OnBnaOOSResp(bool outOfService) {
    static constexpr const char* kName = "OnBnaOOSResp";
    Log(kName, "Start", __FILE__, __LINE__);
    if (!outOfService) {
        Log(kName, "BNA is In service", __FILE__, __LINE__);
        // The device being back in service is not enough: a full till or the synthetic disable
        // also keeps this alarm up, and clearing it here would hide them.
        if (GetAlarmState(kOutOfService) && !GetAlarmState(kTillFull) && !GetAlarmState(kSynthDisable)) {
            ClearAlarm(kOutOfService);
        }
    } else {
        Log(kName, "BNA is oos", __FILE__, __LINE__);
        if (!GetAlarmState(kOutOfService)) SetAlarm(kOutOfService);
    }
    Log(kName, "end", __FILE__, __LINE__);
}

// Works the alarm out again from the till, the box and the synthetic disable. It clears only when
// none of them objects. If the disable is on and the alarm already set, a good box leaves
// everything as it is.
void CRororoduzPeriph::UpdateBnaOOSAlarm() {
    static constexpr const char* kName = "UpdateBnaOOSAlarm";
    Log(kName, "Begin", __FILE__, __LINE__);
    CHopperBNA* const box = m_Boxes.BankNotes();
    // Out without permission. An extraction that was allowed does not count as removed and takes
    // the ordinary alarm path below.
    const bool removed = box && box->IsExtracted() && !box->IsExtractionAllowed();
    // An absent box does not block service; a box still waiting to be put into service does.
    const bool ok = !GetAlarmState(kTillFull) && !(box && box->IsWaitPutIntoService());
    const bool synthetic = GetAlarmState(kSynthDisable);
    if (ok && !synthetic) {
        ClearAlarm(kOutOfService);
    } else if (!GetAlarmState(kOutOfService) && synthetic) {
        SetAlarm(kOutOfService);
    } else if (!ok) {
        if (removed) {
            // The payment automaton re-evaluates its state.
            if (m_pRororoduzAutomaton) m_pRororoduzAutomaton->SendStatus(kDeviceStatusNotes);
        } else {
            SetAlarm(kOutOfService);
        }
    }
    Log(kName, "End", __FILE__, __LINE__);
}

// False also when there is no banknote box at all, not just when it is out.
bool CRororoduzPeriph::IsBanknoteBoxIn() { return m_Boxes.BankNotes() && !m_Boxes.BankNotes()->IsExtracted(); }

// Translates each result of the banknote automaton into a call on the payment automaton, marked as
// coming from the notes device. That automaton may be absent: its calls are then skipped, but the
// money totals are still booked.
void CRororoduzPeriph::OnBNAAutomatonNotification(AutomatonNotification* notification) {
    static constexpr const char* kName = "OnBNAAutomatonNotification";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (!notification) {
        Log(kName, "End", __FILE__, __LINE__);
        return;
    }
    // The pieces are moved out of the notification, so they must not be read from it afterwards.
    // The pointers passed below refer to this local and end with the handler.
    const std::optional<RororoduzPieceMap> pieces = std::move(notification->pieces);
    CRororoduzAutomaton* const automaton = m_pRororoduzAutomaton.get();
    // Only the low byte decides: 0x0001 is a success, 0x0100 is a failure. The automaton takes the
    // opposite sense, 0 for success and 1 for failure.
    const bool success = (notification->result & 0xFF) != 0;
    const std::uint32_t failed = success ? 0 : 1;
    constexpr std::uint32_t notes = CRororoduzAutomaton::kDeviceNotes;
    switch (notification->code) {
        case AutoN_StartResult:
            if (automaton) automaton->SendCommandResult(notes, CRororoduzAutomaton::kResultStart, failed);
            break;
        case AutoN_EndResult:
            if (automaton) automaton->SendCommandResult(notes, CRororoduzAutomaton::kResultEnd, failed);
            break;
        case AutoN_EncashResult:
            // No total is booked here, because OnBnaBoxResp has the encashed amount saved; booking
            // it again would count it twice.
            if (automaton) automaton->SendEncashResult(notes, failed, notification->value);
            break;
        case AutoN_RefundResult:
            if (automaton) automaton->SendRefundResult(notes, failed, notification->value, pieces ? &*pieces : nullptr);
            // Outside the test for the automaton and of the success flag, so the reported value
            // leaves GLOBAL_AMOUNT even for a failed refund. A prepare result books nothing.
            AddRefundedAmount(notification->value);
            break;
        case AutoN_PrepareRefundResult:
            if (automaton)
                automaton->SendPrepareRefundResult(notes, failed, notification->value, pieces ? &*pieces : nullptr);
            break;
        case AutoN_PaybackResult:
            Log("BNAAN_PaybackResult", "Transaction payback result", __FILE__, __LINE__);
            if (automaton)
                automaton->SendPaybackResult(notes, failed, notification->value, pieces ? &*pieces : nullptr);
            DecreaseGlobalAmount(notification->value);
            break;
        case AutoN_PaymentMeansChange:
            // Here the result field is passed on whole, not reduced to the success flag; the
            // inserted-money case below does the same.
            if (automaton) automaton->SendPaymentMeansChange(notes, notification->result);
            break;
        case AutoN_MoneyInserted:
            if (automaton) automaton->SendMoneyInserted(notes, notification->result, true);
            break;
        case AutoN_ModuleStatus:
            // Raised directly as an event for module 2, one of the two numbers
            // GetPeripheralModuleStatus accepts, without involving the payment automaton.
            RaiseModuleStatus(2, success);
            break;
        default:
            break;
    }
    Log(kName, "End", __FILE__, __LINE__);
}
