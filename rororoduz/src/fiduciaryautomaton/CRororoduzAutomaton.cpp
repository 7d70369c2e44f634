// The payment automaton. The QR-code automaton counts as a third device in the
// start and end decisions, beside coins and notes: a payment that offers coins
// and a QR code still starts, runs and ends on the QR code while the coin
// module is down.
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/cardautomaton/CRororoduzCardAutomaton.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/IFidAutoResp.h"
#include "rororoduz/src/fiduciaryautomaton/RororoduzAutomatonEvents.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"

namespace {

template <class Payload>
std::unique_ptr<CAutomatonEvent> MakeEvent(std::uint32_t kind, Payload payload) {
    return std::make_unique<CAutomatonEvent>(kind, std::move(payload));
}

// Copies the payload out only when the event carries this type. On false the target keeps its old
// content, which is why the view records the outcome in `valid`.
template <class Payload>
bool ReadPayload(const CAutomatonEvent& event, Payload* payload) {
    const Payload* const carried = event.Get<Payload>();
    if (carried == nullptr) return false;
    *payload = *carried;
    return true;
}

}  // namespace

// ---- Event view ----

CRororoduzAutomaton::EventView::EventView(const CAutomatonEvent& event) : kind(event.kind) {
    // The view copies the one payload that belongs to the event's kind, so the handlers never
    // touch the event itself. A kind not listed here sets neither a payload nor `valid`.
    switch (event.kind) {
        case AUTOMATON_EVENT_USER:
            valid = ReadPayload(event, &request);
            break;
        case AUTOMATON_EVENT_PERIPHERAL:
            valid = ReadPayload(event, &result);
            break;
        case AUTOMATON_EVENT_MACHINE:
            valid = ReadPayload(event, &machine);
            break;
        case AUTOMATON_EVENT_TIMER:
            if (const AutomatonTimer* const timer = event.Get<AutomatonTimer>()) {
                timerId = timer->id;
                valid = true;
            }
            break;
        default:
            break;
    }
}

// Feeds the trace lines. A timer event gives 0 here because its id is the second value.
std::uint32_t CRororoduzAutomaton::EventView::FirstValue() const {
    switch (kind) {
        case AUTOMATON_EVENT_USER:
            return request.code;
        case AUTOMATON_EVENT_PERIPHERAL:
            return result.device;
        case AUTOMATON_EVENT_MACHINE:
            return machine.code;
        default:
            return 0;
    }
}

std::uint32_t CRororoduzAutomaton::EventView::SecondValue() const {
    switch (kind) {
        case AUTOMATON_EVENT_USER:
            return request.amount;
        case AUTOMATON_EVENT_PERIPHERAL:
            return result.id;
        case AUTOMATON_EVENT_MACHINE:
            return machine.flag;
        case AUTOMATON_EVENT_TIMER:
            return timerId;
        default:
            return 0;
    }
}

// The reference points into the view's own copy of the result, so it must not outlive the view.
const RororoduzPieceMap& CRororoduzAutomaton::EventView::Pieces() const { return result.pieces; }

// ---- Lifecycle ----

CRororoduzAutomaton::CRororoduzAutomaton(IFidAutoResp* resp, CCHSAutomaton* coins, CBNAAutomaton* notes,
                                         CQRCODEAutomaton* qrCodes, CRororoduzCardAutomaton* cards,
                                         const RororoduzTimings& timings, std::string_view tracePrefix)
    : CThreadAutomaton(timings),
      m_pResp(resp),
      m_pCHSAutomaton(coins),
      m_pCardAutomaton(cards),
      m_pBNAAutomaton(notes),
      m_pQRCODEAutomaton(qrCodes),
      m_pTraceLog(std::make_unique<CDebugTracelog>(tracePrefix, true)) {
    // The base class gets a plain pointer; the log stays owned by this object.
    SetStopTrace(m_pTraceLog.get());
}

// Stop has to be called here and not be left to the base destructor: by then the members of this
// class, the trace log among them, are already destroyed. The device automata are not stopped
// here; StopAutomaton does that.
CRororoduzAutomaton::~CRororoduzAutomaton() { Stop(); }

// The caller passes its own line number, since __LINE__ taken in here would be the same for every
// message.
void CRororoduzAutomaton::Trace(std::string_view text, int line) {
    if (m_pTraceLog) m_pTraceLog->Write(text, __FILE__, line);
}

// Text beyond 511 characters is cut off by vsnprintf. The arguments must match the format exactly,
// because the variable argument list carries no types.
void CRororoduzAutomaton::TraceF(int line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Trace(text, line);
}

// Starts this automaton before the device automata. A device pointer may be null, which means that
// there is no such device; the same test is made wherever a device is commanded.
void CRororoduzAutomaton::StartAutomaton() {
    Trace("StartAutomaton - Begin", __LINE__);
    Start(this);
    if (m_pCHSAutomaton) m_pCHSAutomaton->StartAutomaton();
    if (m_pBNAAutomaton) m_pBNAAutomaton->StartAutomaton();
    if (m_pQRCODEAutomaton) m_pQRCODEAutomaton->StartAutomaton();
    if (m_pCardAutomaton) m_pCardAutomaton->StartAutomaton();
    Trace("StartAutomaton - End", __LINE__);
}

