// Whether change can be given: the note check, the coin check and the overall
// check keep ALARM_NO_BILL_CHANGE, ALARM_NO_COIN_CHANGE and
// ALARM_REFUND_IMPOSSIBLE; the host asks for one amount with
// IsMoneyReturnPossible. The stock is read under the refund-check lock.
#include <mutex>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr std::size_t kRefundStateWord = 19;
constexpr std::uint32_t kInService = 8;
// Every coin counts as this much, whatever its kind.
constexpr std::int32_t kCoinChangeValue = 10;

constexpr const char* kNoBillChange = "ALARM_NO_BILL_CHANGE";
constexpr const char* kNoCoinChange = "ALARM_NO_COIN_CHANGE";
constexpr const char* kRefundImpossible = "ALARM_REFUND_IMPOSSIBLE";

// The coin total of recycler 0 and change hopper 0 against the amount, with or
// without ALARM_NO_COIN_CHANGE among the conditions.
bool CoinStockCovers(CRororoduzPeriph& periph, const char* function, std::int32_t amount, bool withAlarm) {
    // The module may be null; connected and machineOk are then both 0, which ends the check before
    // the stock is read.
    IESM2500* const module = periph.CoinModuleDriver();
    const int enabled = periph.IsCoinChangeEnabled() ? 1 : 0;
    const int connected = module && !module->IsDisconnected() ? 1 : 0;
    const int machineOk = module && module->IsMachineOk() ? 1 : 0;
    bool possible = false;
    int conditions = enabled & connected & machineOk;
    // IsCoinRefundIsPossible leaves the alarm out because it sets that alarm from this answer:
    // counted in, a raised alarm would keep itself raised. The overall check counts it in.
    if (withAlarm) {
        const int change = periph.GetAlarmState(kNoCoinChange) ? 0 : 1;
        periph.Log(function, platform::Format("CoinCondiction[%d][%d][%d][%d]", enabled, connected, machineOk, change),
                   __FILE__, __LINE__);
        conditions &= change;
    } else {
        periph.Log(function, platform::Format("CoinCondiction[%d][%d][%d]", enabled, connected, machineOk), __FILE__,
                   __LINE__);
    }
    if (conditions != 0) {
        std::int32_t total = 0;
        // Only the first recycler and the first hopper count. One that is absent or empty adds
        // nothing, and the other can still cover the amount alone.
        const CRecyclerHopper* recycler = periph.Boxes().Vaults()[0];
        if (recycler && recycler->GetNbItem() > 0) {
            total += recycler->GetNbItem();
            periph.Log(function, platform::Format("TotalNumber[%d]", total), __FILE__, __LINE__);
        } else {
            periph.Log(function, "Recycler is not OK", __FILE__, __LINE__);
        }
        const CHopperFidiciary* hopper = periph.Boxes().Hoppers()[0];
        // Unlike the recycler, the hopper must also be free of its out-of-service alarm and have
        // an item type other than -1.
        if (hopper && hopper->GetNbItem() > 0 && !hopper->IsAlarmSetByValue("ALARM_OUTOFSERVICE") &&
            hopper->GetItemType() != -1) {
            total += hopper->GetNbItem();
            periph.Log(function, platform::Format("TotalNumber[%d]", total), __FILE__, __LINE__);
        } else {
            periph.Log(function, "Hopper is not OK", __FILE__, __LINE__);
        }
        // With 7 and 5 pieces the total is 12 and counts as 120, which covers 100 but not 130. An
        // amount of 0 is covered as soon as the conditions hold, even by an empty stock.
        possible = total * kCoinChangeValue >= amount;
        if (!possible) {
            periph.Log(function,
                       platform::Format("TotalNumber[%d]refundMinNumber[%d]", total * kCoinChangeValue, amount),
                       __FILE__, __LINE__);
            periph.Log(function, "Refund is not OK", __FILE__, __LINE__);
        }
    }
    periph.Log(function, "End", __FILE__, __LINE__);
    return possible;
}

}  // namespace

// The answer depends on the current ALARM_NO_COIN_CHANGE, so that alarm has to be brought up to
// date first.
bool CRororoduzPeriph::IsBrenlogRefundPosible(std::uint32_t amount) {
    return CoinStockCovers(*this, "IsBrenlogRefundPosible", static_cast<std::int32_t>(amount), true);
}

