// Change given in two steps: the prepare counts the notes into the bill
// dispenser's pool and has the coin module put the coins aside while the sale
// runs; the release ejects them once it is done and reports what was given
// (event 1609) before its completion. What one cycle prepared is released by
// that cycle only.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/FidAutoNotification.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/EIntaResult.h"

namespace {

using PieceMap = std::map<std::uint32_t, std::uint32_t>;

// Forgets what the last cycle prepared.
void ForgetPreparedChange(RororoduzPaymentState& p) {
    // Runs inside m_Payment.Update, when a prepare starts and when a release ends. The flags are
    // what TreatReleaseRefundMoney goes by, so clearing them is what stops a second ejection. The
    // asked amount is not touched; each caller sets it itself.
    p.notesPrepared = false;
    p.coinsPrepared = false;
    p.notePreparedAmount = 0;
    p.coinPreparedAmount = 0;
    p.noteRefundPieces.clear();
    p.coinRefundPieces.clear();
}

// The value of one note of the cassette's type; 0 for none.
std::uint32_t NoteValue(const CRororoduzPeriph& periph, const CHopperFidiciary* cassette) {
    // The cassette gives the item type, the recycler's driver the value for it. With 0 the notes
    // add nothing to the prepared amount.
    IBNA6* const recycler = periph.RecyclerDriver();
    if (!cassette || !recycler || cassette->GetItemType() < 0) return 0;
    return recycler->GetNoteValue(cassette->GetItemType());
}

void RaiseOnBothCassettes(CRororoduzPeriph& periph, const char* shortName) {
    for (CHopperFidiciary* cassette : periph.Boxes().BNDispensers()) {
        if (cassette) cassette->RaiseAlarm(shortName);
    }
}

}  // namespace

// ---- Entry points ----

std::uint32_t CRororoduzPeriph::PrepareRefund(std::uint32_t amount) {
    // The outcome is reported by the completion event that TreatPrepareRefund raises under the
    // same command code, not by this return value.
    return PassAcceptorCommand(__func__, cash::CMD_PREPARE_REFUND, &amount);
}

std::uint32_t CRororoduzPeriph::ReleaseRefundMoney() {
    return PassAcceptorCommand(__func__, cash::CMD_RELEASE_REFUND, nullptr);
}

// ---- Prepare ----