void CRororoduzAutomaton::StopAutomaton() {
    Stop();
    if (m_pCHSAutomaton) m_pCHSAutomaton->StopAutomaton();
    if (m_pBNAAutomaton) m_pBNAAutomaton->StopAutomaton();
    if (m_pQRCODEAutomaton) m_pQRCODEAutomaton->StopAutomaton();
    if (m_pCardAutomaton) m_pCardAutomaton->StopAutomaton();
}

// Takes ownership of the event and deletes it; null is accepted.
void CRororoduzAutomaton::ReleaseEvent(CAutomatonEvent* event) {
    Trace("ReleaseEvent - Begin", __LINE__);
    if (event == nullptr) return;
    // The payload lives by value in the variant inside the event, so the delete below frees it
    // too. These branches do nothing but trace.
    if (!std::holds_alternative<std::monostate>(event->payload)) {
        Trace("ReleaseEvent - Data Not NULL", __LINE__);
        if (event->kind != AUTOMATON_EVENT_PERIPHERAL && event->kind != AUTOMATON_EVENT_USER &&
            event->kind != AUTOMATON_EVENT_MACHINE) {
            Trace("ReleaseEvent - Delete pData", __LINE__);
        }
    }
    Trace("ReleaseEvent - Delete pEvent Start", __LINE__);
    delete event;
    Trace("ReleaseEvent - Delete pEvent End", __LINE__);
}

// m_csState guards the piece map, which OnMoneyInserted fills and the transaction-end notification
// copies.
void CRororoduzAutomaton::ClearInsertedPieces() {
    std::lock_guard lock(m_csState);
    m_InsertedPieces.clear();
}

void CRororoduzAutomaton::SetState(EState state) {
    // The new state is stored before the held requests are posted again. Posted first, they could
    // still meet the start or running state and be held back once more.
    m_CurrentState.store(state);
    if (state == RORORODUZ_AUTO_TRANSACTION_START || state == RORORODUZ_AUTO_TRANSACTION_RUNNING) return;
    // The payment-means requests held back while the transaction started or ran, each once, in order.
    std::vector<std::uint32_t> deferred;
    {
        // Swapping under the lock empties the member in one step, so no request is posted twice,
        // and the posting itself runs without the lock.
        std::lock_guard lock(m_csState);
        deferred.swap(m_DeferredPaymentMeans);
    }
    for (const std::uint32_t value : deferred) {
        Request request;
        request.code = kRequestPaymentMeans;
        request.value = value;
        PostEvent(MakeEvent(AUTOMATON_EVENT_USER, request));
    }
}

// ---- Requests and results ----

void CRororoduzAutomaton::PostRequest(const Request& request) { PostEvent(MakeEvent(AUTOMATON_EVENT_USER, request)); }

// The pieces always come from the second argument: whatever map the result itself carries is
// replaced, by an empty one when the pointer is null. The copy then moves into the event, so the
// caller may drop its map at once.
void CRororoduzAutomaton::PostResult(const Result& result, const RororoduzPieceMap* pieces) {
    Result copy = result;
    copy.pieces = pieces != nullptr ? *pieces : RororoduzPieceMap{};
    PostEvent(MakeEvent(AUTOMATON_EVENT_PERIPHERAL, std::move(copy)));
}

void CRororoduzAutomaton::SendStartTransaction(std::uint32_t amount, std::uint32_t timeoutMs, bool useCoins,
                                               bool useNotes, bool useQrCode) {
    // Held until the request is posted. Every public Send method goes through this semaphore, so
    // none of them may be called from between the acquire and the release of another.
    m_hSendSemaphore.acquire();
    Trace("SendStartTransaction - Begin", __LINE__);
    // This notification reaches the host on the calling thread, before the request is queued. It
    // does not mean that the start was accepted; that answer is FidAutoN_TransactionStartResult.
    UpdatePaymentMeansForAnAmount(amount, true);
    Request request;
    request.code = kRequestStart;
    request.amount = amount;
    request.timeout = timeoutMs;
    request.useCoins = useCoins;
    request.useNotes = useNotes;
    request.useQrCode = useQrCode;
    PostRequest(request);
    Trace("SendStartTransaction - End", __LINE__);
    m_hSendSemaphore.release();
}

bool CRororoduzAutomaton::SendChangeTransactionParams(std::uint32_t amount, std::uint32_t timeoutMs) {
    Trace("SendChangeTransactionParams - Begin", __LINE__);
    m_hSendSemaphore.acquire();
    // Only traced. The cast makes an overpaid amount readable: with 500 to pay and 700 inserted
    // the rest shows as -200.
    const auto restToPay = static_cast<std::int32_t>(amount - m_ulAmountInserted.load());
    TraceF(__LINE__, "SendChangeTransactionParams - amountToPay = %u, Timeout = %u, nAmountRestToPay = %d ", amount,
           timeoutMs, restToPay);
    UpdatePaymentMeansForAnAmount(amount, true);
    Request request;
    request.code = kRequestChange;
    request.amount = amount;
    request.timeout = timeoutMs;
    PostRequest(request);
    m_hSendSemaphore.release();
    Trace("SendChangeTransactionParams - End", __LINE__);
    // True says that the request was posted, not that it was applied. The outcome arrives later as
    // FidAutoN_ChangeTransactionParamResult with 1 or 0.
    return true;
}

void CRororoduzAutomaton::SendNoParameterUserEvent(std::uint32_t code) {
    m_hSendSemaphore.acquire();
    Trace("SendNoParameterUserEvent - Begin", __LINE__);
    Request request;
    request.code = code;
    PostRequest(request);
    m_hSendSemaphore.release();
}

