// Opening and closing a payment, the synchronous questions and the payment
// reports that the event translation hands on.
#include <cstring>

#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/Pause.h"
#include "Services/cash/CRororoduz.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"

namespace {
// Also inserted as text into trace lines of this file, for example "Rororoduz - In
// GetElementState()".
constexpr const char* kComponentName = "Rororoduz";
constexpr std::int16_t USERTYPE_PAYMENT_MEANS = 11;
constexpr std::uint16_t TAG_PAYMENT_MEANS_LIST = 16;
// Upper bound on calls to the acceptor in DenyPayment, the first one included, so a device that
// stays busy is asked at most 111 times.
constexpr int kDenyPaymentCalls = 111;
// The three modes are the last argument of the acceptor's AcceptPayment. OpenPayment picks exactly
// one of them for each payment.
constexpr std::uint32_t kPaymentModeBanknotes = 2;
constexpr std::uint32_t kPaymentModeCash = 3;
constexpr std::uint32_t kPaymentModeQrCode = 4;
}  // namespace

// Renews the automatic reset counts for a new payment. When exactly one flag is set, the count
// belonging to that flag survives and the other is zeroed; with both or neither set, both are
// zeroed. With counts 2 (S02) and 1 (S03) and only the S03 flag set, the result is 0 and 1. Both
// flags end up false, so a second call with no new flag in between clears the surviving count too.
void CRororoduz::ResetAutoResetQuota() {
    const bool s02 = m_bChsResetS02.load();
    const bool s03 = m_bChsResetS03.load();
    if (!s02 && s03) {
        m_chsResetCountS02 = 0;
    } else if (s02 && !s03) {
        m_chsResetCountS03 = 0;
    } else {
        m_chsResetCountS02 = 0;
        m_chsResetCountS03 = 0;
    }
    m_bChsResetS02 = false;
    m_bChsResetS03 = false;
}

// Overwrites counts and flags together, so the next ResetAutoResetQuota decides from the flags
// given here.
void CRororoduz::SetAutoResetState(int countS02, int countS03, bool resetS02, bool resetS03) {
    m_chsResetCountS02 = countS02;
    m_chsResetCountS03 = countS03;
    m_bChsResetS02 = resetS02;
    m_bChsResetS03 = resetS03;
}

void CRororoduz::GetAutoResetState(int& countS02, int& countS03, bool& resetS02, bool& resetS03) const {
    countS02 = m_chsResetCountS02;
    countS03 = m_chsResetCountS03;
    resetS02 = m_bChsResetS02;
    resetS03 = m_bChsResetS03;
}

// The false lets OpenPayment renew the reset quota and choose between cash and QR code mode.
int CRororoduz::AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    return OpenPayment(amount, timeoutSeconds, false);
}

// The true fixes the banknote mode, leaves the timeout as given and does not touch the reset
// quota.
int CRororoduz::AcceptPaymentSelection(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    return OpenPayment(amount, timeoutSeconds, true);
}

// Common path of both ways to open a payment. The return value only tells how the command was
// taken; the payment's own completion arrives later as CMD_ACCEPT_PAYMENT in TranslateReturnEvent.
// If the guard refuses, kNotStarted is returned and nothing is sent.
int CRororoduz::OpenPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, bool banknotesOnly) {
    // The member is read once, so the guard and the later call work on the same pointer even if
    // the member changes meanwhile.
    ICmdAcceptor* a = m_pAcceptor;
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(a, G1("AcceptPayment", "m_pAcceptor"))) return result;
    TraceDebug(platform::Format("AcceptPayment() - begin Amount=%d timeout=%d ", static_cast<int>(amount),
                                static_cast<int>(timeoutSeconds)),
               0);
    std::uint32_t timeout = timeoutSeconds;
    std::uint32_t mode = kPaymentModeBanknotes;
    if (!banknotesOnly) {
        ResetAutoResetQuota();
        const bool qrCode = g_bQrCodePayment.load() == 1;
        // QR code payments get twice the time: 60 seconds become 120, sent with mode 4. Otherwise
        // the 60 seconds go out unchanged with mode 3.
        timeout = qrCode ? 2 * timeoutSeconds : timeoutSeconds;
        mode = qrCode ? kPaymentModeQrCode : kPaymentModeCash;
    }
    int calls = 0;
    const std::uint32_t answer = CallWithRetry(
        ERetry::R1, [a, amount, timeout, mode] { return a->AcceptPayment(amount, timeout, mode); }, nullptr, calls);
    TraceDebug("In AcceptPayment(),command AcceptPayment send", static_cast<int>(amount));
    result = Code(InterpretIntaResult(answer, "AcceptPayment Command"));
    return result;
}

