/*
 * Drives the coin module as a two-state machine on the automaton's thread. In the transaction
 * state a payment command runs one blocking coin operation and is answered with one notification;
 * starting a replenishment moves to the second state, where steps the automaton posts to itself
 * open the acceptor, close it and return to the first. The Send methods post events, so their
 * result tells whether the event was queued, not how the operation went. Both handlers build their
 * answers in m_Notification, so it must be touched on the automaton's thread alone.
 */
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"

#include <cstdio>
#include <map>
#include <string>

#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/chsautomaton/ICHSAutomatonResp.h"
#include "rororoduz/src/DeviceAutomatonPayload.h"

namespace {

// The table is indexed by EStep, so a new step needs its name at the matching position: 0 gives
// "Replenishment End", 8 gives "Treat Error", and 9 falls outside and gives "Unknow".
const char* StepName(std::uint32_t step) {
    static constexpr const char* kNames[] = {"Replenishment End", "Open Escrow",   "Close Escrow",
                                             "Close Escrow End",  "Escrow Full",   "Refund escrow",
                                             "Refund Escrow end", "Coin type set", "Treat Error"};
    return step < std::size(kNames) ? kNames[step] : "Unknow";
}

}  // namespace

CCHSAutomaton::CCHSAutomaton(ICoinModuleOperations* periph, ICHSAutomatonResp* resp, const RororoduzTimings& timings,
                             std::string_view tracePrefix)
    : CThreadAutomaton(timings),
      m_pPeriph(periph),
      m_pResp(resp),
      m_pTraceLog(std::make_unique<CDebugTracelog>(tracePrefix, true)) {
    SetStopTrace(m_pTraceLog.get());
}

// The thread has to end before the members go: its handlers use m_Notification and the trace log,
// and the base was handed a raw pointer to that log.
CCHSAutomaton::~CCHSAutomaton() { Stop(); }

void CCHSAutomaton::Trace(std::string_view text, int line) {
    if (m_pTraceLog) m_pTraceLog->Write(text, __FILE__, line);
}

void CCHSAutomaton::StartAutomaton() {
    Trace("start - Begin", __LINE__);
    Start(this);
    m_ulState = kTransactionState;
    Trace("start - End", __LINE__);
}

void CCHSAutomaton::StopAutomaton() {
    Trace("stop - Begin", __LINE__);
    Stop();
    Trace("stop - End", __LINE__);
}

void CCHSAutomaton::ReleaseEvent(CAutomatonEvent* event) { deviceautomaton::Release(event); }

bool CCHSAutomaton::Post(std::unique_ptr<CAutomatonEvent> event) { return PostEvent(std::move(event)); }

bool CCHSAutomaton::SendStartTransaction(std::uint32_t amount) {
    Trace("SendStartTransaction - Begin", __LINE__);
    const bool posted = Post(deviceautomaton::MakeCommand(kStartTransaction, amount));
    Trace("SendStartTransaction - End", __LINE__);
    return posted;
}

bool CCHSAutomaton::SendCommand(std::uint32_t code) {
    Trace("Send command - Begin", __LINE__);
    return Post(deviceautomaton::MakeCommand(code));
}

// A null pointer gives false with nothing posted; the && keeps the two counts from being read in
// that case.
bool CCHSAutomaton::SendRefund(const std::uint32_t* parameters) {
    Trace("SendRefund - Begin", __LINE__);
    const bool posted =
        parameters != nullptr && Post(deviceautomaton::MakeCommand(kRefund, parameters[0], parameters[1]));
    Trace("SendRefund - End", __LINE__);
    return posted;
}

bool CCHSAutomaton::SendPrepareRefund(const std::uint32_t* parameters) {
    Trace("SendPrepareRefund - Begin", __LINE__);
    const bool posted =
        parameters != nullptr && Post(deviceautomaton::MakeCommand(kPrepareRefund, parameters[0], parameters[1]));
    Trace("SendPrepareRefund - End", __LINE__);
    return posted;
}

// Posting the step instead of calling its handler lets the current event finish first, including a
// change of m_ulState.
bool CCHSAutomaton::SendInternalCommand(std::uint32_t step) {
    Trace(std::string("Send Internal command = ") + StepName(step) + " - Begin", __LINE__);
    return Post(deviceautomaton::MakeStep(step));
}

bool CCHSAutomaton::SendRecyclersFillingEnd(std::uint16_t exitCode) {
    Trace("Internal event recyclers filling end Exit code: " + std::to_string(exitCode) + " - Begin", __LINE__);
    const bool posted = Post(deviceautomaton::MakeStep(kReplenishmentEnd, exitCode));
    Trace("Internal event recyclers filling end - End", __LINE__);
    return posted;
}