// Takes no semaphore itself: SendRefund and SendPrepareRefund call it while they hold it, and
// differ only in the request code.
void CRororoduzAutomaton::SendRefundRequest(std::uint32_t code, const std::uint32_t* coinParameter, bool coinsInvolved,
                                            const std::uint32_t* noteParameter, bool notesInvolved,
                                            std::uint32_t amount) {
    Request request;
    request.code = code;
    request.amount = amount;
    // Copies the whole array, so a pointer that is not null must lead to as many values as the
    // request field holds. Null leaves the field as the request was created.
    if (coinParameter != nullptr) std::memcpy(request.coinParameter, coinParameter, sizeof request.coinParameter);
    if (noteParameter != nullptr) std::memcpy(request.noteParameter, noteParameter, sizeof request.noteParameter);
    request.coinsInvolved = coinsInvolved;
    request.notesInvolved = notesInvolved;
    PostRequest(request);
}

void CRororoduzAutomaton::SendRefund(const std::uint32_t* coinParameter, bool coinsInvolved,
                                     const std::uint32_t* noteParameter, bool notesInvolved, std::uint32_t amount) {
    m_hSendSemaphore.acquire();
    Trace("SendRefund - Begin", __LINE__);
    SendRefundRequest(kRequestRefund, coinParameter, coinsInvolved, noteParameter, notesInvolved, amount);
    Trace("SendRefund - End", __LINE__);
    m_hSendSemaphore.release();
}

void CRororoduzAutomaton::SendPrepareRefund(const std::uint32_t* coinParameter, bool coinsInvolved,
                                            const std::uint32_t* noteParameter, bool notesInvolved,
                                            std::uint32_t amount) {
    m_hSendSemaphore.acquire();
    Trace("SendPrepareRefund - Begin", __LINE__);
    SendRefundRequest(kRequestPrepareRefund, coinParameter, coinsInvolved, noteParameter, notesInvolved, amount);
    Trace("SendPrepareRefund - End", __LINE__);
    m_hSendSemaphore.release();
}

// The operation name serves only the trace; the code decides how the automaton treats the value.
void CRororoduzAutomaton::SendValueRequest(const char* operation, std::uint32_t code, std::uint32_t value) {
    m_hSendSemaphore.acquire();
    TraceF(__LINE__, "%s - Begin", operation);
    Request request;
    request.code = code;
    request.value = value;
    PostRequest(request);
    TraceF(__LINE__, "%s - End", operation);
    m_hSendSemaphore.release();
}

void CRororoduzAutomaton::SendGetPaymentMeans(std::uint32_t value) {
    SendValueRequest("SendGetPaymentMeans", kRequestPaymentMeans, value);
}

void CRororoduzAutomaton::SendStatus(std::uint32_t value) { SendValueRequest("SendStatus", kRequestStatus, value); }

// Common way in for device results. They are queued like the host's requests and treated later by
// the state then current, so a sender gets no outcome back.
void CRororoduzAutomaton::SendResult(const char* operation, const Result& result, const RororoduzPieceMap* pieces) {
    m_hSendSemaphore.acquire();
    TraceF(__LINE__, "%s - Begin", operation);
    PostResult(result, pieces);
    TraceF(__LINE__, "%s - End", operation);
    m_hSendSemaphore.release();
}

void CRororoduzAutomaton::SendCommandResult(std::uint32_t device, std::uint32_t resultId, std::uint32_t error) {
    // The initializers follow the field order: device, result id, error, amount, accepted, payment
    // means, pieces. An error of 0 means success; changing the order of the fields would silently
    // shift the values in all the calls below.
    SendResult("SendCommandResult", Result{device, resultId, error, 0, 0, 0, {}}, nullptr);
}

void CRororoduzAutomaton::SendEncashResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount) {
    SendResult("SendEncashResult", Result{device, kResultEncash, error, amount, 0, 0, {}}, nullptr);
}

void CRororoduzAutomaton::SendPaybackResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount,
                                            const RororoduzPieceMap* pieces) {
    SendResult("SendPaybackResult", Result{device, kResultPayback, error, amount, 0, 0, {}}, pieces);
}

void CRororoduzAutomaton::SendRefundResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount,
                                           const RororoduzPieceMap* pieces) {
    SendResult("SendRefundResult", Result{device, kResultRefund, error, amount, 0, 0, {}}, pieces);
}

void CRororoduzAutomaton::SendPrepareRefundResult(std::uint32_t device, std::uint32_t error, std::uint32_t amount,
                                                  const RororoduzPieceMap* pieces) {
    SendResult("SendRefundResult", Result{device, kResultPrepareRefund, error, amount, 0, 0, {}}, pieces);
}

// Accepted and rejected money share one result id; the fifth field tells them apart, and the
// states branch on it.
void CRororoduzAutomaton::SendMoneyInserted(std::uint32_t device, std::uint32_t amount, bool accepted) {
    SendResult("SendMoneyInserted", Result{device, kResultMoney, 0, amount, accepted, 0, {}}, nullptr);
}

void CRororoduzAutomaton::SendPaymentMeansChange(std::uint32_t device, std::uint32_t means) {
    SendResult("SendPaymentMeansChange", Result{device, kResultPaymentMeans, 0, 0, 0, means, {}}, nullptr);
}

