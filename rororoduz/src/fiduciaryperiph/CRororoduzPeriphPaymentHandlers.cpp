// The payment command handlers: start and change of a payment, encash,
// payback, the refund passes and their report, and the recycler's intake.
// Each request to the payment automaton is answered by its notification,
// which alone releases the handler's wait.
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/Format.h"
#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Runs the host's payment commands as blocking request and answer. A handler arms the awaited code
// with ExpectAutomatonAnswer, sends its request, and blocks in WaitAutomatonAnswer until
// SignalAutomatonAnswer reports that same code or the time runs out; a late answer is logged and
// the handler goes on. That order is required, since an answer that comes before arming is lost.
// Accept, encash and payback leave their normal completion event to the notification, while deny,
// refund and intake raise it themselves. Refund passes share their progress with the notification
// side through m_Payment.
constexpr const char* kLateAnswer = "ERROR - the result has not been return on time";
constexpr const char* kLateRefundAnswer = "ERROR - the result has not been return on time: special timeout refund 120s";
constexpr std::uint32_t kCoinModuleInService = 8;
// OnFidAutoNotification compares the stored kind with a literal 2, so the two must change
// together.
constexpr std::uint32_t kAddValuePayment = 2;
constexpr std::uint32_t kQrCodePayment = 4;

// Matches the %d of the log formats, which expects an int; values above 2147483647 are logged as
// negative numbers.
int Signed(std::uint32_t value) { return static_cast<int>(value); }

}  // namespace

// Call this before sending the request. Called afterwards, it could miss a quick answer or wipe it
// with the Reset, and the wait would run its full time. There is one awaited code for the whole
// object, so two handlers must not wait at once.
void CRororoduzPeriph::ExpectAutomatonAnswer(std::uint32_t notificationCode) {
    m_nAwaitedAnswer = static_cast<std::int32_t>(notificationCode);
    m_hEventAutomatonAnswer.Reset();
}

bool CRororoduzPeriph::WaitAutomatonAnswer(std::chrono::milliseconds timeout) {
    const bool answered = m_hEventAutomatonAnswer.Wait(timeout) == platform::WaitStatus::Signalled;
    // After a timeout nothing is awaited any more, so an answer that comes late finds no match and
    // does not set the event.
    m_nAwaitedAnswer = -1;
    return answered;
}

void CRororoduzPeriph::SignalAutomatonAnswer(std::uint32_t notificationCode) {
    std::int32_t awaited = static_cast<std::int32_t>(notificationCode);
    // Comparing and clearing in one atomic step lets only the awaited code through, and only once:
    // while the encash result is awaited, a payback result leaves both the code and the event
    // untouched.
    if (m_nAwaitedAnswer.compare_exchange_strong(awaited, -1)) m_hEventAutomatonAnswer.Set();
}

