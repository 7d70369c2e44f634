// Whether an amount of change can be paid, and from which boxes: a greedy
// simulation over the denominations, largest first. The plan and its dispatch
// are made under the refund-check lock, so a refund dispatches its own plan.
#include <chrono>
#include <mutex>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"

namespace {

// Upper bound on each wait for m_hRefundCheckMutex in this file. PlanAndDispatchRefund holds the
// lock while CalcRefund and DispatchRefund take it again, so the mutex has to stay one that is
// timed and that its owner can lock repeatedly.
constexpr auto kRefundLockWait = std::chrono::milliseconds(10000);
// Stored in RefundStructure::HopperType, where it decides how Id is read: a cassette index (0 or
// 1) for this source, a coin value for kCoinSource.
constexpr std::int32_t kCassetteSource = 2;
constexpr std::int32_t kCoinSource = 1;

// The coin value of a box's item type; false for a type outside the list.
bool CoinValueOf(const CHopperBase* box, const std::vector<std::int32_t>& coins, std::int32_t* value) {
    // The item type is an index into the coin list, not a value. On false *value keeps its old
    // content, so callers must test the result before they compare the value.
    const std::int32_t type = box->GetItemType();
    if (type < 0 || static_cast<std::size_t>(type) >= coins.size()) return false;
    *value = coins[static_cast<std::size_t>(type)];
    return true;
}

}  // namespace

void CRororoduzPeriph::LogRefundPlan(const std::list<RefundDenomination>& plan, const char* function,
                                     const char* valueFormat) {
    for (const RefundDenomination& denomination : plan) {
        Log(function, platform::Format(valueFormat, denomination.Value), __FILE__, __LINE__);
        for (const RefundStructure& s : denomination.Structures) {
            Log(function,
                platform::Format("Values for current structure Id:%d, HopperType:%d, Quantities:%d, IsAvailable:%d",
                                 s.Id, s.HopperType, s.Quantities, s.IsAvailable ? 1 : 0),
                __FILE__, __LINE__);
        }
    }
}