std::uint32_t CRororoduzPeriph::TreatPrepareRefund(std::uint32_t amount) {
    // Plans and prepares in rounds until nothing remains or the attempts are used up. Each round
    // sends the request to the payment automaton, waits for its answer and reads the outcome from
    // m_Payment.
    constexpr const char* kFunction = "TreatPrepareRefund";
    Log(kFunction, "In", __FILE__, __LINE__);
    // A new cycle: nothing of an earlier one is prepared, nothing succeeded yet.
    m_Payment.Update([amount](Pay& p) {
        ForgetPreparedChange(p);
        p.refundSucceeded = false;
        // Three copies with separate uses: prepareRemaining decides on further attempts,
        // refundRemaining is lowered by the release, and preparedRefundAmount stays as asked for
        // the final report.
        p.prepareRemaining = amount;
        p.refundRemaining = amount;
        p.preparedRefundAmount = amount;
        p.refundAttempts = 0;
    });

    // Nothing to prepare counts as success. The loop below would run its body once even for 0.
    if (amount == 0) {
        m_Payment.Set(&Pay::refundSucceeded, true);
    } else {
        do {
            // Counted before planning, so a round that finds no plan uses up an attempt as well:
            // continue jumps to the loop condition, and with refundRetryTimes at 3 at most three
            // rounds run.
            m_Payment.Update([](Pay& p) { ++p.refundAttempts; });
            // Each attempt plans what is still to prepare.
            const std::uint32_t toPrepare = m_Payment.Get(&Pay::prepareRemaining);
            const std::optional<RefundDispatch> dispatch = PlanAndDispatchRefund(toPrepare);
            if (!dispatch) continue;
            const auto& [coins, coinsUsed, notes, notesUsed] = *dispatch;
            // Must be stored before the request is sent, because RealModeCoinPrepareRefund takes
            // the coin counts from here and ignores its own argument.
            m_Payment.Update([&](Pay& p) {
                p.coinRefundRequest[0] = static_cast<std::int32_t>(coins[0]);
                p.coinRefundRequest[1] = static_cast<std::int32_t>(coins[1]);
            });
            if (m_pRororoduzAutomaton) {
                // Registered before sending, so that an answer arriving at once already finds its
                // wait prepared.
                ExpectAutomatonAnswer(FidAutoN_PrepareRefundResult);
                m_pRororoduzAutomaton->SendPrepareRefund(coins, coinsUsed, notes, notesUsed, toPrepare);
                if (!WaitAutomatonAnswer(m_Timings.prepareRefund)) {
                    Log(kFunction, "ERROR - the result has not been return on time: special timeout refund 120s",
                        __FILE__, __LINE__);
                }
            } else {
                Log(kFunction, "ERROR - no payment automaton", __FILE__, __LINE__);
            }
            const bool coinModuleGone = !m_pCoin->IsConnected();
            const bool recyclerGone = !m_pNotes->HasRecycler() || m_pNotes->IsRecyclerDisconnected();
            // Gives up early only when both devices were needed in this round and both are gone.
            // With one of them left, another round may still find a plan. Setting the counter to
            // its limit ends the loop.
            if (!m_Payment.Get(&Pay::refundSucceeded) && coinModuleGone && coinsUsed && recyclerGone && notesUsed) {
                Log(kFunction, "ERROR - Peripheral are not responding.. so STOP refund", __FILE__, __LINE__);
                m_Payment.Set(&Pay::refundAttempts, m_Settings.refundRetryTimes);
            }
        } while (m_Payment.Get(&Pay::prepareRemaining) > 0 &&
                 m_Payment.Get(&Pay::refundAttempts) < static_cast<std::int32_t>(m_Settings.refundRetryTimes));
        // A remainder means failure even if part was prepared. That part stays recorded, so a
        // release can still eject it.
        if (m_Payment.Get(&Pay::prepareRemaining) > 0) m_Payment.Set(&Pay::refundSucceeded, false);
    }

    // Kept apart because the release writes its own result to refundSucceeded.
    m_Payment.Set(&Pay::prepareSucceeded, m_Payment.Get(&Pay::refundSucceeded));
    UpdateRecyclerValue();
    // The host learns success or failure from this event; the method returns INTA_RESULT_OK either
    // way.
    RaiseReturnEvent(m_Payment.Get(&Pay::refundSucceeded) ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                     cash::CMD_PREPARE_REFUND, nullptr, 0);
    RefreshChangeAlarms();
    Log(kFunction, "Out", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// Has the dispenser count the notes into its pool and records what it reports, not what was asked.
// TreatReleaseRefundMoney ejects them later.
bool CRororoduzPeriph::RealModebanknotePrepareRefund(const std::uint32_t (&counts)[2], std::uint32_t* amountOut,
                                                     std::map<std::uint32_t, std::uint32_t>* notesOut) {
    constexpr const char* kFunction = "RealModebanknotePrepareRefund";
    Log(kFunction, "Begin", __FILE__, __LINE__);
    bool result = true;
    if (amountOut) *amountOut = 0;
    m_Payment.Update([](Pay& p) {
        p.notePreparedAmount = 0;
        p.noteRefundPieces.clear();
    });
    const std::int32_t asked[2] = {static_cast<std::int32_t>(counts[0]), static_cast<std::int32_t>(counts[1])};
    const auto cassettes = m_Boxes.BNDispensers();

    if (asked[0] == 0 && asked[1] == 0) {
        Log(kFunction, "End", __FILE__, __LINE__);
        return result;
    }
    const F56CommandOutcome counted = m_pNotes->DispenserCommand([&](IBNA_F56& f56) {
        return f56.SendBillCount(asked[0], asked[1], m_Settings.retryBillDispense, m_Settings.retryBillDispense,
                                 m_Settings.f56PickRetry, m_Settings.f56PickRetry);
    });
    // Without an answer there are no counts to book, so the stock is left alone, nothing is marked
    // as prepared and only alarms are raised.
    if (!counted.answer) {
        RaiseOnBothCassettes(*this, "ALARM_OUTOFSERVICE");
        SetAlarm("ALARM_HOPPERDISPENSER_DISCONNECTED");
        Log(kFunction, "End", __FILE__, __LINE__);
        return result;
    }
    const F56CommandResult count = *counted.answer;
    const std::int32_t dispensed[2] = {count.dispensed1, count.dispensed2};
    const std::int32_t rejected[2] = {count.rejected1, count.rejected2};

    if (count.positive != 0) {
        m_Payment.Set(&Pay::notesPrepared, true);
        for (int i = 0; i < 2; ++i) {
            // Two notes of 100 and one of 500 give 700 and the pieces {100: 2, 500: 1}. Cassettes
            // of the same value add up in one entry, and a cassette that dispensed nothing gets
            // none.
            const std::uint32_t value = NoteValue(*this, cassettes[i]);
            m_Payment.Update([&](Pay& p) {
                p.notePreparedAmount += static_cast<std::uint32_t>(dispensed[i]) * value;
                if (dispensed[i] != 0) p.noteRefundPieces[value] += static_cast<std::uint32_t>(dispensed[i]);
            });
            if (dispensed[i] == 0) continue;
            if (notesOut) (*notesOut)[value] += static_cast<std::uint32_t>(dispensed[i]);
        }
        if (amountOut) *amountOut += m_Payment.Get(&Pay::notePreparedAmount);
        Log(kFunction, platform::Format("RefundAmount[%d]", m_Payment.Get(&Pay::notePreparedAmount)), __FILE__,
            __LINE__);
        Log(kFunction,
            platform::Format("NB_1[%d] NB_2[%d] NB1_Reject[%d] NB2_Reject[%d]", dispensed[0], dispensed[1], rejected[0],
                             rejected[1]),
            __FILE__, __LINE__);
    } else {
        // Notes moved by a failed count are not recorded as prepared. The steps after this branch
        // still run, since notes may have left the cassettes all the same.
        result = false;
        if (dispensed[0] != 0 || dispensed[1] != 0) {
            RaiseOnBothCassettes(*this, "ALARM_OUTOFSERVICE");
            Log(kFunction,
                platform::Format("Error NB_1[%d] NB_2[%d] NB1_Reject[%d] NB2_Reject[%d]", dispensed[0], dispensed[1],
                                 rejected[0], rejected[1]),
                __FILE__, __LINE__);
        }
        RaiseF56ErrorCode(count);
    }

    // The rejected notes went to the trash box.
    CountRejectedNotes(rejected, false);
    std::int32_t inTrash = 0;
    // The trash box alarm has to be set before IsBillRefundIsPossible runs below, which blocks
    // bill change on it. With bdMaxTrash at 20, 19 notes raise nothing and 20 do. A GetVariable
    // result other than 0 skips the check.
    if (GetVariable("CURRENT_TRASH_BILLS", &inTrash) == 0 &&
        inTrash >= static_cast<std::int32_t>(m_Settings.bdMaxTrash) &&
        !GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL")) {
        SetAlarm("ALARM_BNDISPENSER_TRASHBOXFULL");
    }

    // Booked before the bill check, which compares the cassettes' stock with its thresholds.
    CountDownCassettes(dispensed, rejected, kFunction, __FILE__, __LINE__);
    IsBillRefundIsPossible();
    for (int i = 0; i < 2; ++i) {
        // Only a cassette that fell short is taken out: 3 asked and 2 dispensed raises its alarm,
        // and the next plan does without it.
        if (cassettes[i] && asked[i] > dispensed[i]) cassettes[i]->RaiseAlarm("ALARM_OUTOFSERVICE");
    }
    Log(kFunction, "End", __FILE__, __LINE__);
    return result;
}

// The counts argument is unnamed and unused; the request comes from coinRefundRequest, slot 0 for
// coins of 10 and slot 1 for coins of 5. The result says that the module answered, not that the
// coins were put aside.
bool CRororoduzPeriph::RealModeCoinPrepareRefund(const std::uint32_t (&)[2], std::uint32_t* amountOut,
                                                 std::map<std::uint32_t, std::uint32_t>* coinsOut) {
    constexpr const char* kFunction = "RealModeCoinPrepareRefund";
    Log(kFunction, "Begin", __FILE__, __LINE__);
    bool result = false;
    if (amountOut) *amountOut = 0;
    std::int32_t request[2] = {};
    m_Payment.Update([&request](Pay& p) {
        p.coinPreparedAmount = 0;
        p.coinRefundPieces.clear();
        request[0] = p.coinRefundRequest[0];
        request[1] = p.coinRefundRequest[1];
    });
    const auto first = static_cast<std::uint16_t>(request[0]);
    const auto second = static_cast<std::uint16_t>(request[1]);
    const CHSCommandOutcome prepared =
        m_pCoin->HasDriver() ? m_pCoin->SendPrepareRefund(first, second) : CHSCommandOutcome{};
    if (!prepared.Answered()) {
        Log(kFunction, "CHS ERROR raise disconnected alarm", __FILE__, __LINE__);
        if (!GetAlarmState("ALARM_COIN_DISCONNECTED")) SetAlarm("ALARM_COIN_DISCONNECTED");
        Log(kFunction, "End", __FILE__, __LINE__);
        return result;
    }
    const CHSEvent answer = *prepared.answer;
    // A negative count is logged and booked as 0, so a box does not take a negative stock from
    // this answer.
    const auto counted = [&](int store) {
        const std::int32_t count = answer.hopper[store].coinCount;
        if (count >= 0) return count;
        Log(kFunction, platform::Format("Store %d reported %d coins: set to 0", store, count), __FILE__, __LINE__);
        return 0;
    };
    // The answer carries whole stocks, which replace the boxes' counts even after a failed
    // prepare. Stores 0 and 1 are the vaults, 2 and 3 the hoppers; a hopper reported as removed
    // keeps its last count.
    for (int i = 0; i < 2; ++i) {
        if (m_Boxes.Vault(i)) m_Boxes.Vault(i)->SetNbItem(counted(i), false);
    }
    for (int i = 0; i < 2; ++i) {
        if (!m_Boxes.Hopper(i) || answer.hopper[i + 2].removed != 0) continue;
        m_Boxes.Hopper(i)->SetNbItem(counted(i + 2), false);
        m_Boxes.Hopper(i)->UpdateAlarms();
    }

    CHSCoinOutputInfo output;
    m_pCoin->GetCoinOutputInfo(&output);
    result = true;
    const bool success = prepared.IsOk();
    if (success) {
        Log(kFunction, "Prepare coin success", __FILE__, __LINE__);
        m_Payment.Set(&Pay::coinsPrepared, true);
    } else {
        Log(kFunction, "Prepare coin failed", __FILE__, __LINE__);
    }
    for (int i = 0; i < 2; ++i) {
        const std::int32_t count = output.count[i];
        if (count == 0) continue;
        const std::int32_t value = BoxCoinValue(m_Boxes.Vault(i));
        // Coins without a known value cannot be turned into an amount, so they are logged and left
        // out. Three coins of 5 and one of 10 give 25 and the pieces {5: 3, 10: 1}.
        if (count < 0 || value <= 0) {
            Log(kFunction, platform::Format("Recycler %d put out %d coins without a coin value: not counted", i, count),
                __FILE__, __LINE__);
            continue;
        }
        const auto pieces = static_cast<std::uint32_t>(count);
        const auto amount = pieces * static_cast<std::uint32_t>(value);
        if (coinsOut) (*coinsOut)[static_cast<std::uint32_t>(value)] += pieces;
        if (amountOut) *amountOut += amount;
        // The out parameters also show coins put out by a failed prepare; the payment state, from
        // which the release reports, takes them on success only.
        if (success) {
            m_Payment.Update([&](Pay& p) {
                p.coinRefundPieces[static_cast<std::uint32_t>(value)] += pieces;
                p.coinPreparedAmount += amount;
            });
        }
    }
    if (!success) RaiseCHSErrorCode(answer);
    UpdateRecyclerValue();
    Log(kFunction, "End", __FILE__, __LINE__);
    return result;
}

// ---- Release ----

std::uint32_t CRororoduzPeriph::TreatReleaseRefundMoney() {
    // Each device is commanded only if its prepared flag is set, and one without prepared money
    // counts as having succeeded. A device adds to the released amount and the pieces only when it
    // confirms the ejection.
    constexpr const char* kFunction = "TreatReleaseRefundMoney";
    Log(kFunction, "Begin", __FILE__, __LINE__);
    std::uint32_t released = 0;
    PieceMap given;
    bool notesOk = true;
    bool coinsOk = true;
    m_Payment.Update([](Pay& p) { p.refundResult.pieces.clear(); });

    if (m_Payment.Get(&Pay::notesPrepared)) {
        const F56CommandOutcome eject = m_pNotes->DispenserCommand([](IBNA_F56& f56) { return f56.SendEjectBack(); });
        if (eject.answer) {
            if (eject.IsOk()) {
                released += m_Payment.Get(&Pay::notePreparedAmount);
                Log(kFunction, platform::Format("RefundAmount[%d]", released), __FILE__, __LINE__);
                for (const auto& [value, count] : m_Payment.Get(&Pay::noteRefundPieces)) given[value] += count;
            } else {
                m_pNotes->SetReady(1);
                RaiseOnBothCassettes(*this, "ALARM_OUTOFSERVICE");
                notesOk = false;
                Log(kFunction, "ERROR Eject banknote", __FILE__, __LINE__);
                RaiseF56ErrorCode(*eject.answer);
            }
        } else {
            // The prepared notes may still lie in the pool.
            notesOk = false;
            Log(kFunction, "ERROR Eject banknote not answered", __FILE__, __LINE__);
        }
    }
    // Tried whatever became of the notes, so a failed note ejection does not hold back the coins.
    if (m_Payment.Get(&Pay::coinsPrepared)) {
        const CHSCommandOutcome coinRelease = m_pCoin->HasDriver() ? m_pCoin->SendReleaseRefund() : CHSCommandOutcome{};
        if (!coinRelease.Answered()) {
            // The prepared coins may still be held by the module.
            coinsOk = false;
            Log(kFunction, "Eject Coins not answered", __FILE__, __LINE__);
        } else if (coinRelease.IsOk()) {
            Log(kFunction, "Eject Coins Success", __FILE__, __LINE__);
            for (const auto& [value, count] : m_Payment.Get(&Pay::coinRefundPieces)) given[value] += count;
            released += m_Payment.Get(&Pay::coinPreparedAmount);
        } else {
            Log(kFunction, "Eject Coins Failed", __FILE__, __LINE__);
            coinsOk = false;
            RaiseCHSErrorCode(*coinRelease.answer);
        }
    }

    // The pool was emptied and the coins left: the change alarms follow before the host hears of it.
    RefreshChangeAlarms();

    // Clamped at 0 because the amounts are unsigned: 70 remaining and 50 released leave 20, while
    // 80 released leaves 0 instead of wrapping.
    m_Payment.Update(
        [released](Pay& p) { p.refundRemaining = released >= p.refundRemaining ? 0 : p.refundRemaining - released; });
    std::vector<cash::RororoduzMoneyEntry> entries;
    for (const auto& [value, count] : given) {
        cash::RororoduzMoneyEntry entry;
        entry.count = count;
        entry.kind = cash::MONEY_KIND_COIN;  // notes and coins of one value share one entry
        entry.value = value;
        entries.push_back(entry);
        Log(kFunction, platform::Format("Nb = %d, Value = %d", count, value), __FILE__, __LINE__);
    }
    cash::RororoduzRefundReport report;
    m_Payment.Update([&](Pay& p) {
        p.refundSucceeded = notesOk && coinsOk;
        report.asked = p.preparedRefundAmount;
        // With 70 asked and 20 remaining, 50 was refunded. The guard gives 0 when nothing was paid
        // and keeps the subtraction from wrapping.
        report.refunded = p.refundRemaining >= report.asked ? 0 : report.asked - p.refundRemaining;
        p.refundResult.askedAmount = report.asked;
        p.refundResult.refundedAmount = report.refunded;
        // This copy is not touched by the clearing at the end.
        p.refundResult.pieces.assign(entries.begin(), entries.end());
    });

    cash::CPayloadBuilder payload(report);
    payload.SetList(offsetof(cash::RororoduzRefundReport, money), entries);
    RaiseAutoEvent(cash::EVT_REFUND_REPORT, cash::CMD_RELEASE_REFUND, payload.Data(),
                   static_cast<std::int32_t>(payload.Size()));
    RaiseReturnEvent(m_Payment.Get(&Pay::refundSucceeded) ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                     cash::CMD_RELEASE_REFUND, nullptr, 0);
    // Released or not, this cycle's money is never ejected or reported again.
    m_Payment.Update([](Pay& p) {
        // Cleared last, since the ejections and the report above read these values.
        ForgetPreparedChange(p);
        p.preparedRefundAmount = 0;
    });
    Log(kFunction, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}