// Repeats the command itself instead of using CallWithRetry. Just the busy and XFS timeout answers
// are repeated; another answer ends the loop at once. The calling thread is held for all pauses,
// so the worst case lasts 111 times the retry pause plus the calls.
int CRororoduz::DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    ICmdAcceptor* a = m_pAcceptor;
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(a, G1("DenyPayment", "m_pAcceptor"))) return result;
    TraceDebug(platform::Format("DenyPayment() - begin Amount=%d timeout=%d ", static_cast<int>(amount),
                                static_cast<int>(timeoutSeconds)),
               0);
    for (int calls = 1;; ++calls) {
        const std::uint32_t answer = a->DenyPayment(amount, timeoutSeconds);
        // Interpreted on each pass, so the returned code belongs to the last answer.
        result = Code(InterpretIntaResult(answer, "DenyPayment Command"));
        if (answer != INTA_RESULT_BUSY && answer != INTA_RESULT_XFS_TIMEOUT) break;
        platform::Pause(m_timing.retryPause, "CRororoduz DenyPayment retry");
        if (calls >= kDenyPaymentCalls) break;
    }
    return result;
}

// The return code and the flag answer different questions. Done with a false flag means that the
// acceptor said no; Refused means that no usable answer was obtained. The pointer may be null if
// the caller wants the code alone.
int CRororoduz::isRefundPossible(std::uint32_t amount, bool* possible) {
    ServiceResult result = ServiceResult::Refused;
    // Set before the first exit, so each failure path leaves the caller with false.
    if (possible != nullptr) *possible = false;
    ICmdAcceptor* a = m_pAcceptor;
    if (a == nullptr) {
        TraceError("In isRefundPossible(),Can't execute command,m_pAcceptor is NULL ", Code(result));
        return Code(result);
    }
    bool answerFlag = false;
    const std::uint32_t answer = a->IsMoneyReturnPossible(amount, &answerFlag);
    if (answer == INTA_RESULT_OK) {
        result = ServiceResult::Done;
        if (possible != nullptr) *possible = answerFlag;
    } else {
        TraceError("In isRefundPossible(),IsMonyReturnPossible is failed ", static_cast<int>(answer));
    }
    return Code(result);
}

// Turns an asynchronous command into a blocking question: it arms the hand-over members, sends the
// command and waits until OnElementState has copied the answer and set the event. Returns 0 on
// success, otherwise the interpreted failure.
int CRororoduz::GetElementState(void* buffer, std::uint32_t size) {
    ICmdAcceptor* a = m_pAcceptor;
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(a, G1("GetElementState", "m_pAcceptor"))) return result;
    TraceDebug("GetElementState() - begin", 0);
    // One question at a time: the hand-over members serve one caller.
    std::lock_guard serialise(m_elementStateCall);
    // Must come before the command is sent. An answer that arrived just after an earlier wait ran
    // out may have left the event set, and this wait would then end without its own answer.
    m_hAnswerEvent.Reset();
    {
        std::lock_guard lock(m_syncLock);
        m_bAnswerOk = false;
        // A null or wrongly sized buffer is not refused here. The command still runs, but
        // OnElementState finds no target, copies nothing and reports the answer as not ok.
        m_pSyncAnswer = buffer != nullptr && size == sizeof(cash::RororoduzElementState) ? buffer : nullptr;
        // Also makes TranslateReturnEvent hand the completion to the waiting caller instead of
        // posting it as an event.
        m_bSyncAnswerPending = true;
    }
    int calls = 0;
    std::uint32_t answer = CallWithRetry(
        ERetry::R3, [a] { return a->GetElementState(); }, nullptr, calls);
    // The first call is not a repeat: three calls are traced as busy twice.
    if (calls > 1) {
        TraceWarning(
            platform::Format("%s - In GetElementState() - SmartIso was busy %dx times", kComponentName, calls - 1), 0);
    }
    if (answer == INTA_RESULT_OK) {
        if (m_hAnswerEvent.WaitAlertable(m_timing.answerWait) == platform::WaitStatus::Signalled) {
            // A signal only says that an answer came. The flag, written before the event is set,
            // tells whether it was copied.
            answer = m_bAnswerOk.load() ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
        } else {
            answer = INTA_RESULT_PERIPHERAL_FAILURE;
            TraceError(platform::Format("%s - GetElementState timed out,command is cancelled !", kComponentName), 0);
        }
    } else {
        TraceError(platform::Format("%s - GetElementState called failed directly ! error = %d !", kComponentName,
                                    static_cast<int>(answer)),
                   0);
    }
    {
        // Disarmed on success and failure alike, under the lock OnElementState holds while
        // copying. Once this block is left, a late answer can no longer write into the caller's
        // buffer, which may then go out of scope.
        std::lock_guard lock(m_syncLock);
        m_bSyncAnswerPending = false;
        m_pSyncAnswer = nullptr;
    }
    if (answer == INTA_RESULT_OK) return 0;
    result = Code(InterpretIntaResult(answer, "GetElementState Command"));
    return result;
}