bool CRororoduzPeriph::IsBrenlogCoinRefundPosible(std::uint32_t amount) {
    return CoinStockCovers(*this, "IsBrenlogCoinRefundPosible", static_cast<std::int32_t>(amount), false);
}

bool CRororoduzPeriph::IsBillRefundIsPossible() {
    constexpr const char* kFunction = "IsBillRefundIsPossible";
    Log(kFunction, "Start", __FILE__, __LINE__);
    // A missing cassette does not count as out of service, so the last case below blocks only when
    // both cassettes are present and both carry the alarm.
    const auto outOfService = [](const CHopperFidiciary* box) {
        return box && box->IsAlarmSetByValue("ALARM_OUTOFSERVICE");
    };
    const char* blocked = nullptr;
    // Each of these causes rules out bill change without a look at the stock. Which one is found
    // first only chooses the logged text.
    if (GetAlarmState("ALARM_SYNTH_BILL_DISPENSER_DISABLE")) {
        blocked = "ALARM_SYNTH_BILL_DISPENSER_DISABLE is on so we return false";
    } else if (GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL")) {
        blocked = "ALARM_BNDISPENSER_TRASHBOXFULL is on so we return false";
    } else if (m_Boxes.BillTrash() && m_Boxes.BillTrash()->IsAlarmSet("ALARM_EXTRACTED")) {
        blocked = "ALARM_BILLTRASHBOX_EXTRACTED is on so we return false";
    } else if (outOfService(m_Boxes.BNDispenser(0)) && outOfService(m_Boxes.BNDispenser(1))) {
        blocked = "Hopper ALARM_OUTOFSERVICE is on so we return false";
    }
    if (blocked) {
        if (!GetAlarmState(kNoBillChange)) SetAlarm(kNoBillChange);
        Log(kFunction, blocked, __FILE__, __LINE__);
        return false;
    }

    // Covers just the reading of the stock and the pool; it is released before the alarms are
    // changed. Without a connected dispenser both counts stay 0.
    std::unique_lock lock(m_hRefundCheckMutex);
    std::int32_t counts[2] = {};
    if (m_pNotes->HasDispenser() && !m_pNotes->IsDispenserDisconnected()) {
        for (int i = 0; i < 2; ++i) counts[i] = m_Boxes.BNDispenser(i) ? m_Boxes.BNDispenser(i)->GetNbItem() : 0;
        Log("IsBillRefundPossible", platform::Format(" Bill hopper 1 qty: %d , Hopper 2 qty: %d", counts[0], counts[1]),
            __FILE__, __LINE__);
    }
    // One cassette at its own threshold is enough: with thresholds 5 and 3, counts of 2 and 3
    // pass.
    const bool possible = counts[0] >= m_Settings.noBillChange100 || counts[1] >= m_Settings.noBillChange500;
    const bool notesInPool = m_pNotes->HasDispenser() && m_pNotes->IsMediaInPool();
    lock.unlock();
    // Notes in the pool or a raised ALARM_BNDISPENSER_INIT_FAIL keep the alarm on even with enough
    // stock, while the returned value speaks of the stock alone.
    if (possible && !notesInPool && !GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL")) {
        Log(kFunction, "Clear alarm ALARM_NO_BILL_CHANGE", __FILE__, __LINE__);
        ClearAlarm(kNoBillChange);
    } else {
        Log(kFunction, "Set alarm ALARM_NO_BILL_CHANGE", __FILE__, __LINE__);
        SetAlarm(kNoBillChange);
    }
    Log(kFunction, "End", __FILE__, __LINE__);
    return possible;
}

