// The coin change module's own idea of its stores kept in step with the boxes
// (hopper setting), a transaction closed after a module failure, the module's
// error reports to the host (event 3501) and the poll's suspension.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// A store count the module reported; a negative one is taken as 0.
std::int32_t ReportedCount(CRororoduzPeriph& periph, const char* function, int store, std::int32_t count) {
    if (count >= 0) return count;
    periph.Log(function, platform::Format("Store %d reported %d coins: set to 0", store, count), __FILE__, __LINE__);
    return 0;
}

// Words 0 to 3: the two recyclers and the two change hoppers; the rest 0.
CHSHopperSetting StoreCounts(const CRororoduzPeriph& periph) {
    CHSHopperSetting setting;
    // The order must match the module's answer, where hopper[0] and hopper[1] are the recyclers
    // and hopper[2] and hopper[3] the change hoppers.
    const CHopperBase* boxes[4] = {periph.Boxes().Vaults()[0], periph.Boxes().Vaults()[1], periph.Boxes().Hoppers()[0],
                                   periph.Boxes().Hoppers()[1]};
    for (int i = 0; i < 4; ++i) {
        const std::int32_t count = boxes[i] ? boxes[i]->GetNbItem() : 0;
        // The words are unsigned 16-bit values: without the clamp, a count of -1 would be sent as
        // 65535.
        setting.words[i] = static_cast<std::uint16_t>(count < 0 ? 0 : count);
    }
    return setting;
}

}  // namespace

// Sends the counts known here, then takes over the counts the module answers with. Both parameters
// are unused, and without a driver or an answer the boxes stay as they are.
void CRororoduzPeriph::SendHopperConf(std::int32_t, std::uint16_t) {
    constexpr const char* kFunction = "SendHopperConf";
    Log(kFunction, "In", __FILE__, __LINE__);
    if (m_pCoin->HasDriver()) {
        CHSHopperSetting setting = StoreCounts(*this);
        // The coin box's counts of the second and then the first coin value.
        const auto tillCount = [this](std::size_t position) -> std::uint16_t {
            const std::vector<std::int32_t>& coins = m_Currency.m_Coins;
            // A currency with fewer coin values sends 0 for the missing one. An empty or
            // non-numeric variable also gives 0 through strtol.
            if (position >= coins.size()) return 0;
            std::string text;
            GetVariableText(platform::Format("TILL_TYPE_%i_COINS", coins[position]), &text);
            const long count = std::strtol(text.c_str(), nullptr, 10);
            return static_cast<std::uint16_t>(count < 0 ? 0 : count);
        };
        // The positions are crossed: with coin values {5, 10}, word 4 carries TILL_TYPE_10_COINS
        // and word 5 carries TILL_TYPE_5_COINS.
        setting.words[4] = tillCount(1);
        setting.words[5] = tillCount(0);
        if (const CHSCommandOutcome set = m_pCoin->SendHopperSetting(setting); set.Answered()) {
            const CHSEvent answer = *set.answer;
            bool recyclerChanged = false;
            for (int i = 0; i < 2; ++i) {
                CRecyclerHopper* recycler = m_Boxes.Vault(i);
                // The count of a store that is taken out is not used; its box keeps the last one
                // known.
                if (!recycler || answer.hopper[i].removed != 0) continue;
                const std::int32_t count = ReportedCount(*this, kFunction, i, answer.hopper[i].coinCount);
                // Equal counts are skipped so that the value and alarm refresh below runs only
                // after a real change.
                if (recycler->GetNbItem() == count) continue;
                recycler->SetNbItem(count, false);
                recyclerChanged = true;
            }
            for (int i = 0; i < 2; ++i) {
                CHopperFidiciary* hopper = m_Boxes.Hopper(i);
                // The change hoppers are entries 2 and 3 of the answer, hence the offset. Their
                // alarms are updated even when the count is the same.
                if (!hopper || answer.hopper[i + 2].removed != 0) continue;
                hopper->SetNbItem(ReportedCount(*this, kFunction, i + 2, answer.hopper[i + 2].coinCount), false);
                hopper->UpdateAlarms();
            }
            // Done once, after both recyclers have their new counts, so the value is not worked
            // out from one new and one old count.
            if (recyclerChanged) {
                UpdateRecyclerValue();
                RefreshChangeAlarms();
            }
        }
    }
    Log(kFunction, "Out", __FILE__, __LINE__);
}