// Builds the plan from the usable stock, then spends it from the front, and succeeds only if the
// rest reaches exactly 0. A piece once taken is not given back: with one 50 and three 20s, 60
// fails, because the 50 goes first and leaves 10.
bool CRororoduzPeriph::ComputeRefundPlan(std::uint32_t amount, bool withNotes, std::list<RefundDenomination>& plan) {
    const char* const function = withNotes ? "CalcRefund" : "CalcCoinRefund";
    Log(platform::Format("%s - Start", function), platform::Format("Amount to refund: %i", amount), __FILE__, __LINE__);
    if (withNotes) NoteStep(RororoduzStep::RefundPlanned, amount);
    plan.clear();

    if (withNotes && m_pNotes->HasDispenser() && !m_pNotes->IsDispenserDisconnected()) {
        // Note types are walked from 6 down, so the plan is largest first only as long as a higher
        // type means a higher value. Without a recycler the value is 0, and the simulation below
        // takes nothing from such a denomination.
        for (std::int32_t note = 6; note >= 0; --note) {
            RefundDenomination denomination;
            denomination.Value = m_pNotes->HasRecycler() ? static_cast<std::int32_t>(m_pNotes->GetNoteValue(note)) : 0;
            // Two cassettes with the same note type share one denomination with two structures.
            // Cassette 0 comes first and is therefore emptied first.
            for (std::int32_t cassette = 0; cassette < 2; ++cassette) {
                CHopperFidiciary* const box = m_Boxes.BNDispenser(cassette);
                if (!box || box->GetItemType() != note) continue;
                const bool inService = !box->IsAlarmSet("ALARM_OUTOFSERVICE");
                const bool available = box->IsAvailable();
                const bool notEmpty = !box->IsAlarmSet("ALARM_EMPTY");
                const bool change = !GetAlarmState("ALARM_NO_BILL_CHANGE");
                Log("CalcRefund",
                    platform::Format("BN Refund Condition: [%d][%d][%d][%d]", inService ? 1 : 0, available ? 1 : 0,
                                     notEmpty ? 1 : 0, change ? 1 : 0),
                    __FILE__, __LINE__);
                const char* const denominationAlarm = cassette == 0 ? "ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1"
                                                                    : "ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2";
                // A box that passes these checks with a count of 0 still enters the plan, with
                // IsAvailable false, so it shows in the log but is not drawn on.
                if (inService && available && notEmpty && change && !GetAlarmState(denominationAlarm)) {
                    const std::int32_t count = box->GetNbItem();
                    denomination.Structures.push_back({cassette, kCassetteSource, count, count > 0, count});
                }
            }
            if (!denomination.Structures.empty()) plan.push_back(std::move(denomination));
        }
    }

    const std::vector<std::int32_t>& coins = m_Currency.m_Coins;
    const bool moduleHeard = m_pCoin->IsConnected();
    const bool moduleOk = m_pCoin->HasDriver() && m_pCoin->IsMachineOk();
    if (!withNotes) {
        for (CRecyclerHopper* vault : m_Boxes.Vaults()) {
            if (vault && vault->IsAvailable()) {
                Log("CalcRefund", platform::Format("Debug[%d] Size[%d]", vault->GetItemType(), coins.size()), __FILE__,
                    __LINE__);
            }
        }
    }
    // The list is read from its back, so it must be ascending for the largest coin to come first.
    // Equal neighbours are handled once: {5, 10, 10} gives 10 and 5. The boxes are gathered by
    // value, so a second pass over 10 would count the same coins twice.
    std::int32_t previous = 0;
    for (auto it = coins.rbegin(); it != coins.rend(); ++it) {
        const std::int32_t value = *it;
        if (value == previous) continue;
        previous = value;
        RefundDenomination denomination;
        denomination.Value = value;
        bool condition = moduleHeard && moduleOk;
        if (withNotes) {
            const bool change = !GetAlarmState("ALARM_NO_COIN_CHANGE");
            Log("CalcRefund",
                platform::Format("CoinCondiction[%d][%d][%d][%d]", 1, moduleHeard ? 1 : 0, moduleOk ? 1 : 0,
                                 change ? 1 : 0),
                __FILE__, __LINE__);
            condition = condition && change;
        } else {
            Log("CalcRefund",
                platform::Format("CalcRefund Condition: [%d][%d][%d]", 1, moduleHeard ? 1 : 0, moduleOk ? 1 : 0),
                __FILE__, __LINE__);
        }
        if (!condition) continue;
        // All usable boxes of one coin value are merged into a single structure whose Id is the
        // value: 30 pieces in a vault and 12 in a hopper become 42. The plan does not record which
        // box they lie in.
        RefundStructure structure{value, kCoinSource, 0, false, 0};
        bool matched = false;
        const auto add = [&](const CHopperBase& box) {
            structure.Quantities += box.GetNbItem();
            if (structure.Quantities != 0) structure.IsAvailable = true;
            matched = true;
        };
        std::int32_t boxValue = 0;
        for (CRecyclerHopper* vault : m_Boxes.Vaults()) {
            if (vault && vault->IsAvailable() && CoinValueOf(vault, coins, &boxValue) && boxValue == value) add(*vault);
        }
        for (CHopperFidiciary* hopper : m_Boxes.Hoppers()) {
            if (hopper && hopper->IsAvailable() && !hopper->IsAlarmSet("ALARM_OUTOFSERVICE") &&
                CoinValueOf(hopper, coins, &boxValue) && boxValue == value) {
                add(*hopper);
            }
        }
        // Taken after both loops, when the sum is complete; DispatchRefund subtracts what is left
        // from it.
        structure.StartQuantities = structure.Quantities;
        denomination.Structures.push_back(structure);
        if (matched) plan.push_back(std::move(denomination));
    }
    LogRefundPlan(plan, function, "Available Amount: %d");

    std::uint32_t remaining = amount;
    // Paying 80 from one 50, one 20 and five 10s leaves 30, then 10, then 0, and the quantities
    // end at 0, 0 and 4.
    for (RefundDenomination& denomination : plan) {
        const auto value = static_cast<std::uint32_t>(denomination.Value);
        const auto usable = [&](const RefundStructure& s) {
            return s.IsAvailable && (s.HopperType == kCoinSource || (withNotes && s.HopperType == kCassetteSource));
        };
        // A value of 0 must be kept out: it would use up pieces without lowering the rest. The
        // comparison with the rest also keeps the unsigned subtraction from wrapping.
        while (remaining != 0 && value != 0 && value <= remaining) {
            RefundStructure* source = nullptr;
            for (RefundStructure& s : denomination.Structures) {
                if (usable(s)) {
                    source = &s;
                    break;
                }
            }
            if (!source) break;
            // Marking a spent structure unavailable makes the next round move on to the following
            // one, such as the second cassette.
            if (--source->Quantities <= 0) source->IsAvailable = false;
            remaining -= value;
        }
        if (remaining == 0) {
            LogRefundPlan(plan, function, "Current Coin value: %d");
            Log(function, "Refund Is Possible", __FILE__, __LINE__);
            Log(function, "Out", __FILE__, __LINE__);
            return true;
        }
    }
    // The plan keeps the pieces already taken on failure too, so it must not be dispatched after a
    // false.
    return false;
}