// The automaton also uses this to post its own start decision, which is then treated as an event
// of its own instead of inside the handler that reached it.
void CRororoduzAutomaton::SendRororoduzMachineEvent(std::uint32_t code, bool flag, std::uint32_t value) {
    Trace("SendRororoduzMachineEvent - Begin", __LINE__);
    m_hSendSemaphore.acquire();
    Machine machine;
    machine.code = code;
    machine.flag = flag;
    machine.value = value;
    PostEvent(MakeEvent(AUTOMATON_EVENT_MACHINE, machine));
    m_hSendSemaphore.release();
}

// ---- Notifications ----

void CRororoduzAutomaton::Notify(std::uint32_t code, std::uint32_t result, std::uint32_t amount, std::uint32_t extra) {
    FidAutoNotification notification;
    notification.Code = code;
    notification.Result = result;
    notification.Amount = amount;
    notification.Extra = extra;
    // Only the end notification carries the pieces. They are copied under the lock, which is
    // released before Deliver, so the host's handler runs without m_csState held.
    if (code == FidAutoN_TransactionEnd) {
        std::lock_guard lock(m_csState);
        notification.InsertedMoney = m_InsertedPieces;
    }
    Deliver(notification);
}

// The callback runs with m_csState held, so it sees amounts and pieces that belong together. It
// should only copy values; the delivery follows after the lock is released.
void CRororoduzAutomaton::NotifyFromState(std::uint32_t code, const std::function<void(FidAutoNotification&)>& fill) {
    FidAutoNotification notification;
    notification.Code = code;
    {
        std::lock_guard lock(m_csState);
        fill(notification);
    }
    Deliver(notification);
}

// The notification is a local variable of the caller, so the host has to copy what it wants to
// keep before its handler returns.
void CRororoduzAutomaton::Deliver(FidAutoNotification& notification) {
    if (m_pResp) m_pResp->OnFidAutoNotification(&notification);
}

// The amount plays no part. The flag picks the code: true announces a change during a payment,
// false answers a query.
void CRororoduzAutomaton::UpdatePaymentMeansForAnAmount(std::uint32_t, bool inTransaction) {
    Trace("UpdatePaymentMeansForAnAmount - Begin", __LINE__);
    Trace("UpdatePaymentMeansForAnAmount - Success", __LINE__);
    Notify(inTransaction ? FidAutoN_PaymentMeansChange : FidAutoN_GetPaymentMeansResult);
}

// ---- Dispatch ----

void CRororoduzAutomaton::DeferPaymentMeans(std::uint32_t value) {
    // The query waits in the list until SetState enters a state other than start or running.
    // Posting it again at once would only bring it back here while the payment goes on.
    m_hSendSemaphore.acquire();
    Trace("SendGetPaymentMeans - Begin Resend", __LINE__);
    {
        std::lock_guard lock(m_csState);
        m_DeferredPaymentMeans.push_back(value);
    }
    Trace("SendGetPaymentMeans - Begin Resend End", __LINE__);
    m_hSendSemaphore.release();
}

void CRororoduzAutomaton::TreatEvent(CAutomatonEvent* event) {
    Trace("TreatEvent - Begin", __LINE__);
    if (event == nullptr) return;
    // Read once, so an event is treated by the state it met, even when its handler moves the
    // automaton on.
    const EState state = m_CurrentState.load();
    TraceF(__LINE__, "TreatEvent - m_CurrentState = %u\n", static_cast<unsigned>(state));
    const EventView view(*event);
    // Queries are handled ahead of the state handlers, which therefore need no branch for them.
    // Idle is the exception, as TreatIDLEState answers them itself.
    if (view.IsRequest(kRequestPaymentMeans) && state != RORORODUZ_AUTO_IDLE) {
        if (state == RORORODUZ_AUTO_TRANSACTION_START || state == RORORODUZ_AUTO_TRANSACTION_RUNNING) {
            DeferPaymentMeans(view.request.value);
        } else {
            // Every query is answered: the settlement states answer it at once.
            UpdatePaymentMeansForAnAmount(0, false);
        }
        Trace("TreatEvent - End", __LINE__);
        return;
    }
    // Each handler gets the view and never the event, whose release is not done here.
    switch (state) {
        case RORORODUZ_AUTO_IDLE:
            TreatIDLEState(view);
            break;
        case RORORODUZ_AUTO_TRANSACTION_START:
            TreatTransactionStartState(view);
            break;
        case RORORODUZ_AUTO_TRANSACTION_RUNNING:
            TreatTransactionRunningState(view);
            break;
        case RORORODUZ_AUTO_IDLE_WITH_MONEY:
            TreatIDLEWithMoneyState(view);
            break;
        case RORORODUZ_AUTO_ENCASH:
            TreatEncashState(view);
            break;
        case RORORODUZ_AUTO_PAYBACK:
            TreatPaybackState(view);
            break;
        case RORORODUZ_AUTO_REFUND:
            TreatRefundState(view);
            break;
        case RORORODUZ_AUTO_PREPARE_REFUND:
            TreatPrepareRefundState(view);
            break;
    }
    Trace("TreatEvent - End", __LINE__);
}

// ---- Idle ----