void CCHSAutomaton::OnCoinInserted(std::uint32_t amount) {
    Trace("Coin inserted " + std::to_string(amount), __LINE__);
    // A record of the caller's own: this runs on the reporting thread.
    AutomatonNotification notification;
    // Here result holds the amount itself, so a coin of 200 reports result 200. The command
    // answers use result as 1 or 0 and carry their amount in value.
    notification.code = AutoN_MoneyInserted;
    notification.result = amount;
    if (m_pResp) m_pResp->OnCHSAutomatonNotification(&notification);
}

bool CCHSAutomaton::IsRecyclerReplenishment() {
    bool replenishment = false;
    {
        std::lock_guard<std::mutex> lock(m_csReplenishment);
        replenishment = m_bReplenishment;
    }
    // Traced from the local copy, after the lock is released, so the mutex is not held during the
    // log write.
    Trace("Is recycler replenishment= " + std::to_string(replenishment), __LINE__);
    return replenishment;
}

void CCHSAutomaton::SetRecyclerReplenishment(bool replenishment) {
    Trace("Set Recycler replenishment to " + std::to_string(replenishment), __LINE__);
    std::lock_guard<std::mutex> lock(m_csReplenishment);
    m_bReplenishment = replenishment;
}

void CCHSAutomaton::TreatEvent(CAutomatonEvent* event) {
    if (event == nullptr) return;
    // Read once, so the trace and the dispatch agree. A handler that changes the state affects the
    // events after this one.
    const EState state = m_ulState.load();
    Trace(std::string("Treat event current state:  ") +
              (state == kTransactionState ? "Transaction state" : "Recycler Replenishment"),
          __LINE__);
    if (state == kTransactionState) {
        TreatCHSTransactionState(*event);
    } else {
        TreatCHSRecyclersFillingState(*event);
    }
}

bool CCHSAutomaton::IsCoinModuleConnected() const { return m_pPeriph != nullptr && m_pPeriph->IsCoinModuleConnected(); }

void CCHSAutomaton::Notify() {
    if (m_pResp) m_pResp->OnCHSAutomatonNotification(&m_Notification);
    // The sink gets a pointer to the member, and the pieces are dropped as soon as it returns; it
    // has to copy what it wants to keep.
    m_Notification.pieces.reset();
}

void CCHSAutomaton::TreatCHSTransactionState(const CAutomatonEvent& event) {
    DeviceAutomatonCommand command;
    if (event.kind != AUTOMATON_EVENT_PERIPHERAL || !deviceautomaton::ReadCommand(event, &command)) return;
    const std::uint32_t coins[2] = {command.parameters[0], command.parameters[1]};
    // The link is queried just for codes 0 to 5. A payment command without a link skips its
    // operation but is still answered: a refund then reports AutoN_RefundResult with result 0 and
    // an empty pieces map.
    const bool connected = command.code <= kPrepareRefund && IsCoinModuleConnected();
    // Start from a fresh record, so no amount or pieces of the previous answer show up in this
    // one.
    m_Notification = AutomatonNotification{};
    bool result = false;
    switch (command.code) {
        case kStartTransaction:
            m_Notification.code = AutoN_StartResult;
            if (connected) result = m_pPeriph->RealModeCoinOpen(false);
            break;
        case kEndTransaction:
            m_Notification.code = AutoN_EndResult;
            if (connected) result = m_pPeriph->RealModeCoinClose();
            break;
        case kEncash:
            m_Notification.code = AutoN_EncashResult;
            if (connected) result = m_pPeriph->RealModeCoinEncash(&m_Notification.value);
            break;
        case kPayback:
            m_Notification.code = AutoN_PaybackResult;
            m_Notification.pieces.emplace();
            if (connected) result = m_pPeriph->RealModeCoinPayBack(&m_Notification.value, &*m_Notification.pieces);
            break;
        case kRefund:
            m_Notification.code = AutoN_RefundResult;
            m_Notification.pieces.emplace();
            if (connected)
                result = m_pPeriph->RealModeCoinRefund(coins, &m_Notification.value, &*m_Notification.pieces);
            break;
        case kPrepareRefund:
            m_Notification.code = AutoN_PrepareRefundResult;
            m_Notification.pieces.emplace();
            if (connected)
                result = m_pPeriph->RealModeCoinPrepareRefund(coins, &m_Notification.value, &*m_Notification.pieces);
            break;
        case kCountDrums:
            // Nothing counts the drums: the count is answered at once as failed,
            // so the handler waiting for it does not block the main thread.
            m_Notification.code = AutoN_DrumsCounted;
            break;
        case kStartReplenishment:
            Trace("TreatCHSTransactionState - Start recycler replenishment", __LINE__);
            // Flag and state change before the steps are posted, because the transaction handler
            // ignores AUTOMATON_EVENT_USER. There is no answer here: the starter hears
            // AutoN_AcceptorOpened once the acceptor is open, or AutoN_ReplenishmentEnd if opening
            // fails.
            SetRecyclerReplenishment(true);
            m_ulState = kReplenishmentState;
            SendInternalCommand(kCoinTypeSet);
            SendInternalCommand(kOpenEscrow);
            return;
        default:
            return;
    }
    m_Notification.result = result ? 1 : 0;
    Notify();
}

