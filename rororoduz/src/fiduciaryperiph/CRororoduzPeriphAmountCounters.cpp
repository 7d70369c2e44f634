// The machine's money totals in host variables: the amount operations of the
// device handlers, the cash counted in the change devices, and the
// reconciliation of GLOBAL_AMOUNT against the other totals and the boxes.
#include <array>
#include <cstdint>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kGlobalAmount = "GLOBAL_AMOUNT";

// Host variables are signed 32-bit. Amounts up to 2147483647 keep their value; a larger one comes
// out negative.
std::int32_t AsVariable(std::uint32_t amount) { return static_cast<std::int32_t>(amount); }

// The totals the reconciliation reads, in the order it reads them.
enum ETotal : std::size_t {
    // The enumerators index both the values read and kTotalNames, so a new total needs its name at
    // the same position in the table.
    kGlobal,
    kCoinTill,
    kBanknoteTill,
    kAgentAdded,
    kAgentRemoved,
    kInserted,
    kRefunded,
    kCoinsInserted,
    kBanknotesInserted,
    // Must stay last: counting from 0 makes it the number of totals, which sizes both arrays.
    kTotalCount
};

// Entry i names enumerator i: kAgentAdded is 3 and finds AGENT_ADDED_AMOUNT. A name left out at
// the end would still compile and leave a null pointer there.
constexpr std::array<const char*, kTotalCount> kTotalNames = {
    kGlobalAmount,        "COIN_TILL_AMOUNT",      "BANKNOTE_TILL_AMOUNT",
    "AGENT_ADDED_AMOUNT", "AGENT_REMOVED_AMOUNT",  "TOTAL_VALUE_INSERTION",
    "REFUNDED_AMOUNT",    "AMOUNT_COIN_INSERTION", "AMOUNT_BANKNOTES_INSERTION"};

}  // namespace

// Only builds the changes and saves nothing, so OnBnaBoxResp can put its own counters in the same
// save. Both totals rise by the same amount, which keeps the movement check of the reconciliation
// balanced.
std::vector<VariableDelta> CRororoduzPeriph::InsertedAmountDeltas(std::uint32_t amount) {
    return {{kGlobalAmount, AsVariable(amount)}, {"TOTAL_VALUE_INSERTION", AsVariable(amount)}};
}

void CRororoduzPeriph::AddInsertedAmount(std::uint32_t amount) {
    platform::RecursiveGuard lock(m_csCounters);
    IncrementVariables(InsertedAmountDeltas(amount));
}

// Lowers GLOBAL_AMOUNT alone and leaves REFUNDED_AMOUNT as it is; the payback result uses it, the
// refund result uses AddRefundedAmount.
void CRororoduzPeriph::DecreaseGlobalAmount(std::uint32_t amount) {
    platform::RecursiveGuard lock(m_csCounters);
    DecrementVariable(kGlobalAmount, AsVariable(amount));
}

// A refund of 250 books -250 on GLOBAL_AMOUNT and +250 on REFUNDED_AMOUNT, so both sides of the
// movement check fall by 250.
void CRororoduzPeriph::AddRefundedAmount(std::uint32_t amount) {
    platform::RecursiveGuard lock(m_csCounters);
    // Saved together: a power cut leaves both or neither.
    IncrementVariables({{kGlobalAmount, -AsVariable(amount)}, {"REFUNDED_AMOUNT", AsVariable(amount)}});
}

// Sums count times value over the vaults, hoppers and dispenser cassettes, then adds the coin till
// given by the caller. The banknote till is not in the result; the reconciliation adds it.
std::uint32_t CRororoduzPeriph::GetRororoduzTotalAmount(std::uint32_t coinTillAmount) {
    std::uint32_t total = 0;
    const auto addCoins = [&](const CHopperBase* box) {
        // A box that is absent or has a negative item type adds nothing and never reaches the
        // value lookup.
        if (box == nullptr || box->GetItemType() < 0) return;
        total += static_cast<std::uint32_t>(box->GetNbItem()) * static_cast<std::uint32_t>(BoxCoinValue(box));
    };
    for (const CRecyclerHopper* recycler : m_Boxes.Vaults()) addCoins(recycler);
    for (const CHopperFidiciary* hopper : m_Boxes.Hoppers()) addCoins(hopper);
    for (const CHopperFidiciary* cassette : m_Boxes.BNDispensers()) {
        // Note values are asked only when there is a recycler; without one the cassettes count as
        // nothing, however many notes they hold.
        if (cassette == nullptr || !m_pNotes->HasRecycler()) continue;
        total += static_cast<std::uint32_t>(cassette->GetNbItem()) * m_pNotes->GetNoteValue(cassette->GetItemType());
    }
    return total + coinTillAmount;
}