void CRororoduzAutomaton::TreatIDLEState(const EventView& event) {
    Trace("TreatIDLEState - Begin", __LINE__);
    TraceF(__LINE__, "TreatIDLEState - StartTransaction - actorID = %u, event = %u\n", event.kind, event.FirstValue());
    if (event.IsRequest(kRequestPaymentMeans)) {
        Trace("TreatIDLEState - GetPayment", __LINE__);
        UpdatePaymentMeansForAnAmount(0, false);
    } else if (event.IsRequest(kRequestStart)) {
        Trace("TreatIDLEState - StartTransaction", __LINE__);
        StartTransaction(event.request);
    } else if (event.IsRequest(kRequestRefund)) {
        Trace("TreatIDLEState - Refund", __LINE__);
        StartRefund(event.request, false, "TreatIDLEState", "IDLE State- Refund process - Remaining Amount to refund");
    } else if (event.IsRequest(kRequestPrepareRefund)) {
        Trace("TreatIDLEState - PrepareRefund", __LINE__);
        StartRefund(event.request, true, "TreatIDLEState", "IDLE State- Refund process - Remaining Amount to refund");
    } else if (event.IsRequest(kRequestChange)) {
        Trace("TreatIDLEState - Change parameter", __LINE__);
        // There is no payment to change in idle, but the host still gets its answer, a refusal.
        Notify(FidAutoN_ChangeTransactionParamResult, 0);
    } else if (event.IsResult(kResultMoney) && event.result.accepted) {
        Trace("TreatIDLEState - OnMoneyInserted", __LINE__);
        OnMoneyInserted(event.result.device, event.result.amount);
        Trace("TreatIDLEState - OnMoneyRejected", __LINE__);
        OnMoneyRejected(event.result.device, event.result.amount);
    } else if (event.IsRequest(kRequestEncash)) {
        Trace("TreatIDLEState - Encash", __LINE__);
        StartEncash("TreatIDLEState");
        return;
    } else if (event.IsRequest(kRequestPayback)) {
        // Answered at once when no cash is held, so the host does not wait for nothing.
        StartPayback("TreatIDLEState");
    }
    Trace("TreatIDLEState - Not Treat", __LINE__);
}

// ---- Transaction start ----

void CRororoduzAutomaton::StartTransaction(const Request& request) {
    {
        // Amount due and amount inserted are reset under one lock, so NotifyFromState cannot see
        // the new price beside the money of the last payment.
        std::lock_guard lock(m_csState);
        m_TransactionAmount = request.amount;
        m_ulAmountInserted = 0;
    }
    m_ulTimeout = request.timeout;
    // From here on the three flags mean that a device still takes part. A failed start or an end
    // answer clears the flag of that device, and the payment ends when none is left to wait for.
    m_bBNAAvailable = request.useNotes != 0;
    m_bCHSAvailable = request.useCoins != 0;
    m_bQRCODEAvailable = request.useQrCode != 0;
    // Leftovers of an earlier payment must go: an old pending time-out would stop this one as soon
    // as it runs, and an old stop mark would keep the end commands from being sent.
    m_bTimeoutPending = false;
    m_bStopSent = false;
    m_bPendingChangeResult = false;
    // The state changes before the devices are asked, so that their answers are treated as start
    // answers.
    SetState(RORORODUZ_AUTO_TRANSACTION_START);
    ArmTransactionTimer(m_ulTimeout);

    // A device automaton that is missing or refuses the post answers as a failed start.
    if (m_bBNAAvailable && !(m_pBNAAutomaton && m_pBNAAutomaton->SendStartTransaction(request.amount))) {
        // Posting the failure as a result sends it through OnStartAnswer like a device's own
        // answer. Without it the start would wait for an answer that never comes.
        SendCommandResult(kDeviceNotes, kResultStart, 1);
    }
    if (m_bCHSAvailable && !(m_pCHSAutomaton && m_pCHSAutomaton->SendStartTransaction(request.amount))) {
        SendCommandResult(kDeviceCoins, kResultStart, 1);
    }
    if (m_bQRCODEAvailable && !(m_pQRCODEAutomaton && m_pQRCODEAutomaton->SendStartTransaction(request.amount))) {
        SendCommandResult(kDeviceQrCode, kResultStart, 1);
    }
    // With no device asked, no answer can bring the decision, so the failure is posted right here
    // and the automaton goes back to idle.
    if (!m_bBNAAvailable && !m_bCHSAvailable && !m_bQRCODEAvailable) {
        SendRororoduzMachineEvent(kMachineStartDecided, false);
    }
    m_bFirstStartAnswer = false;
}

// A timer id of 0 stands for no timer, and the states test for it before they compare ids. A
// running timer is not killed here; a caller that replaces one must call KillTransactionTimer
// first.
void CRororoduzAutomaton::ArmTransactionTimer(std::uint32_t timeoutMs) {
    // A time-out of 0 means no time-out.
    m_ulTransactionTimer = timeoutMs > 0 ? SetTimer(timeoutMs) : 0;
}

// Clearing the id also disarms an expiry that is already queued, since its id no longer matches.
// Calling this twice is harmless.
void CRororoduzAutomaton::KillTransactionTimer() {
    if (m_ulTransactionTimer != 0) KillTimer(m_ulTransactionTimer);
    m_ulTransactionTimer = 0;
}

// Tells whether a device besides the given one still takes part. With coins and notes flagged it
// is true for either; once coins are cleared it is false for notes, which are then the last.
bool CRororoduzAutomaton::OtherDeviceAvailable(std::uint32_t device) const {
    return (device != kDeviceCoins && m_bCHSAvailable) || (device != kDeviceNotes && m_bBNAAvailable) ||
           (device != kDeviceQrCode && m_bQRCODEAvailable);
}