// The block is attached with its fixed size even if the report or one of its lists can't be read;
// the part concerned then keeps its initial state. Receivers must go by the two counts, not by the
// data length.
void CRororoduz::FillPaymentMeansEvent(const void* data, std::uint32_t length, CKIVEvent& event) {
    event.SetUserType(USERTYPE_PAYMENT_MEANS);
    RororoduzPaymentMeans block;
    const cash::CPayloadReader reader(data, length);
    if (const auto report = reader.Read<cash::RororoduzPaymentMeansReport>()) {
        // More than fifty values of a list are cut.
        if (auto first = reader.List<std::uint32_t>(report->lists[0], RororoduzPaymentMeans::kMaxValues)) {
            std::copy(first->begin(), first->end(), block.first);
            block.firstCount = static_cast<std::uint32_t>(first->size());
        }
        if (auto second = reader.List<std::uint32_t>(report->lists[1], RororoduzPaymentMeans::kMaxValues)) {
            std::copy(second->begin(), second->end(), block.second);
            block.secondCount = static_cast<std::uint32_t>(second->size());
        }
    }
    event.AddData(TAG_PAYMENT_MEANS_LIST, &block, sizeof(block));
}

// Counts the leading banknotes and compares with the number of entries. Note, coin, note stops at
// 1 of 3 and gives false. An empty report gives true, a null one false.
bool CRororoduz::PaymentPaybackMeansOnlyNotes(const SRororoduzPaybackReport* report) {
    if (report == nullptr) {
        TraceError("In PaymentPaybackMeansOnlyNotes(),Can't execute command,pPayback is NULL ", 0);
        return false;
    }
    std::size_t notes = 0;
    while (notes < report->entries.size() && report->entries[notes].kind == cash::MONEY_KIND_BANKNOTE) ++notes;
    return notes == report->entries.size();
}

// Writes one line per entry, then the totals. Entries of a kind other than coin are labelled as
// notes.
void CRororoduz::TracePaymentPayback(const SRororoduzPaybackReport* report) {
    if (report == nullptr) {
        TraceError("In TracePaymentPayback(),Can't execute command,pPayback is NULL ", 0);
        return;
    }
    std::string list = "\n";
    for (const auto& entry : report->entries) {
        list += platform::Format("\n\t\t\t\t %d %s of value %d ", static_cast<int>(entry.count),
                                 entry.kind == cash::MONEY_KIND_COIN ? "coin" : "note", static_cast<int>(entry.value));
    }
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "PayBack report : \t\t\t\t\t\t\t   \n\t\t\t\t Cash to paybak     = %d \t\t\t\t\t\t\t   \n\t\t\t\t "
                     "Paid back\t  =  %d \t\t\t\t\t\t\t   \n\t\t\t\t  %s ",
                     static_cast<int>(report->toPayBack), static_cast<int>(report->paidBack), list.c_str());
    }
}