// The chosen boxes are set to 0 first because StoreCounts reads them for the setting sent to the
// module. The stores that were not chosen go along with their present counts. A missing recycler
// is skipped and the result is OK in every case.
std::uint32_t CRororoduzPeriph::ResetRecycler(bool resetRecycler1, bool resetRecycler2) {
    const bool reset[2] = {resetRecycler1, resetRecycler2};
    for (int i = 0; i < 2; ++i) {
        if (reset[i] && m_Boxes.Vault(i)) m_Boxes.Vault(i)->SetNbItem(0, false);
    }
    if (m_pCoin->HasDriver()) {
        // The module's answer changes nothing here.
        (void)m_pCoin->SendHopperSetting(StoreCounts(*this));
    }
    return INTA_RESULT_OK;
}

// Asks for the status to report a failure and book the coins taken in, then sends the transaction
// control. Only a control command answered with an error makes the result a failure; a bad status,
// or no answer to either command, leaves it OK.
std::uint32_t CRororoduzPeriph::CHSTxnFinish() {
    constexpr const char* kFunction = "CHSTxnFinish";
    std::uint32_t result = INTA_RESULT_OK;
    if (!m_pCoin->HasDriver()) return result;

    if (const CHSCommandOutcome polled = m_pCoin->SendStatus(); polled.Answered()) {
        const CHSEvent status = *polled.answer;
        // A status with an error still goes on to the booking below, so coins already taken in are
        // counted.
        if (!polled.IsOk()) {
            // Starts at 0 so that a report left unfilled counts as not recoverable.
            std::uint32_t report = 0;
            m_pCoin->GetMachineInfo(&report);
            // The bytes are numbered from the lowest: 0x14110000 gives third 0x11 and fourth 0x14,
            // which is recoverable and raises no alarm here.
            const auto third = static_cast<std::uint8_t>(report >> 16);
            const auto fourth = static_cast<std::uint8_t>(report >> 24);
            const bool recoverable = third == 0x11 && (fourth == 0x14 || fourth == 0x15);
            // The alarm's state is tested first, so a failure that lasts over several transactions
            // is reported once while the alarm stands.
            if (!recoverable && !GetAlarmState("ALARM_COIN_OUTOFSERVICE")) {
                Log(kFunction, "CHS Dead", __FILE__, __LINE__);
                SetAlarm("ALARM_COIN_OUTOFSERVICE");
                RaiseCHSErrorCode(status);
            }
            Log("GetCHSEventAnswer", "Failed", __FILE__, __LINE__);
        }
        // The coins the module took in: one-dollar coins count 10, fifty-cent coins 5.
        const auto counted = [&](int counter) {
            // The counter is a signed 16-bit value; a negative one would lower the amounts booked
            // below.
            const std::int16_t count = status.coinInsert[counter];
            if (count >= 0) return static_cast<std::int32_t>(count);
            Log(kFunction, platform::Format("Coin counter %d reported %d: taken as 0", counter, count), __FILE__,
                __LINE__);
            return 0;
        };
        // Three one-dollar and two fifty-cent coins give 10 * 3 + 5 * 2 = 40.
        const std::int32_t value = 10 * counted(0) + 5 * counted(1);
        // The inserted amount and the insertion's amount are saved together.
        std::vector<VariableDelta> deltas = InsertedAmountDeltas(static_cast<std::uint32_t>(value));
        deltas.push_back({"AMOUNT_COIN_INSERTION", value});
        {
            // The counters' lock is held for the save only, not while the module is being asked.
            platform::RecursiveGuard lock(m_csCounters);
            IncrementVariables(deltas);
        }
    }

    // Sent whatever the status said, even when it got no answer.
    if (const CHSCommandOutcome control = m_pCoin->SendTransactionControl(1); control.Answered()) {
        if (!control.IsOk()) {
            Log(kFunction, "Failed", __FILE__, __LINE__);
            result = INTA_RESULT_PERIPHERAL_FAILURE;
            RaiseCHSErrorCode(*control.answer);
        }
    } else {
        Log(kFunction, "Send Failed", __FILE__, __LINE__);
    }
    return result;
}

void CRororoduzPeriph::RaiseCHSErrorCode(CHSEvent event) { m_pCoin->RaiseErrorCode(event); }

void CRororoduzPeriph::ClearCHSErrorCode() { m_pCoin->ClearErrorCode(); }

void CRororoduzPeriph::SetDisablePolling(bool disabled) { m_bSuspendDevicePoll = disabled; }