void CRororoduzAutomaton::OnStartAnswer(const Result& result) {
    if (result.error != 0) {
        if (bool* own = DeviceFlag(result.device, m_bCHSAvailable, m_bBNAAvailable, m_bQRCODEAvailable)) {
            *own = false;
        }
        if (!m_bFirstStartAnswer) {
            m_bFirstStartAnswer = true;
            // A first failure settles the start only when nobody else can still open. With coins
            // and QR code asked and coins failing, the QR code flag is still set, so the automaton
            // waits for its answer.
            if (!OtherDeviceAvailable(result.device)) SendRororoduzMachineEvent(kMachineStartDecided, false);
        } else {
            SendRororoduzMachineEvent(kMachineStartDecided, false);
        }
    } else {
        // One opened device is enough to run the payment. A second success may post a second
        // decision, but by then the running state is reached, and that ignores machine events.
        m_bFirstStartAnswer = true;
        SendRororoduzMachineEvent(kMachineStartDecided, true);
    }
}

void CRororoduzAutomaton::TreatTransactionStartState(const EventView& event) {
    Trace("TreatTransactionStartState - Begin", __LINE__);
    TraceF(__LINE__, "TreatTransactionStartState - actorID = %u, event = %u, bSOTEndSuccess = %u\n", event.kind,
           event.FirstValue(), event.SecondValue());
    if (event.IsMachine(kMachineStartDecided) && event.machine.flag) {
        Trace("TreatTransactionStartState - Start transaction success", __LINE__);
        // The host hears of the start before the state changes, and so before any notification of
        // a time-out that was kept.
        Notify(FidAutoN_TransactionStartResult, 1);
        Trace("m_CurrentState = RORORODUZ_AUTO_TRANSACTION_RUNNING", __LINE__);
        SetState(RORORODUZ_AUTO_TRANSACTION_RUNNING);
        if (m_bTimeoutPending) {
            // The time-out ran out while the devices opened: the transaction stops by time-out now.
            m_bTimeoutPending = false;
            // Stands in for the expiry that the start state has already used up. Kind and `valid`
            // are set by hand to make it count as a timer event. It goes straight to
            // StopTransaction, because the timer id was cleared and ForceTransactionToStop would
            // not match it.
            EventView timeout(CAutomatonEvent{});
            timeout.kind = AUTOMATON_EVENT_TIMER;
            timeout.valid = true;
            StopTransaction(timeout);
        }
    } else if (event.IsMachine(kMachineStartDecided)) {
        Trace("TreatTransactionStartState - Start transaction failure", __LINE__);
        // Without this the timer would outlive the failed start and expire while no payment is
        // open.
        KillTransactionTimer();
        m_bTimeoutPending = false;
        Notify(FidAutoN_TransactionStartResult, 0);
        Trace("m_CurrentState = RORORODUZ_AUTO_IDLE", __LINE__);
        SetState(RORORODUZ_AUTO_IDLE);
    } else if (event.IsResult(kResultStart)) {
        Trace("TreatTransactionStartState - Start transaction result", __LINE__);
        OnStartAnswer(event.result);
    } else if (event.IsTimer() && m_ulTransactionTimer != 0 && event.timerId == m_ulTransactionTimer) {
        Trace("TreatTransactionStartState - Timeout kept until the transaction runs", __LINE__);
        // The timer has run out, so there is nothing to kill. Only the mark stays, as the devices
        // may still be opening and the end commands belong to the running state.
        m_ulTransactionTimer = 0;
        m_bTimeoutPending = true;
    } else if (event.IsRequest(kRequestChange)) {
        AnswerChangeRefused("TreatTransactionStartState");
    } else {
        Trace("TreatTransactionStartState - Not treat", __LINE__);
    }
}

// ---- Transaction running ----

void CRororoduzAutomaton::TraceRunningStateLine(const EventView& event) {
    TraceF(__LINE__,
           "TreatTransactionRunningState - rororoduzPeripheralType = %u, actorID = %u event = %u m_bBNAAvailable = "
           "%d, m_bCHSAvailable = %d, m_bQRCODEAvailable = %d",
           event.FirstValue(), event.kind, event.SecondValue(), m_bBNAAvailable, m_bCHSAvailable, m_bQRCODEAvailable);
}

// Only decides and changes nothing; StopTransaction does the work. An expiry counts only with the
// id of the current timer, so one left over from before a change of parameters is ignored.
bool CRororoduzAutomaton::ForceTransactionToStop(const EventView& event) const {
    if (event.IsTimer()) return m_ulTransactionTimer != 0 && event.timerId == m_ulTransactionTimer;
    if (event.IsResult(kResultMoney) && event.result.accepted) {
        if (!m_bCHSAvailable && !m_bBNAAvailable && !m_bQRCODEAvailable) return true;
        // The new piece is not yet part of m_ulAmountInserted and is added here. With 500 due and
        // 300 inserted, a piece of 200 stops the payment and one of 100 does not. For a QR code,
        // price and amount are the same value, so it stops the payment whatever its amount.
        const std::uint32_t amount = event.result.device == kDeviceQrCode
                                         ? event.result.amount
                                         : m_ulAmountInserted.load() + event.result.amount;
        const std::uint32_t price = event.result.device == kDeviceQrCode ? amount : m_TransactionAmount.load();
        return price <= amount;
    }
    // A new price that is already covered ends the payment: with 300 inserted, a change to 300 or
    // 250 stops it, and a change to 400 lets it go on.
    if (event.IsRequest(kRequestChange)) return event.request.amount <= m_ulAmountInserted.load();
    return false;
}