std::uint32_t CRororoduzPeriph::TreatAcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds,
                                                   std::uint32_t kind) {
    constexpr const char* kName = "TreatAcceptPayment";
    Log(kName, platform::Format("TreatAcceptPayment(%d, %d) : Enter", Signed(amount), Signed(timeoutSeconds)), __FILE__,
        __LINE__);
    // Starts each payment with fresh coin figures; otherwise the rejects and pieces of the
    // previous one would be counted in.
    m_Payment.Update([](Pay& p) {
        p.coinRejectCount = 0;
        p.lastCoinInsertInfo = {};
        p.txCoinPieces.clear();
        p.txCoinAmount = 0;
    });
    m_pCoin->SetAcceptorOpen(false);
    // Raised before any request goes out. Each path below that starts nothing must lower it again,
    // or the main thread would keep from polling the devices.
    m_bAcceptorsOpen = true;
    m_bQrCodeTransaction = kind == kQrCodePayment;
    // Seconds become milliseconds, so 30 gives 30000, while 0 selects the configured timeout,
    // which is used unscaled. Values above 4294967 would wrap in the 32-bit product.
    const std::uint32_t timeoutMs = timeoutSeconds != 0 ? timeoutSeconds * 1000 : m_Settings.globalInsertionTimeout;

    CRororoduzAutomaton* const payment = m_pRororoduzAutomaton.get();
    if (!payment) {
        Log(kName, "ERROR - no payment automaton", __FILE__, __LINE__);
        m_bAcceptorsOpen = false;
        const std::uint8_t result = 0;
        // With no automaton no notification will follow, so the handler has to raise the
        // completion event itself.
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_ACCEPT_PAYMENT, &result, 1);
        return INTA_RESULT_NOT_STARTED;
    }
    // A QR-code payment needs neither coin module nor note acceptor, so it skips their checks and
    // preparation. It also returns without waiting; the outcome reaches the host through the
    // notifications.
    if (kind == kQrCodePayment) {
        payment->SendStartTransaction(amount, timeoutMs, false, false, true);
        return INTA_RESULT_OK;
    }

    std::uint32_t coinModuleState = 0;
    {
        std::lock_guard lock(m_csElementState);
        // Copied under the lock once, so that both decisions below rest on the same state and no
        // device call is made while the lock is held.
        coinModuleState = m_ElementState.values[2];
    }
    // Goes on with the coin module in service, or without it only if notes are available and
    // note-only mode is set. A state of 0 with both settings true passes; with either one false
    // the payment is refused.
    if (coinModuleState != kCoinModuleInService && (!m_Settings.bnaAvailable || !m_Settings.modeNoteOnly)) {
        Log(kName, "ERROR - no payment mode possible", __FILE__, __LINE__);
        // Nothing opened: the main thread may poll the devices again.
        m_bAcceptorsOpen = false;
        const std::uint8_t result = m_bStartTransactionResult ? 1 : 0;
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_ACCEPT_PAYMENT, &result, 1);
        // The refusal is told by the completion event; the return code stays OK because the
        // command itself was handled.
        return INTA_RESULT_OK;
    }

    if (m_pNotes->HasDispenser()) m_pNotes->SetReady(0);
    if (m_pNotes->IsRecyclerConnected()) (void)m_pNotes->BNA_Reset();
    // Comes before the alarm checks below, so that they see the refreshed states.
    RefreshChangeAlarms();
    // Stored before the request is sent, because the notification of a failed start reads it to
    // decide on the out-of-service alarm.
    m_ulPaymentKind = kind;

    bool useCoins = false;
    bool useNotes = false;
    if (kind == kAddValuePayment) {
        if (m_pNotes->HasRecycler()) m_pNotes->EnableAddValueDenominations();
        // For this kind coins stay off, and ALARM_REFUND_IMPOSSIBLE does not stop notes as it does
        // for a sale below.
        useNotes = m_Settings.bnaAvailable && !GetAlarmState("ALARM_BNA_OUTOFSERVICE");
    } else {
        if (m_pNotes->HasRecycler()) m_pNotes->EnableSalesDenominations();
        useNotes = m_Settings.bnaAvailable && !GetAlarmState("ALARM_BNA_OUTOFSERVICE") &&
                   !GetAlarmState("ALARM_REFUND_IMPOSSIBLE");
        // Read in this order; the first that fails ends the reading.
        useCoins = coinModuleState == kCoinModuleInService && !GetAlarmState("ALARM_COIN_OUTOFSERVICE") &&
                   !GetAlarmState("ALARM_COIN_DISCONNECTED") &&
                   !(m_Boxes.Till() && m_Boxes.Till()->IsAlarmSet("ALARM_FULL")) &&
                   !GetAlarmState("ALARM_SYNTH_COIN_PAYMENT_DISABLE") &&
                   !(m_Boxes.Till() && m_Boxes.Till()->IsAlarmSet("ALARM_EXTRACTED"));
    }
    ExpectAutomatonAnswer(FidAutoN_TransactionStartResult);
    payment->SendStartTransaction(amount, timeoutMs, useCoins, useNotes, false);
    // A late answer does not cancel the payment: the transaction may still start, and its
    // notification raises the events whenever it comes.
    if (!WaitAutomatonAnswer(m_Timings.automatonAnswer)) Log(kName, kLateAnswer, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatDenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    constexpr const char* kName = "TreatDenyPayment";
    Log(kName, "In", __FILE__, __LINE__);
    Log(kName, platform::Format("TreatDenyPayment(%d, %d) : Enter", Signed(amount), Signed(timeoutSeconds)), __FILE__,
        __LINE__);
    // An answer left from an earlier change never ends this wait.
    m_hEventDenyPaymentDone.Reset();
    CRororoduzAutomaton* const payment = m_pRororoduzAutomaton.get();
    // The wait makes sense only if the change was really sent; with no automaton or a false return
    // no answer is expected. A timeout of 0 is passed on as 0, without the configured fallback
    // used when accepting a payment.
    if (payment && payment->SendChangeTransactionParams(amount, timeoutSeconds * 1000)) {
        if (m_hEventDenyPaymentDone.Wait(m_Timings.automatonAnswer) != platform::WaitStatus::Signalled)
            Log(kName, kLateAnswer, __FILE__, __LINE__);
    } else {
        Log(kName, "Don't wait In no change", __FILE__, __LINE__);
    }
    // The notification for a change raises no completion event, so it is raised here, on each path
    // and also after a late answer.
    RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_DENY_PAYMENT, nullptr, 0);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatEncash() {
    constexpr const char* kName = "TreatEncash";
    Log(kName, "In", __FILE__, __LINE__);
    // Counted before the automaton is checked, so a request that fails for lack of one is
    // included.
    IncrementVariable("CNT_PERFORMED_PAIEMENT", 1);
    if (!m_pRororoduzAutomaton) {
        Log(kName, "ERROR - no payment automaton", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_ENCASH, nullptr, 0);
        return INTA_RESULT_NOT_STARTED;
    }
    ExpectAutomatonAnswer(FidAutoN_EncashResult);
    m_pRororoduzAutomaton->SendNoParameterUserEvent(CRororoduzAutomaton::kRequestEncash);
    if (!WaitAutomatonAnswer(m_Timings.automatonAnswer)) Log(kName, kLateAnswer, __FILE__, __LINE__);
    // Follows the wait because the notification updates the recycler's value before it releases
    // this handler.
    RefreshChangeAlarms();
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatPayBack() {
    constexpr const char* kName = "TreatPayBack";
    Log(kName, "In", __FILE__, __LINE__);
    if (!m_pRororoduzAutomaton) {
        Log(kName, "ERROR - no payment automaton", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_PAYBACK, nullptr, 0);
        return INTA_RESULT_NOT_STARTED;
    }
    ExpectAutomatonAnswer(FidAutoN_PaybackResult);
    m_pRororoduzAutomaton->SendNoParameterUserEvent(CRororoduzAutomaton::kRequestPayback);
    if (!WaitAutomatonAnswer(m_Timings.automatonAnswer)) Log(kName, kLateAnswer, __FILE__, __LINE__);
    // The notification has done this already if it came in time; repeating it here also covers an
    // answer that did not.
    UpdateRecyclerValue();
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatRefund(std::uint32_t amount) {
    constexpr const char* kName = "TreatRefund";
    Log(kName, "In", __FILE__, __LINE__);
    CRororoduzAutomaton* const payment = m_pRororoduzAutomaton.get();
    if (!payment) {
        Log(kName, "ERROR - no payment automaton", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_REFUND, nullptr, 0);
        return INTA_RESULT_NOT_STARTED;
    }
    // Must precede the first request, since the notification appends to this list and overwrites
    // the remaining amount. Until a refund result arrives the list is marked invalid, and the
    // report falls back on the difference of the amounts.
    m_Payment.Update([amount](Pay& p) {
        p.refundRemaining = amount;
        p.refundResult.pieces.clear();
        p.refundResult.refundedAmount = 0;
        p.refundListValid = false;
    });
    bool notesReady = false;
    bool coinsReady = false;
    // The money already at the outlet is not planned again; never below 0.
    const auto withoutPrepared = [this](std::uint32_t prepared) {
        m_Payment.Update([prepared](Pay& p) {
            // The comparison guards the unsigned subtraction against wrapping: 500 less 200
            // prepared leaves 300 to plan, and 600 prepared leaves 0.
            p.refundRemaining = prepared >= p.refundRemaining ? 0 : p.refundRemaining - prepared;
        });
    };
    // Prepared notes are deducted only while the recycler is connected; otherwise their amount
    // stays in the sum to be planned. The same rule holds for coins below.
    if (m_Payment.Get(&Pay::notePreparedAmount) > 0 && m_pNotes->IsRecyclerConnected()) {
        notesReady = true;
        withoutPrepared(m_Payment.Get(&Pay::notePreparedAmount));
        Log(kName,
            platform::Format("Info TreatRefund Banknote[%d][%d]", Signed(m_Payment.Get(&Pay::refundRemaining)),
                             Signed(m_Payment.Get(&Pay::notePreparedAmount))),
            __FILE__, __LINE__);
    }
    if (m_Payment.Get(&Pay::coinPreparedAmount) != 0 && m_pCoin->IsConnected()) {
        coinsReady = true;
        withoutPrepared(m_Payment.Get(&Pay::coinPreparedAmount));
        Log(kName,
            platform::Format("Info TreatRefund Coin[%d][%d]", Signed(m_Payment.Get(&Pay::refundRemaining)),
                             Signed(m_Payment.Get(&Pay::coinPreparedAmount))),
            __FILE__, __LINE__);
    }

    const auto retries = static_cast<std::int32_t>(m_Settings.refundRetryTimes);
    // What the automaton is told is still owed: the command's amount on the first request, then
    // what its last answer left, so that a pass after a partial one never pays again what was paid.
    std::uint32_t owed = amount;
    const auto sendPass = [&](const std::uint32_t(&coins)[2], bool coinsUsed, const std::uint32_t(&notes)[2],
                              bool notesUsed) {
        ExpectAutomatonAnswer(FidAutoN_RefundResult);
        payment->SendRefund(coins, coinsUsed, notes, notesUsed, owed);
        // On a late answer the lines below work with whatever m_Payment holds at that moment.
        if (!WaitAutomatonAnswer(m_Timings.refundStep)) Log(kName, kLateRefundAnswer, __FILE__, __LINE__);
        owed = m_Payment.Get(&Pay::refundRemaining);
        // The prepared money went out with this request: no later request releases it again.
        notesReady = false;
        coinsReady = false;
        // Gives up only if coins and notes were both used and both devices are disconnected; with
        // one of them still there, another pass may pay the rest.
        if (!m_Payment.Get(&Pay::refundSucceeded) && m_pCoin->HasDriver() && m_pCoin->IsDisconnected() && coinsUsed &&
            m_pNotes->HasRecycler() && m_pNotes->IsRecyclerDisconnected() && notesUsed) {
            Log(kName, "ERROR - Peripheral are not responding.. so STOP refund", __FILE__, __LINE__);
            // Using up the attempts ends the loop below, and a remaining amount then turns the
            // refund into a failure.
            m_Payment.Set(&Pay::refundAttempts, retries);
        }
        if (m_pNotes->HasDispenser() && m_pNotes->IsEjectBackFailed()) {
            Log(kName, "ERROR - Eject back Error.. so STOP refund", __FILE__, __LINE__);
            m_Payment.Set(&Pay::refundAttempts, retries);
        }
    };
    // Taken before the first pass, because sendPass clears both flags and the check after the
    // passes needs their original state.
    const bool nothingPrepared = !notesReady && !coinsReady;

    // Even with the attempts used up, one more pass is planned if money is still due and the
    // preparation succeeded. The loop tests its condition at the end, so it runs at least once.
    if (m_Payment.Get(&Pay::refundAttempts) < retries ||
        (m_Payment.Get(&Pay::refundRemaining) != 0 && m_Payment.Get(&Pay::prepareSucceeded))) {
        do {
            // Counted before planning, so that a plan that comes to nothing uses up an attempt as
            // well. The continue below jumps to the loop's condition, which would otherwise never
            // end on repeated empty plans.
            m_Payment.Update([](Pay& p) { ++p.refundAttempts; });
            const std::optional<RefundDispatch> dispatch = PlanAndDispatchRefund(m_Payment.Get(&Pay::refundRemaining));
            if (!dispatch) continue;
            // Binds to a copy, as the plan is const and the two flags are changed below.
            auto [coins, coinsUsed, notes, notesUsed] = *dispatch;
            m_Payment.Update([&](Pay& p) {
                p.coinRefundRequest[0] = static_cast<std::int32_t>(coins[0]);
                p.coinRefundRequest[1] = static_cast<std::int32_t>(coins[1]);
            });
            // Prepared money makes its device take part even if the plan asks nothing of it: zero
            // planned coins with coins waiting still gives true. On later passes the ready flags
            // are false and the plan alone decides.
            coinsUsed = coinsUsed || coinsReady;
            notesUsed = notesUsed || notesReady;
            sendPass(coins, coinsUsed, notes, notesUsed);
        } while (m_Payment.Get(&Pay::refundRemaining) != 0 && m_Payment.Get(&Pay::refundAttempts) < retries);
    } else {
        Log(kName, "All Money be preapared", __FILE__, __LINE__);
        // Zero counts with the used flags set ask for no new pieces and release only what was
        // prepared.
        const std::uint32_t coins[2] = {};
        const std::uint32_t notes[2] = {};
        m_Payment.Update([&](Pay& p) {
            p.coinRefundRequest[0] = 0;
            p.coinRefundRequest[1] = 0;
        });
        const bool coinsUsed = coinsReady;
        const bool notesUsed = notesReady;
        Log(kName,
            platform::Format("Refund request Coin[%d][%d][%d] Note[%d][%d][%d] Amount[%d]", 0, 0, coinsUsed ? 1 : 0, 0,
                             0, notesUsed ? 1 : 0, Signed(owed)),
            __FILE__, __LINE__);
        sendPass(coins, coinsUsed, notes, notesUsed);
    }

    // Overrides a success reported for the last pass: with no attempts left and money still due,
    // the command as a whole has failed.
    if (m_Payment.Get(&Pay::refundAttempts) >= retries && m_Payment.Get(&Pay::refundRemaining) != 0)
        m_Payment.Set(&Pay::refundSucceeded, false);
    // Nothing owed and nothing prepared: there was nothing to pay, which is no failure.
    if (amount == 0 && nothingPrepared) m_Payment.Set(&Pay::refundSucceeded, true);

    cash::RororoduzRefundReport report;
    std::vector<cash::RororoduzMoneyEntry> pieces;
    // Two ways to get the refunded sum. The difference comes first: 1000 asked with 200 left gives
    // 800, never less than 0. If a refund result delivered its pieces, their sum replaces it: two
    // of 200 and one of 100 give 500. The pieces are copied out here so that the payload can be
    // built outside the update.
    m_Payment.Update([&](Pay& p) {
        const std::uint32_t remaining = p.refundRemaining;
        p.refundResult.askedAmount = amount;
        p.refundResult.refundedAmount = remaining >= amount ? 0 : amount - remaining;
        if (p.refundListValid) {
            p.refundListValid = false;
            std::uint32_t paid = 0;
            for (const cash::RororoduzMoneyEntry& piece : p.refundResult.pieces) paid += piece.count * piece.value;
            p.refundResult.refundedAmount = paid;
        }
        report.asked = p.refundResult.askedAmount;
        report.refunded = p.refundResult.refundedAmount;
        pieces.assign(p.refundResult.pieces.begin(), p.refundResult.pieces.end());
    });
    UpdateRecyclerValue();
    cash::CPayloadBuilder payload(report);
    payload.SetList(offsetof(cash::RororoduzRefundReport, money), pieces);
    // The report goes out before the completion event, so the host has the figures when the
    // command ends, even for a failed or partial refund.
    RaiseAutoEvent(cash::EVT_REFUND_REPORT, cash::CMD_REFUND, payload.Data(),
                   static_cast<std::int32_t>(payload.Size()));
    const bool succeeded = m_Payment.Get(&Pay::refundSucceeded);
    RaiseReturnEvent(succeeded ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED, cash::CMD_REFUND, nullptr, 0);
    if (!succeeded) {
        Log("Refund Failure", "Set Alarm refund failure", __FILE__, __LINE__);
        if (!GetAlarmState("ALARM_REFUND_FAILED")) SetAlarm("ALARM_REFUND_FAILED");
    }
    // Comes after the recycler's value was updated above, so that the change alarms reflect what
    // this refund took out.
    RefreshChangeAlarms();
    Log(kName, "Out", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatIntake() {
    constexpr const char* kName = "CMD_INTAKE";
    Log(kName, "In", __FILE__, __LINE__);
    if (m_pNotes->HasRecycler()) {
        // The intake's result picks the completion event; the return code is OK in both cases.
        if (m_pNotes->BNA_Intake()) {
            Log(kName, "l_result = true", __FILE__, __LINE__);
            RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_INTAKE, nullptr, 0);
        } else {
            RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_INTAKE, nullptr, 0);
        }
    }
    Log(kName, "out", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatBnaStartInsersion() {
    constexpr const char* kName = "TreatBnaStartInsersion";
    Log(kName, "In", __FILE__, __LINE__);
    // The result is dropped on purpose by the cast, and the command returns OK with or without a
    // recycler.
    if (m_pNotes->HasRecycler()) (void)m_pNotes->BNA_StartPayment();
    Log(kName, "Out", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}