bool CRororoduzPeriph::IsCoinRefundIsPossible() {
    constexpr const char* kFunction = "IsCoinRefundIsPossible";
    Log(kFunction, "Start", __FILE__, __LINE__);
    NoteStep(RororoduzStep::CoinChangeChecked);
    // The disabling alarm wins over the stock: the result is false, and ALARM_NO_COIN_CHANGE is
    // raised if it was not already.
    if (GetAlarmState("ALARM_SYNTH_COIN_CHANGE_DISABLE")) {
        if (!GetAlarmState(kNoCoinChange)) SetAlarm(kNoCoinChange);
        Log(kFunction, "ALARM_SYNTH_COIN_CHANGE_DISABLE is on so we return false", __FILE__, __LINE__);
        return false;
    }
    std::unique_lock lock(m_hRefundCheckMutex);
    const bool possible = IsBrenlogCoinRefundPosible(static_cast<std::uint32_t>(m_RefundReferenceAmount));
    lock.unlock();
    if (possible) {
        Log(kFunction, "Clear alarm ALARM_NO_COIN_CHANGE", __FILE__, __LINE__);
        ClearAlarm(kNoCoinChange);
    } else {
        Log(kFunction, "Set alarm ALARM_NO_COIN_CHANGE", __FILE__, __LINE__);
        SetAlarm(kNoCoinChange);
    }
    Log(kFunction, "End", __FILE__, __LINE__);
    return possible;
}

// Called for the alarms, so the results are dropped. The coin check must come before the overall
// one, which reads the ALARM_NO_COIN_CHANGE just updated; the other way round it would judge by
// the former state.
void CRororoduzPeriph::RefreshChangeAlarms() {
    IsBillRefundIsPossible();
    IsCoinRefundIsPossible();
    IsRefundPossible();
}

// Without a reference amount the alarm is only re-evaluated while it is raised
// (with 0, so it clears once its cause is gone); it follows the coin side only.
bool CRororoduzPeriph::IsRefundPossible() {
    constexpr const char* kFunction = "IsRefundPossible";
    if (GetAlarmState("ALARM_SYNTH_CHANGE_DISABLE")) {
        if (!GetAlarmState(kRefundImpossible)) SetAlarm(kRefundImpossible);
        return false;
    }
    std::unique_lock lock(m_hRefundCheckMutex);
    // Read once, so the branches below act on a change only: nothing is set when the alarm is
    // already raised, nothing cleared when it is down.
    const bool raised = GetAlarmState(kRefundImpossible);
    if (m_RefundReferenceAmount == 0 && !raised) return true;
    const bool possible = IsBrenlogRefundPosible(static_cast<std::uint32_t>(m_RefundReferenceAmount));
    lock.unlock();
    if (!possible && !raised) {
        Log(kFunction, "ALARM_REFUND_IMPOSSIBLE : TRUE", __FILE__, __LINE__);
        SetAlarm(kRefundImpossible);
    } else if (possible && raised) {
        Log(kFunction, "ALARM_REFUND_IMPOSSIBLE : FALSE", __FILE__, __LINE__);
        ClearAlarm(kRefundImpossible);
    }
    UpdateGlobalState();
    return possible;
}

// The return code tells whether the question could be put, *possible holds the answer. *possible
// is written only on the way to INTA_RESULT_OK, so the caller must look at the code first.
std::uint32_t CRororoduzPeriph::IsMoneyReturnPossible(std::uint32_t amount, bool* possible) {
    constexpr const char* kFunction = "IsMoneyReturnPossible";
    if (possible == nullptr) {
        Log(kFunction, "No answer pointer", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    std::unique_lock lock(m_hRefundCheckMutex, m_Timings.refundLock);
    if (!lock.owns_lock()) {
        Log(kFunction, "Mutex ERROR", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (!AcceptsCommands()) return INTA_RESULT_NOT_STARTED;
    bool inService = false;
    {
        // The lock order here is refund check first, element state second. UpdateGlobalState runs
        // before the word is read, so the bit is tested on a refreshed state and not on that of an
        // earlier update.
        std::lock_guard state(m_csElementState);
        UpdateGlobalState();
        inService = (m_ElementState.values[kRefundStateWord] & kInService) != 0;
    }
    if (!inService) return INTA_RESULT_PERIPHERAL_FAILURE;
    Log(kFunction, "uiAmountGiven: " + std::to_string(amount), __FILE__, __LINE__);
    // The plan this leaves in m_RefundPlan is not reserved for a later refund:
    // PlanAndDispatchRefund computes its own.
    const bool answer = CalcRefund(amount);
    *possible = answer;
    Log(kFunction, answer ? "Possible" : "No possible", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}