// Runs for an expired timer, for money that covers the price and for a change to a covered price.
// It asks the devices to end but usually leaves the state at running, because EndTransaction waits
// for their answers.
void CRororoduzAutomaton::StopTransaction(const EventView& event) {
    Trace("TreatTransactionRunningState - ForceTransactionToStop is true", __LINE__);
    if (event.IsTimer()) {
        Trace("TreatTransactionRunningState - TIMEOUT", __LINE__);
        // An expired timer needs no kill; its id is only forgotten.
        m_ulTransactionTimer = 0;
        Notify(FidAutoN_TransactionTimeout, 1);
    } else {
        KillTransactionTimer();
    }
    // The only peripheral event that gets here is accepted money. It is booked before the end
    // commands go out, so the end notification includes it.
    if (event.kind == AUTOMATON_EVENT_PERIPHERAL) {
        Trace("TreatTransactionRunningState - Money Inserted", __LINE__);
        OnMoneyInserted(event.result.device, event.result.amount);
    }
    if (!m_bStopSent) {
        // Once out, the end commands are not sent again for later money.
        m_bStopSent = true;
        // The flags stay set after the command. Each is cleared by that device's end answer, which
        // is how the running state knows whom it still waits for.
        if (m_bCHSAvailable) {
            Trace("TreatTransactionRunningState - Send End Transaction to CHS", __LINE__);
            if (!(m_pCHSAutomaton && m_pCHSAutomaton->SendCommand(CCHSAutomaton::kEndTransaction))) {
                // A refused command counts as an end answer, otherwise the payment would wait for
                // this device for good.
                SendCommandResult(kDeviceCoins, kResultEnd, 1);
            }
        }
        if (m_bBNAAvailable) {
            Trace("TreatTransactionRunningState - Send End Transaction to BNA", __LINE__);
            if (!(m_pBNAAutomaton && m_pBNAAutomaton->SendCommand(CBNAAutomaton::kEndTransaction))) {
                SendCommandResult(kDeviceNotes, kResultEnd, 1);
            }
        }
        if (m_bQRCODEAvailable) {
            Trace("TreatTransactionRunningState - Send End Transaction to QRCODE", __LINE__);
            if (!(m_pQRCODEAutomaton && m_pQRCODEAutomaton->SendCommand(kResultEnd))) {
                SendCommandResult(kDeviceQrCode, kResultEnd, 1);
            }
        }
    }
    TraceRunningStateLine(event);
    if (event.IsRequest(kRequestChange)) {
        // Only one change can wait for its answer. A second one that arrives while the devices are
        // ending releases the first, so each request is answered once.
        if (m_bPendingChangeResult) Notify(FidAutoN_ChangeTransactionParamResult, 1);  // the earlier change
        // The answer is held until EndTransaction. With 300 inserted and a change from 500 to 300,
        // the host gets the transaction end with 300 due first, and the change result after it.
        m_bPendingChangeResult = true;
        TraceF(__LINE__, "TreatTransactionRunningState - m_TransactionAmount = %u, Amout received from event = %u ",
               m_TransactionAmount.load(), event.request.amount);
        std::lock_guard lock(m_csState);
        m_TransactionAmount = event.request.amount;
    }
    // No device left to answer the end: the transaction ends here.
    if (!m_bCHSAvailable && !m_bBNAAvailable && !m_bQRCODEAvailable) EndTransaction();
}

// Closes the payment once no device is left to wait for. The notifications go out before the final
// SetState, so queries held back during the payment are answered only after the host knows of the
// end.
void CRororoduzAutomaton::EndTransaction() {
    m_bCHSAvailable = false;
    m_bBNAAvailable = false;
    m_bQRCODEAvailable = false;
    m_bStopSent = false;
    KillTransactionTimer();
    // Passes the amount due as the result and the inserted amount as the amount; Notify adds the
    // pieces.
    Notify(FidAutoN_TransactionEnd, m_TransactionAmount.load(), m_ulAmountInserted.load());
    if (m_bPendingChangeResult) {
        m_bPendingChangeResult = false;
        Notify(FidAutoN_ChangeTransactionParamResult, 1);
    }
    bool empty = false;
    {
        std::lock_guard lock(m_csState);
        empty = m_InsertedPieces.empty();
    }
    // The piece map decides and not the amount: a payment by QR code alone has an amount but no
    // pieces, so it ends in idle. Coins or notes leave money that has to be settled first.
    if (empty) {
        Trace("TreatTransactionRunningState - m_CurrentState = RORORODUZ_AUTO_IDLE", __LINE__);
        SetState(RORORODUZ_AUTO_IDLE);
    } else {
        Trace("TreatTransactionRunningState - m_CurrentState = RORORODUZ_AUTO_IDLE_WITH_MONEY", __LINE__);
        SetState(RORORODUZ_AUTO_IDLE_WITH_MONEY);
    }
}

void CRororoduzAutomaton::DisableEventSenderPeripheral(std::uint32_t device) {
    Trace("DisableEventSenderPeripheral - Begin", __LINE__);
    // A device number without a flag yields null and changes nothing.
    if (bool* flag = DeviceFlag(device, m_bCHSAvailable, m_bBNAAvailable, m_bQRCODEAvailable)) *flag = false;
}