// A normal stop runs kStopReplenishment, kCloseEscrow, kCloseEscrowEnd, then kReplenishmentEnd
// with exit code 0. A failed open or close jumps straight to kReplenishmentEnd with 1 or 2. Each
// of these paths ends in that one step, the place where the transaction state is restored.
void CCHSAutomaton::TreatCHSRecyclersFillingState(const CAutomatonEvent& event) {
    Trace("TreatCHSRecyclersFillingState - Start", __LINE__);
    if (event.kind == AUTOMATON_EVENT_PERIPHERAL) {
        DeviceAutomatonCommand command;
        if (!deviceautomaton::ReadCommand(event, &command)) return;
        if (command.code == kStopReplenishment) {
            Trace("TreatCHSRecyclersFillingState - Stop Recyclers replenishment", __LINE__);
            SendInternalCommand(kCloseEscrow);
            return;
        }
        if (command.code <= kPrepareRefund) {
            // A payment command during a replenishment is refused, not dropped,
            // so the payment automaton is not left waiting for its answer.
            static constexpr EAutomatonNotification kNotificationOf[] = {AutoN_StartResult,  AutoN_EndResult,
                                                                         AutoN_EncashResult, AutoN_PaybackResult,
                                                                         AutoN_RefundResult, AutoN_PrepareRefundResult};
            Trace("TreatCHSRecyclersFillingState - Payment command refused during a replenishment", __LINE__);
            m_Notification = AutomatonNotification{};
            // The command code is the index, so the table must keep the order of ECommand:
            // kPayback, 3, picks AutoN_PaybackResult. The bound at kPrepareRefund keeps the index
            // within its six entries.
            m_Notification.code = kNotificationOf[command.code];
            // Payback, refund and prepare refund carry a pieces map in the transaction state too,
            // so the refusal has the same shape, with an empty map.
            if (command.code >= kPayback) m_Notification.pieces.emplace();
            Notify();
            return;
        }
        if (command.code == kCountDrums) {
            m_Notification = AutomatonNotification{};
            m_Notification.code = AutoN_DrumsCounted;
            Notify();
            return;
        }
    } else if (event.kind == AUTOMATON_EVENT_USER) {
        DeviceAutomatonStep step;
        if (!deviceautomaton::ReadStep(event, &step)) return;
        switch (step.code) {
            case kOpenEscrow:
                Trace("TreatCHSRecyclersFillingState - Open Escrow", __LINE__);
                // The true asks for the filling mode, where a payment passes false.
                if (!m_pPeriph->RealModeCoinOpen(true)) {
                    Trace("TreatCHSRecyclersFillingState - Open Escrow - Status ERROR", __LINE__);
                    SendRecyclersFillingEnd(kOpenFailed);
                } else {
                    m_Notification = AutomatonNotification{};
                    m_Notification.code = AutoN_AcceptorOpened;
                    Notify();
                }
                return;
            case kCloseEscrow:
                Trace("TreatCHSRecyclersFillingState - CloseAcceptor", __LINE__);
                // A failed close skips kCloseEscrowEnd but still ends the replenishment, so the
                // automaton does not stay in this state.
                if (!m_pPeriph->RealModeCoinClose()) {
                    SendRecyclersFillingEnd(kCloseFailed);
                } else {
                    SendInternalCommand(kCloseEscrowEnd);
                }
                return;
            case kCloseEscrowEnd:
                Trace("TreatCHSRecyclersFillingState - Close Acceptor end", __LINE__);
                SendRecyclersFillingEnd(kReplenishmentDone);
                return;
            case kReplenishmentEnd:
                Trace("TreatCHSRecyclersFillingState - End Recycler replenishment", __LINE__);
                if (step.exitCode == kReplenishmentDone) {
                    Trace("TreatCHSRecyclersFillingState - End Recycler replenishment - Check if Refund Possible",
                          __LINE__);
                    // Called for its effect on the change alarms; the returned value is not used.
                    m_pPeriph->IsRefundPossible();
                }
                Trace("TreatCHSRecyclersFillingState - End Recycler replenishment - Send Notifycation", __LINE__);
                m_Notification = AutomatonNotification{};
                m_Notification.code = AutoN_ReplenishmentEnd;
                m_Notification.result = step.exitCode;
                Notify();
                // Flag and state change after the notification, so a sink that calls State()
                // inside the callback still reads kReplenishmentState.
                SetRecyclerReplenishment(false);
                m_ulState = kTransactionState;
                return;
            default:
                break;
        }
    }
    // Reached by steps without a case, such as kEscrowFull, and by a second kStartReplenishment:
    // its code 7 matches none of the command tests above, so it is traced and gets no
    // notification.
    Trace("TreatCHSRecyclersFillingState - don't know what to do .. so do nothing", __LINE__);
}