std::uint32_t CRororoduzPeriph::updateGlobalAmountCounter() {
    constexpr const char* function = "updateGlobalAmountCounter";
    Log(function, "Begin", __FILE__, __LINE__);
    // Leaves before any read and before the setting is switched off, so a requested update is
    // still pending afterwards.
    if (GetAlarmState("ALARM_DISCONNECTED")) {
        Log(function, "Error ", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    {
        // No amount operation may slip in between the reads and the rewrite.
        platform::RecursiveGuard lock(m_csCounters);
        std::array<std::uint32_t, kTotalCount> value{};
        bool allRead = true;
        // Goes on after a failed read, so the log names each total that could not be read and not
        // just the first.
        for (std::size_t i = 0; i < kTotalCount; ++i) {
            std::int32_t read = 0;
            if (GetVariable(kTotalNames[i], &read) != INTA_RESULT_OK) {
                Log(function, platform::Format("ERROR %s not read", kTotalNames[i]), __FILE__, __LINE__);
                allRead = false;
            }
            value[i] = static_cast<std::uint32_t>(read);
        }
        // A total the host could not give would rewrite GLOBAL_AMOUNT from a guess.
        if (!allRead) return INTA_RESULT_PERIPHERAL_FAILURE;

        const std::uint32_t global = value[kGlobal];
        // Serves the log only; it does not decide whether GLOBAL_AMOUNT is rewritten.
        const bool insertionsConsistent = value[kInserted] == value[kCoinsInserted] + value[kBanknotesInserted];
        // Unsigned arithmetic wraps, so an intermediate result below zero does no harm: 100 - 300
        // + 250 - 0 still compares equal to 50.
        const bool movementsConsistent =
            global == value[kAgentAdded] - value[kAgentRemoved] + value[kInserted] - value[kRefunded];
        const std::uint32_t boxes = GetRororoduzTotalAmount(value[kCoinTill]) + value[kBanknoteTill];
        const bool boxesConsistent = global == boxes;
        // The boxes have the last word. With GLOBAL_AMOUNT at 1000 and 900 in the boxes, 900 is
        // written whether or not the movements agree. With 1000 in both and movements that give
        // 950, the value stays and only the log tells.
        if (!movementsConsistent || !boxesConsistent) {
            if (!boxesConsistent) {
                if (!movementsConsistent) {
                    Log(function, "ERROR GLOBAL_AMOUNT - Update with the fid total amount", __FILE__, __LINE__);
                }
                SetVariable(kGlobalAmount, AsVariable(boxes));
            } else {
                Log(function, "ERROR GLOBAL_AMOUNT - No update", __FILE__, __LINE__);
            }
            if (!insertionsConsistent) Log(function, "ERROR TOTAL_VALUE_INSERTION", __FILE__, __LINE__);
        }
    }
    // The request is used up by one completed run, also when the totals already agreed. Both the
    // stored setting and the copy in memory are cleared, so neither asks again.
    if (m_Settings.updateGlobalAmount) {
        Log(function, "GLOBAL_AMOUNT update done Change variable to disable the function", __FILE__, __LINE__);
        SetVarConfig("UpdateGlobalAmount", 0);
        m_Settings.updateGlobalAmount = false;
    }
    Log("UpdateGlobalAmountCounter", "Success GLOBAL_AMOUNT", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// The types are set crosswise: vault 0 gets type 1 and vault 1 gets type 0. An absent vault is
// skipped.
void CRororoduzPeriph::UpdateRecyclerValue() {
    Log("UpdateRecyclerValue", "Start", __FILE__, __LINE__);
    if (m_Boxes.Vault(0)) m_Boxes.Vault(0)->SetItemType(1);
    if (m_Boxes.Vault(1)) m_Boxes.Vault(1)->SetItemType(0);
    Log("UpdateRecyclerValue", "End", __FILE__, __LINE__);
}

std::uint32_t CRororoduzPeriph::ReservedOperation(std::uint32_t) { return INTA_RESULT_OK; }