void CRororoduzAutomaton::TreatTransactionRunningState(const EventView& event) {
    Trace("TreatTransactionRunningState - begin", __LINE__);
    TraceRunningStateLine(event);
    // Tested first, so money or a change that completes the payment never reaches the branches
    // below; these see only what lets it go on.
    if (ForceTransactionToStop(event)) {
        StopTransaction(event);
        return;
    }
    // A device whose start fails with error 1 after another one has opened is treated like a
    // device that has ended.
    const bool endAnswer = event.IsResult(kResultEnd) || (event.IsResult(kResultStart) && event.result.error == 1);
    if (endAnswer) {
        // With coins and notes in use, the first end answer only clears its own flag and the
        // second closes the payment. This also holds when a device ends without having been asked
        // to.
        if (OtherDeviceAvailable(event.result.device)) {
            Trace("TreatTransactionRunningState - Disable peripheral", __LINE__);
            DisableEventSenderPeripheral(event.result.device);
            TraceRunningStateLine(event);
        } else {
            TraceRunningStateLine(event);
            EndTransaction();
        }
    } else if (event.IsResult(kResultMoney) && !event.result.accepted) {
        Trace("TreatTransactionRunningState - OnMoneyRejected", __LINE__);
        OnMoneyRejected(event.result.device, event.result.amount);
    } else if (event.IsResult(kResultMoney)) {
        Trace("TreatTransactionRunningState - OnMoneyInserted", __LINE__);
        // Reached only by money that leaves the price uncovered, so the payment stays open.
        OnMoneyInserted(event.result.device, event.result.amount);
    } else if (event.IsRequest(kRequestChange)) {
        // Changes that reach this point ask for more than has been inserted. Once the end commands
        // are out, the devices can no longer collect the difference.
        if (m_bStopSent) {
            // The transaction is ending already: the change is not applied.
            AnswerChangeRefused("TreatTransactionRunningState");
            return;
        }
        Trace("TreatTransactionRunningState - Change transaction parameter", __LINE__);
        {
            std::lock_guard lock(m_csState);
            m_TransactionAmount = event.request.amount;
        }
        m_ulTimeout = event.request.timeout;
        // The old timer goes before the new one is armed. The new time-out counts in full from
        // now, and 0 leaves the payment without one.
        KillTransactionTimer();
        ArmTransactionTimer(m_ulTimeout);
        Notify(FidAutoN_ChangeTransactionParamResult, 1);
    } else {
        // Other requests (the status request among them) are not the amount due.
        Trace("TreatTransactionRunningState - Not treat", __LINE__);
    }
}

// ---- Money ----

void CRororoduzAutomaton::OnMoneyInserted(std::uint32_t device, std::uint32_t amount) {
    Trace("OnMoneyInserted - Begin", __LINE__);
    const std::uint32_t kind = device == kDeviceCoins ? 0 : device == kDeviceNotes ? 1 : 2;
    std::uint32_t due = 0;
    {
        std::lock_guard lock(m_csState);
        // A QR code payment replaces both amounts instead of adding to them, so nothing stays due.
        // Coins inserted before it no longer count in the sum but remain in the piece map.
        if (device == kDeviceQrCode) {
            m_TransactionAmount = amount;
            m_ulAmountInserted = amount;
        } else {
            m_ulAmountInserted = m_ulAmountInserted.load() + amount;
        }
        // Unsigned arithmetic: with 500 due and 700 inserted the result is 4294967096, which is
        // -200 when read as a signed value.
        due = m_TransactionAmount.load() - m_ulAmountInserted.load();
        TraceF(__LINE__, "OnMoneyInserted - amout = %u, Type = %u, TransactionAmount = %u, AmountInserted = %u", amount,
               kind, m_TransactionAmount.load(), m_ulAmountInserted.load());
    }
    // Sent after the lock is released, so the host's handler does not run under it.
    Notify(FidAutoN_MoneyInserted, kind, amount, due);
    if (device != kDeviceQrCode) {
        std::lock_guard lock(m_csState);
        // Counts pieces by kind and value: two coins of 100 make one entry {0, 100} with a count
        // of 2. QR code payments are left out, as there is nothing physical to encash or pay back.
        ++m_InsertedPieces[{kind, amount}];
    }
    // Remembers which device has taken money; an accepted piece sets the mark and nothing here
    // clears it.
    if (bool* money = DeviceFlag(device, m_bCoinMoney, m_bBanknoteMoney, m_bQrMoney)) *money = true;
    UpdatePaymentMeansForAnAmount(m_TransactionAmount.load(), true);
}

void CRororoduzAutomaton::OnMoneyRejected(std::uint32_t device, std::uint32_t) {
    Trace("OnMoneyRejected - Begin", __LINE__);
    const std::uint32_t kind = device == kDeviceCoins ? 0 : device == kDeviceNotes ? 1 : 2;
    // The rejected amount is not passed on. The host gets 0 as the amount and the unchanged rest
    // to pay, since a rejected piece is never booked.
    Notify(FidAutoN_MoneyRejected, kind, 0, m_TransactionAmount.load() - m_ulAmountInserted.load());
}

// Answers the host and nothing else: price, timer and state stay as they were.
void CRororoduzAutomaton::AnswerChangeRefused(const char* state) {
    TraceF(__LINE__, "%s - Change parameter refused", state);
    Notify(FidAutoN_ChangeTransactionParamResult, 0);
}