// Replaces m_RefundPlan, the plan DispatchRefund reads. False means either that the amount cannot
// be paid or that the lock was not obtained; in the second case the former plan is still there.
bool CRororoduzPeriph::CalcRefund(std::uint32_t amount) {
    std::unique_lock lock(m_hRefundCheckMutex, kRefundLockWait);
    if (!lock.owns_lock()) {
        Log("CalcRefund", "Refund check lock not obtained", __FILE__, __LINE__);
        return false;
    }
    return ComputeRefundPlan(amount, true, m_RefundPlan);
}

// Coins only, and on a local plan, so the question leaves m_RefundPlan as it is.
bool CRororoduzPeriph::CalcCoinRefund(std::uint32_t amount) {
    std::list<RefundDenomination> plan;
    return ComputeRefundPlan(amount, false, plan);
}

// The pieces each device pays: per source, the pieces the simulation took.
void CRororoduzPeriph::DispatchRefund(std::uint32_t (*coins)[2], bool* coinsUsed, std::uint32_t (*notes)[2],
                                      bool* notesUsed) {
    Log("DispatchRefund", "In", __FILE__, __LINE__);
    std::unique_lock lock(m_hRefundCheckMutex, kRefundLockWait);
    if (!lock.owns_lock()) {
        Log("DispatchRefund", "Refund check lock not obtained", __FILE__, __LINE__);
        return;
    }
    // Both start at 0, so a source missing from the plan reports 0 pieces. The used flags, by
    // contrast, are only raised here and not reset, so the caller must have cleared them.
    std::uint32_t coinCounts[2] = {};
    std::uint32_t noteCounts[2] = {};
    for (const RefundDenomination& denomination : m_RefundPlan) {
        for (const RefundStructure& s : denomination.Structures) {
            const auto taken = static_cast<std::uint32_t>(s.StartQuantities - s.Quantities);
            if (s.HopperType == kCassetteSource && (s.Id == 0 || s.Id == 1)) {
                Log("DispatchRefund", "BNA Recyclers", __FILE__, __LINE__);
                noteCounts[s.Id] = taken;
                if (taken != 0) {
                    Log("DispatchRefund", platform::Format("DispatchRefund - %d notes from Recycler %d ", taken, s.Id),
                        __FILE__, __LINE__);
                    if (notesUsed) *notesUsed = true;
                }
            } else if (s.HopperType == kCoinSource) {
                Log("DispatchRefund", "CHS Recyclers", __FILE__, __LINE__);
                // Coin counts are passed by value slot: 10 goes to slot 0, 5 to slot 1.
                const int slot = s.Id == 10 ? 0 : s.Id == 5 ? 1 : -1;
                if (slot < 0) continue;
                coinCounts[slot] = taken;
                if (taken != 0) {
                    Log("DispatchRefund", platform::Format("DispatchRefund - %d coin left in CHS %d ", taken, s.Id),
                        __FILE__, __LINE__);
                    if (coinsUsed) *coinsUsed = true;
                }
            }
        }
    }
    if (coins) {
        (*coins)[0] = coinCounts[0];
        (*coins)[1] = coinCounts[1];
    }
    if (notes) {
        (*notes)[0] = noteCounts[0];
        (*notes)[1] = noteCounts[1];
    }
}

std::optional<RefundDispatch> CRororoduzPeriph::PlanAndDispatchRefund(std::uint32_t amount) {
    // Held across both calls, so no other thread can replace m_RefundPlan between planning and
    // dispatch. An empty result stands for a lock timeout as well as for an amount that cannot be
    // paid.
    std::unique_lock lock(m_hRefundCheckMutex, kRefundLockWait);
    if (!lock.owns_lock()) {
        Log("CalcRefund", "Refund check lock not obtained", __FILE__, __LINE__);
        return std::nullopt;
    }
    if (!CalcRefund(amount)) return std::nullopt;
    RefundDispatch dispatch;
    DispatchRefund(&dispatch.coins, &dispatch.coinsUsed, &dispatch.notes, &dispatch.notesUsed);
    return dispatch;
}
