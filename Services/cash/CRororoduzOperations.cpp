// The cash operations that forward one call to the library: a guard, a begin
// line, the call with its busy retry and the interpretation of the answer.
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/Pause.h"
#include "Services/cash/CRororoduz.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdBoxSecurity.h"
#include "Services/Inta/ICmdHopper.h"

namespace {

constexpr const char* kComponentName = "Rororoduz";
constexpr const char* kAcceptor = "m_pAcceptor";
constexpr const char* kBoxSecurity = "m_pBoxSecurity";
constexpr const char* kIndicator = "m_pIndicator";
constexpr const char* kHopper = "corresponding m_pHopper";

}  // namespace

// Reduces a library answer to done or failed. Every answer other than OK becomes DriverFailed, so
// the original number and its wording survive only in the trace. The operation text doubles as the
// success line and as the start of the error line.
ServiceResult CRororoduz::InterpretIntaResult(std::uint32_t driverResult, std::string_view operationText) {
    if (driverResult == INTA_RESULT_OK) {
        TraceDebug(operationText, 0);
        return ServiceResult::Done;
    }
    constexpr ServiceResult result = ServiceResult::DriverFailed;
    if (CTrace* trace = GetTrace()) {
        const std::string text = std::string(operationText) + IntaResultWords(driverResult);
        trace->Trace(CTrace::kError, Code(result), __FILE__, __LINE__, "InterpretIntaResult - [%d] : %s ",
                     static_cast<int>(driverResult), text.c_str());
    }
    return result;
}

// Builds the two error lines PassGuard() may need: one for a missing device, one for a component
// that is not started. A G1 refusal is traced with the fixed not-started code in both cases.
CRororoduz::Guard CRororoduz::G1(std::string_view operation, std::string_view member) {
    const std::string prefix = "In " + std::string(operation) + "(),";
    return {EGuard::G1, prefix + "Can't execute command," + std::string(member) + " is NULL ",
            prefix + "Component not yet started !"};
}

// Differs from G1 in the spacing of its texts and in the code traced when the component is not
// started: G2 reports the actual start state.
CRororoduz::Guard CRororoduz::G2(std::string_view operation, std::string_view member) {
    const std::string prefix = "In " + std::string(operation) + "(), ";
    return {EGuard::G2, prefix + "Can't execute command, " + std::string(member) + " is NULL ",
            prefix + "Component not yet started !"};
}

// The second line is empty because PassGuard() does not test the start state for this kind.
// Operations with this guard can therefore run while the start state is not 0.
CRororoduz::Guard CRororoduz::G3() const {
    return {EGuard::G3, std::string(kComponentName) + " - Failed to execute command", {}};
}

// Decides whether a command may be sent. The device is tested first, then the start state, where 0
// means started. G4 tests the device alone and writes no trace on refusal; G3 traces a missing
// device but skips the start state.
bool CRororoduz::PassGuard(const void* device, const Guard& guard) {
    if (guard.kind == EGuard::G4) return device != nullptr;
    if (device == nullptr) {
        TraceError(guard.interfaceLine, CServiceBase::kNotStarted);
        return false;
    }
    if (guard.kind != EGuard::G3 && m_startState.load() != 0) {
        TraceError(guard.startLine, guard.kind == EGuard::G2 ? m_startState.load() : CServiceBase::kNotStarted);
        return false;
    }
    return true;
}

// Repeats the call while the library answers busy, and returns the last answer. Any other answer,
// errors included, ends the loop at once. The pauses run on the caller's thread, so a command
// under R1 or R2 can block it for thirty pauses.
std::uint32_t CRororoduz::CallWithRetry(ERetry retry, const std::function<std::uint32_t()>& call, const char* sleepLine,
                                        int& calls) {
    // R1 makes at most 31 calls with 30 pauses between them. R2 makes at most 30 calls, also with
    // 30 pauses, as one follows the last call. The remaining case makes a single call and does not
    // pause.
    const int limit = retry == ERetry::R1   ? 31
                      : retry == ERetry::R2 ? 30
                      : retry == ERetry::R3 ? GetBusyRetryLimit()
                                            : 1;
    // R1 does not pause after its last call; R2 and R3 do.
    const bool pauseAfterLast = retry == ERetry::R2 || retry == ERetry::R3;
    std::uint32_t answer = INTA_RESULT_OK;
    // The count starts at 1 and is the caller's variable, so on return it holds the number of
    // calls made. The call comes before the limit test, so even a limit of 0 from
    // GetBusyRetryLimit() gives one call.
    for (calls = 1;; ++calls) {
        answer = call();
        if (answer != INTA_RESULT_BUSY) break;
        const bool last = calls >= limit;
        if (last && !pauseAfterLast) break;
        if (sleepLine != nullptr) TraceDebug(sleepLine, 0);
        platform::Pause(m_timing.retryPause, "CRororoduz busy retry");
        // Reached after the pause: R2 and R3 wait once more and then give up with the busy answer,
        // which InterpretIntaResult() reports as a failure.
        if (last) break;
    }
    return answer;
}

// Common path of the operations below: guard, optional begin line, call with retry,
// interpretation. The device pointer serves the null test only; the callable carries its own. It
// runs synchronously, so the callable and the texts in the step may refer to the caller's locals.
int CRororoduz::Forward(const void* device, const Guard& guard, const Step& step, ERetry retry, std::string_view text,
                        const std::function<std::uint32_t()>& call) {
    int result = CServiceBase::kNotStarted;
    // A refusal returns the not-started code without running the callable, which is why the
    // callables use their pointers without testing them.
    if (!PassGuard(device, guard)) return result;
    if (step.begin != nullptr) TraceDebug(step.begin, step.beginValue);
    int calls = 0;
    const std::uint32_t answer = CallWithRetry(retry, call, step.sleep, calls);
    result = Code(InterpretIntaResult(answer, text));
    return result;
}

// Looks up the interface of a box. A null result is not handled here; the G1 guard of the box
// operations turns it into a traced refusal.
ICmdHopper* CRororoduz::Hopper(int boxId) const {
    // Box ids outside 0 to 14 find no box.
    if (boxId < 0 || boxId >= kBoxes) return nullptr;
    return m_pHopper[boxId].load();
}

// Payment, change and transaction.

int CRororoduz::QrCodePaymentDone(std::uint32_t value) {
    // Bypasses the guard, so the start state does not matter. The return value is 0 with or
    // without an acceptor.
    if (ICmdAcceptor* acceptor = m_pAcceptor.load()) acceptor->QrCodePaymentDone(value);
    return 0;
}

int CRororoduz::Encash() {
    // The atomic member is read once into a local. Guard and call then work with the same pointer
    // even if the member changes in between; the other operations follow the same pattern.
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("Encash", kAcceptor), {"Encash() - begin"}, ERetry::R1, "Encash Command",
                   [a] { return a->Encash(); });
}

int CRororoduz::Payback() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("Payback", kAcceptor), {"Payback() - begin"}, ERetry::R1, "Payback Command",
                   [a] { return a->PayBack(); });
}

// Sends the settlement and waits for the answer, which arrives separately through an event. A
// refused or failed command and a time-out all return a default-constructed settlement. The event
// and the two result members are shared by all calls, so one settlement can be under way at a
// time.
StartEscrowSettlement CRororoduz::SettleStartEscrow(bool payBack) {
    ICmdAcceptor* a = m_pAcceptor;
    // Cleared before the command is sent. A signal left from an earlier settlement would otherwise
    // end the wait at once, and clearing it after the call could lose a quick answer.
    m_hStartEscrowEvent.Reset();
    const int result = Forward(a, G1("SettleStartEscrow", kAcceptor), {"SettleStartEscrow() - begin"}, ERetry::R1,
                               "SettleStartEscrow Command", [a, payBack] { return a->SettleStartEscrow(payBack); });
    if (result != 0) return {};
    // This wait comes on top of the busy pauses of the call, so the caller can be held for the sum
    // of both.
    if (m_hStartEscrowEvent.Wait(m_timing.answerWait) != platform::WaitStatus::Signalled) {
        TraceError("SettleStartEscrow - no answer from the library", 0);
        return {};
    }
    // The members are read only after the signal. The final true sets this result apart from the
    // empty ones returned above.
    return {m_startEscrowReturned.load(), m_startEscrowEncashed.load(), true};
}

int CRororoduz::Refund(std::uint32_t amount) {
    ICmdAcceptor* a = m_pAcceptor;
    // The text must stay in a named local because the step keeps only a pointer to its characters.
    // The cast fits the %d format and affects the trace alone; the library receives the unsigned
    // amount.
    const std::string begin = platform::Format("Refund() - begin Amount=%d ", static_cast<int>(amount));
    return Forward(a, {EGuard::G1, "Refund - m_pAcceptor[NULL]", "Refund - component unavailable!"}, {begin.c_str()},
                   ERetry::R1, "Refund Command", [a, amount] { return a->Refund(amount); });
}

int CRororoduz::PrepareRefund(std::uint32_t amount) {
    ICmdAcceptor* a = m_pAcceptor;
    // The third text of the step is traced before each busy pause, so the trace shows how often
    // the library was busy. Steps without it pause silently.
    return Forward(a, G1("PrepareRefund", kAcceptor), {"PrepareRefund() - begin", 0, "PrepareRefund - begin sleep"},
                   ERetry::R1, "PrepareRefund Command", [a, amount] { return a->PrepareRefund(amount); });
}

int CRororoduz::ReleaseRefundMoney() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("ReleaseRefundMoney", kAcceptor),
                   {"ReleaseRefundMoney() - begin", 0, "ReleaseRefundMoney - begin sleep"}, ERetry::R1,
                   "ReleaseRefundMoney Command", [a] { return a->ReleaseRefundMoney(); });
}

int CRororoduz::CHSTxnFinish() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("CHSTxnFinish", kAcceptor), {"CHSTxnFinish() - begin", 0, "CHSTxnFinish - begin sleep"},
                   ERetry::R1, "CHSTxnFinish Command", [a] { return a->CHSTxnFinish(); });
}

// Follows the same steps as Forward(), written out because a further line is traced between the
// call and its interpretation. That line appears even when the answer is an error.
int CRororoduz::GetPaymentMeans(std::uint32_t value) {
    ICmdAcceptor* a = m_pAcceptor;
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(a, G1("GetPaymentMeans", kAcceptor))) return result;
    TraceDebug("GetPaymentMeans() - begin", 0);
    int calls = 0;
    const std::uint32_t answer = CallWithRetry(
        ERetry::R1, [a, value] { return a->GetPaymentMeans(value); }, nullptr, calls);
    TraceDebug("In GetPaymentMeans(),command GetPaymentMeans send", 0);
    result = Code(InterpretIntaResult(answer, "GetPaymentMeans Command"));
    return result;
}

// The library call yields no answer to interpret, so 0 means that the guard passed and the command
// was handed over.
int CRororoduz::ClearAlarmRefundFailed() {
    ICmdAcceptor* a = m_pAcceptor;
    if (!PassGuard(a, G1("ClearAlarmRefundFailed", kAcceptor))) return CServiceBase::kNotStarted;
    TraceDebug("ClearAlarmRefundFailed() - begin", 0);
    a->ClearAlarmRefundFailed();
    return 0;
}

int CRororoduz::SetBillsAcceptationList(const std::vector<std::uint32_t>& /*list*/) { return 0; }

int CRororoduz::ResetAR(bool flag) {
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(m_pAcceptor.load(), G1("ResetAR", kAcceptor))) return result;
    TraceDebug("ResetAR() - begin", flag ? 1 : 0);
    platform::Pause(m_timing.retryPause, "CRororoduz ResetAR");
    result = Code(InterpretIntaResult(INTA_RESULT_OK, "ResetAR Command"));
    return result;
}

int CRororoduz::UnLockCHSDoor() {
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(m_pAcceptor.load(), G1("UnLockCHSDoor", kAcceptor))) return result;
    TraceDebug("UnLockCHSDoor() - begin", 0);
    result = Code(InterpretIntaResult(INTA_RESULT_OK, "UnLockCHSDoor Command"));
    return result;
}

int CRororoduz::ReinitCHS() {
    int result = CServiceBase::kNotStarted;
    if (!PassGuard(m_pAcceptor.load(), G1("ReinitCHS", kAcceptor))) return result;
    TraceDebug("ReinitCHS() - begin", 0);
    result = Code(InterpretIntaResult(INTA_RESULT_OK, "ReinitCHS Command"));
    return result;
}

// Extraction, supervision, tests and coin-module maintenance.

int CRororoduz::AcceptExtraction() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("AcceptExtraction", kAcceptor), {"AcceptExtraction() - begin"}, ERetry::R1,
                   "AcceptExtraction Command", [a] { return a->AcceptExtraction(); });
}

int CRororoduz::DenyExtraction() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("DenyExtraction", kAcceptor), {"DenyExtraction() - begin"}, ERetry::R1,
                   "DenyExtraction Command", [a] { return a->DenyExtraction(); });
}

int CRororoduz::SuperviseHoppers(bool on) {
    ICmdAcceptor* a = m_pAcceptor;
    // The flag is traced as 1 or 0, while the library gets the boolean itself.
    const std::string begin = platform::Format("SuperviseHoppers() - DoIt (true/false) =%d ", on ? 1 : 0);
    return Forward(a, G1("SuperviseHoppers", kAcceptor), {begin.c_str()}, ERetry::R1, "SuperviseHoppers Command",
                   [a, on] { return a->SuperviseHoppers(on); });
}

int CRororoduz::SetMaintenanceMode(bool on) {
    ICmdAcceptor* a = m_pAcceptor;
    const std::string begin = platform::Format("SetMaintenanceMode() - DoIt (true/false) =%d ", on ? 1 : 0);
    return Forward(a, G1("SetMaintenanceMode", kAcceptor), {begin.c_str()}, ERetry::R1, "SetMaintenanceMode Command",
                   [a, on] { return a->SetMaintenanceMode(on); });
}

int CRororoduz::CountCoinDrums() {
    ICmdAcceptor* a = m_pAcceptor;
    // G4 makes this the quiet variant: without an acceptor the not-started code is returned and no
    // line is traced, and the start state is not consulted.
    return Forward(a, G4(), {"CountCoinDrums()"}, ERetry::R1, "CountCoinDrums Command",
                   [a] { return a->CountCoinDrums(); });
}

int CRororoduz::StartDrumsFilling() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("StartDrumsFilling", kAcceptor), {"StartDrumsFilling() - begin"}, ERetry::R1,
                   "StartDrumsFilling Command", [a] { return a->DrumsFilling(); });
}

int CRororoduz::StopDrumsFilling() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("StopDrumsFilling", kAcceptor), {"StopDrumsFilling() - begin"}, ERetry::R1,
                   "StopDrumsFilling Command", [a] { return a->StopDrumsFilling(); });
}

int CRororoduz::GetPeripheralModuleStatus(std::uint32_t module) {
    ICmdAcceptor* a = m_pAcceptor;
    const int result =
        Forward(a,
                {EGuard::G1, "GetPeripheralModuleStatus - Acceptor module failed => Cannot execute command ",
                 "GetPeripheralModuleStatus - Acceptor module is not ready yet => Cannot execute command"},
                {"GetPeripheralModuleStatus - START"}, ERetry::R1, "ModuleStatus Command",
                [a, module] { return a->GetPeripheralModuleStatus(module); });
    // Repeats the two conditions of the G1 guard, so the END line is paired with a START line and
    // does not follow a refusal. It carries the final result as its value.
    if (a != nullptr && m_startState.load() == 0) TraceDebug("GetPeripheralModuleStatus - END", result);
    return result;
}

int CRororoduz::TestCoinAcceptor() {
    ICmdAcceptor* a = m_pAcceptor;
    // With G3 this test can run before the component is started; only a missing acceptor refuses
    // it. The same holds for the two operations that follow.
    return Forward(a, G3(), {"TestCoinAcceptor - START"}, ERetry::R1, "End of TestCoinAcceptor()",
                   [a] { return a->TestCoinAcceptor(); });
}

int CRororoduz::OpenCoinAcceptor() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G3(), {"OpenCoinAcceptor - START"}, ERetry::R1, "End of OpenCoinAcceptor()",
                   [a] { return a->OpenCoinAcceptor(); });
}

int CRororoduz::TestBNAcceptor() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G3(), {"TestBNAcceptor - START"}, ERetry::R1, "End of TestBNAcceptor()",
                   [a] { return a->TestBNAcceptor(); });
}

int CRororoduz::MaintenanceCloseEscrow(bool reopen) {
    // Traced ahead of the guard, so a request that is then refused still shows up with its
    // argument.
    TraceInfo(platform::Format("MaintenanceCloseEscrow is call with : %d", reopen ? 1 : 0), 0);
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("MaintenanceCloseEscrow", kAcceptor),
                   {"MaintenanceCloseEscrow() - begin", 0, "MaintenanceCloseEscrow(true) - begin sleep"}, ERetry::R1,
                   "MaintenanceCloseEscrow Command", [a, reopen] { return a->MaintenanceCloseEscrow(reopen); });
}

int CRororoduz::MaintenanceCloseAcceptor() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("MaintenanceCloseAcceptor", kAcceptor),
                   {"MaintenanceCloseAcceptor() - begin", 0, "MaintenanceCloseAcceptor(bReopenAcceptor) - begin sleep"},
                   ERetry::R1, "MaintenanceCloseAcceptor Command", [a] { return a->MaintenanceCloseAcceptor(); });
}

int CRororoduz::MoneyatOutlet(bool reopenAcceptor) {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("MoneyatOutlet", kAcceptor),
                   {"MoneyatOutlet() - begin", 0, "MoneyatOutlet(bReopenAcceptor) - begin sleep"}, ERetry::R1,
                   "MoneyatOutlet Command", [a, reopenAcceptor] { return a->MoneyatOutlet(reopenAcceptor); });
}

int CRororoduz::ResetRecycler(bool first, bool second) {
    ICmdAcceptor* a = m_pAcceptor;
    // The empty step means no begin line and no line per pause. A successful call therefore leaves
    // one debug line, written by InterpretIntaResult().
    return Forward(a, G2("ResetRecycler", kAcceptor), {}, ERetry::R2, "ResetRecycler",
                   [a, first, second] { return a->ResetRecycler(first, second); });
}

// Needs two devices: the guard tests the indicator, but the command goes to the acceptor. A
// missing acceptor is refused first and without a trace. The id pointer is handed to the library
// on every retry, so it must stay valid until the method returns.
int CRororoduz::GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) {
    ICmdAcceptor* a = m_pAcceptor;
    if (a == nullptr) return CServiceBase::kNotStarted;
    return Forward(m_pIndicator.load(), G2("GetRororoduzHopperID", kIndicator), {}, ERetry::R2, "GetRororoduzHopperID",
                   [a, index, id] { return a->GetRororoduzHopperID(index, id); });
}

// Has the same double condition as GetRororoduzHopperID(): an acceptor to run the command and an
// indicator to pass the guard.
int CRororoduz::TestDioFunction(std::uint32_t output, bool on) {
    ICmdAcceptor* a = m_pAcceptor;
    if (a == nullptr) return CServiceBase::kNotStarted;
    return Forward(m_pIndicator.load(), G2("TestDioFunction", kIndicator), {}, ERetry::R2, "TestDioFunction",
                   [a, output, on] { return a->TestDioFunction(output, on); });
}

// False has two meanings, no passenger or no acceptor. The trace tells them apart, since a missing
// acceptor writes no line.
bool CRororoduz::GetPassengerDetection() {
    ICmdAcceptor* a = m_pAcceptor;
    if (a == nullptr) return false;
    const bool present = a->GetPassengerDetection();
    TraceDebug(
        present ? "In GetPassengerDetection(), Passenger Present" : "In GetPassengerDetection(), No passenger detected",
        present ? 1 : 0);
    return present;
}

// Passes on a pointer to rows of eight bytes without their number, so the caller must supply as
// many rows as the library fills. Without an acceptor the buffer is not touched, so its former
// content remains.
void CRororoduz::GetDioSensorStates(std::uint8_t (*buffer)[8]) {
    if (ICmdAcceptor* a = m_pAcceptor.load()) a->GetDioInputs(buffer);
}

void CRororoduz::SetDioSensorTestMode(bool on) {
    if (ICmdAcceptor* a = m_pAcceptor.load()) a->SetDioOutputFlag(on);
}

// Nothing is returned or traced, so a caller cannot tell when the change was dropped for lack of
// an acceptor.
void CRororoduz::UpdateSynthAlarm(const std::string& alarmName, bool on) {
    if (ICmdAcceptor* a = m_pAcceptor.load()) a->UpdateFakeAlarm(alarmName, on);
}

// The G2 guard applies here too, so the start state must already be 0 when this is called.
int CRororoduz::IntaInitialization() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G2("IntaInitialization", kAcceptor), {}, ERetry::R2, "IntaInitialization",
                   [a] { return a->Initialization(); });
}

// Generic entry to the library's test functions. AutoResetOnErrorCode() uses it with code 7 or 8
// and two zeros to reset the coin module, and relies on G3, which does not ask for a started
// component.
int CRororoduz::TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G3(), {"TestFunction - START"}, ERetry::R1, "End of TestFunction()",
                   [a, code, second, third] { return a->TestFunction(code, second, third); });
}

int CRororoduz::CHS_SingleFunc_ReInit() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G3(), {"CHS_SingleFunc_ReInit - START"}, ERetry::R1, "End of CHS_SingleFunc_ReInit()",
                   [a] { return a->SingleFuncReInit(); });
}

int CRororoduz::CHS_SingleFunc_CloseEscrow() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("CHS_SingleFunc_CloseEscrow", kAcceptor),
                   {"CHS_SingleFunc_CloseEscrow() - begin", 0, "CHS_SingleFunc_CloseEscrow(true) - begin sleep"},
                   ERetry::R1, "CHS_SingleFunc_CloseEscrow Command", [a] { return a->SingleFuncCloseEscrow(); });
}

int CRororoduz::CHS_SingleFunc_PayBack() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("CHS_SingleFunc_PayBack", kAcceptor),
                   {"CHS_SingleFunc_PayBack() - begin", 0, "CHS_SingleFunc_PayBack(true) - begin sleep"}, ERetry::R1,
                   "CHS_SingleFunc_PayBack Command", [a] { return a->SingleFuncPayBack(); });
}

int CRororoduz::CHS_SingleFunc_EnCash(std::uint32_t /*value*/) {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G1("CHS_SingleFunc_EnCash", kAcceptor),
                   {"CHS_SingleFunc_EnCash() - begin", 0, "CHS_SingleFunc_EnCash(true) - begin sleep"}, ERetry::R1,
                   "CHS_SingleFunc_EnCash Command", [a] { return a->SingleFuncEnCash(0); });
}

int CRororoduz::CHS_SingleFuncGetVersionNumber() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(
        a, G1("CHS_SingleFuncGetVersionNumber", kAcceptor),
        {"CHS_SingleFuncGetVersionNumber() - begin", 0, "CHS_SingleFuncGetVersionNumber(true) - begin sleep"},
        ERetry::R1, "CHS_SingleFuncGetVersionNumber Command", [a] { return a->SingleFuncGetVersionNumber(); });
}

int CRororoduz::SendFirmwareDownload(const void* request) {
    ICmdAcceptor* a = m_pAcceptor;
    // R4 sends the request once. A busy answer is not retried but reported as a failure, so
    // repeating the download is up to the caller. The request pointer is passed on unread.
    return Forward(a, G1("SendFirmwareDownload", kAcceptor), {"SendFirmwareDownload() - begin"}, ERetry::R4,
                   "SendFirmwareDownload Command", [a, request] { return a->SendFirmwareDownload(request); });
}

// Reports only whether the request was accepted. GetVersionAll() does not issue this request
// itself; it collects the version data through separate library calls.
int CRororoduz::SendGetVersionAll() {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G2("SendGetVersionAll", kAcceptor), {}, ERetry::R2, "SendGetVersionAll",
                   [a] { return a->SendGetVersionAll(); });
}

// Makes the two tests of a G1 guard by hand, with 0 as the traced value instead of the not-started
// code. There is no result, so the trace is the one sign of a refusal.
void CRororoduz::Rororoduz_SetDisablePolling(bool disabled) {
    ICmdAcceptor* a = m_pAcceptor;
    if (a == nullptr) {
        TraceError("In Rororoduz_SetDisablePolling(),Can't execute command,m_pAcceptor is NULL ", 0);
        return;
    }
    if (m_startState.load() != 0) {
        TraceError("In Rororoduz_SetDisablePolling(),Component not yet started !", 0);
        return;
    }
    TraceDebug("Rororoduz_SetDisablePolling() - begin", 0);
    a->SetDisablePolling(disabled);
}

// Banknote recycler, bill dispenser and input/output board maintenance: G2, R2, the name as text.

#define KIV_MAINTENANCE(operation, call)                                                                     \
    int CRororoduz::operation() {                                                                            \
        ICmdAcceptor* a = m_pAcceptor;                                                                       \
        return Forward(a, G2(#operation, kAcceptor), {}, ERetry::R2, #operation, [a] { return a->call(); }); \
    }
// The first argument becomes the method and, as text, the name in its guard and trace lines; the
// second is the library call. Renaming a method here therefore changes the trace as well. The two
// names may differ, as with Retrack and Retract.
KIV_MAINTENANCE(KIV_BNA_Maint_Reset, BNA_Maint_Reset)
KIV_MAINTENANCE(KIV_BNA_Maint_CashInStart, BNA_Maint_CashInStart)
KIV_MAINTENANCE(KIV_BNA_Maint_CashInEnd, BNA_Maint_CashInEnd)
KIV_MAINTENANCE(KIV_BNA_Maint_CashIn, BNA_Maint_CashIn)
KIV_MAINTENANCE(KIV_BNA_Maint_Cancel, BNA_Maint_Cancel)
KIV_MAINTENANCE(KIV_BNA_Maint_Retrack, BNA_Maint_Retract)
KIV_MAINTENANCE(KIV_BNA_Maint_CashInRollback, BNA_Maint_CashInRollback)
KIV_MAINTENANCE(KIV_BNA_Initializing, BNA_Initializing)
KIV_MAINTENANCE(KIV_BNA_GetVersion, BNA_GetVersion)
KIV_MAINTENANCE(KIV_BillDisp_Maint_Reset, BillDisp_Maint_Reset)
KIV_MAINTENANCE(KIV_BillDisp_GetVersion, BillDisp_GetVersion)
KIV_MAINTENANCE(KIV_DIO_GetVersion, DIO_GetVersion)
#undef KIV_MAINTENANCE

int CRororoduz::KIV_BillDisp_Maint_Dispense(std::uint32_t value) {
    // Written out because the methods generated by the macro take no parameter; guard, retry and
    // texts follow the same scheme.
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G2("KIV_BillDisp_Maint_Dispense", kAcceptor), {}, ERetry::R2, "KIV_BillDisp_Maint_Dispense",
                   [a, value] { return a->BillDisp_Maint_Dispense(value); });
}

// The path is captured by reference and its characters are passed as a pointer. This holds because
// Forward() returns only after the last retry.
int CRororoduz::KIV_BNA_UpdateFirmware(const std::string& firmwarePath) {
    ICmdAcceptor* a = m_pAcceptor;
    return Forward(a, G2("KIV_BNA_UpdateFirmware", kAcceptor), {}, ERetry::R2, "KIV_BNA_UpdateFirmware",
                   [a, &firmwarePath] { return a->UpdateBNRFrmw(firmwarePath.c_str()); });
}

// Cash boxes.

int CRororoduz::DistributeItem(int boxId, std::uint32_t count) {
    // An id outside the range yields null here and ends in the same refusal as a box without an
    // interface. The begin text with the id is then not traced, and the refusal line does not name
    // the box.
    ICmdHopper* h = Hopper(boxId);
    const std::string begin =
        platform::Format("DistributeItem() - hopperId =%d uiItemCount=%d", boxId, static_cast<int>(count));
    return Forward(h, G1("DistributeItem", kHopper), {begin.c_str()}, ERetry::R1, "DistributeItem Command",
                   [h, count] { return h->DistributeItem(count); });
}

int CRororoduz::Hopper_AcceptExtraction(int boxId) {
    ICmdHopper* h = Hopper(boxId);
    const std::string begin = platform::Format("Hopper_AcceptExtraction - hopperId = %d", boxId);
    // Supplies its own refusal lines, which put the operation name first; the G1 kind still gives
    // the usual tests and codes.
    return Forward(h,
                   {EGuard::G1, "Hopper_AcceptExtraction - Can't execute command,corresponding m_pHopper is NULL ",
                    "Hopper_AcceptExtraction - Component not yet started !"},
                   {begin.c_str()}, ERetry::R1, "Hopper_AcceptionExtraction command",
                   [h] { return h->AcceptExtraction(); });
}

int CRororoduz::Hopper_DenyExtraction(int boxId) {
    ICmdHopper* h = Hopper(boxId);
    const std::string begin = platform::Format("Hopper_DenyExtraction() - hopperId =%d", boxId);
    return Forward(h, G1("Hopper_DenyExtraction", kHopper), {begin.c_str()}, ERetry::R1,
                   "Hopper_DenyExtraction Command", [h] { return h->DenyExtraction(); });
}

int CRororoduz::PutIntoService(int boxId, std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count) {
    ICmdHopper* h = Hopper(boxId);
    const std::string begin =
        platform::Format("PutIntoService() - hopperId =%d lHopperSN =%d uiContentType =%d uiContentNbItem =%d", boxId,
                         serialNumber, static_cast<int>(contentType), static_cast<int>(count));
    Guard guard = G1("PutIntoService", kHopper);
    // Replaces only the line for a missing box. The line for a component that is not started stays
    // as G1 built it.
    guard.interfaceLine = "In PutIntoService(),Cannot execute command,corresponding m_pHopper is NULL ";
    return Forward(
        h, guard, {begin.c_str()}, ERetry::R1, "PutIntoService Command",
        [h, serialNumber, contentType, count] { return h->PutIntoService(serialNumber, contentType, count, 0); });
}

int CRororoduz::MoveIntoBox(int boxId, std::uint32_t vault, std::uint32_t coins) {
    ICmdHopper* h = Hopper(boxId);
    const std::string begin = platform::Format("MoveIntoBox() - hopperId=%d uiVault=%d uiNumberCoin=%d", boxId,
                                               static_cast<int>(vault), static_cast<int>(coins));
    return Forward(h, G1("MoveIntoBox", kHopper), {begin.c_str()}, ERetry::R1, "MoveIntoBox Command",
                   [h, vault, coins] { return h->MoveIntoBox(vault, coins); });
}

int CRororoduz::IsAllowtoDump(std::uint32_t vault) {
    // The coin till answers for every vault.
    ICmdHopper* h = Hopper(1);
    const std::string begin = platform::Format("IsAllowtoDump() - uiVault=%d", static_cast<int>(vault));
    // R4 asks once, so a busy library does not hold the caller. The answer is folded into the
    // result: OK gives done, and everything else, busy included, gives a driver failure.
    return Forward(h, G1("IsAllowtoDump", kHopper), {begin.c_str()}, ERetry::R4, "IsDumpAvailable Command",
                   [h, vault] { return h->IsAllowtoDump(vault); });
}

// Doors and input/output board.

int CRororoduz::BoxSecuAcceptOpening(std::uint32_t door) {
    // The door commands have a device of their own, so they can be refused while the acceptor
    // works, and the reverse. The start state they test is the same one.
    ICmdBoxSecurity* b = m_pBoxSecurity;
    return Forward(b, G2("BoxSecuAcceptOpening", kBoxSecurity), {}, ERetry::R2, "BoxSecu - AcceptOpening",
                   [b, door] { return b->AcceptOpenning(door); });
}

int CRororoduz::BoxSecuDenyOpening(std::uint32_t door) {
    ICmdBoxSecurity* b = m_pBoxSecurity;
    return Forward(b, {EGuard::G2, "BoxSecuDenyOpening - failed", "BoxSecuDenyOpening - component not yet started"}, {},
                   ERetry::R2, "BoxSecu - DenyOpening", [b, door] { return b->DenyOpenning(door); });
}

// Returns the outcome of the command and no door state, as the library call takes no output
// argument.
int CRororoduz::BoxSecuGetDoorsStatus() {
    ICmdBoxSecurity* b = m_pBoxSecurity;
    return Forward(b, G2("BoxSecuGetDoorsStatus", kBoxSecurity), {}, ERetry::R2, "BoxSecu - GetDoorsStatus",
                   [b] { return b->GetDoorsStatus(); });
}

int CRororoduz::BoxSecuSetMaintenanceMode(bool on) {
    ICmdBoxSecurity* b = m_pBoxSecurity;
    return Forward(b, G2("BoxSecuSetMaintenanceMode", kBoxSecurity), {}, ERetry::R2, "BoxSecu - SetMaintenanceMode",
                   [b, on] { return b->SetMaintenanceMode(on); });
}

int CRororoduz::BoxSecuSwitchScreen(std::uint32_t value) {
    ICmdBoxSecurity* b = m_pBoxSecurity;
    return Forward(b, G2("BoxSecuSwitchScreen", kBoxSecurity), {}, ERetry::R2, "BoxSecu - SwitchScreen",
                   [b, value] { return b->SwitchScreen(value); });
}

// Unlike the other door commands this one uses G1 and R1, so it traces a begin line and each busy
// pause, and does not pause after its last call.
int CRororoduz::StartCountIntrusion() {
    ICmdBoxSecurity* b = m_pBoxSecurity;
    return Forward(b, G1("StartCountIntrusion", kBoxSecurity),
                   {"StartCountIntrusion() - begin", 0, "StartCountIntrusion(true) - begin sleep"}, ERetry::R1,
                   "StartCountIntrusion Command", [b] { return b->StartCountIntrusion(); });
}

// Goes to the indicator itself, whereas TestDioFunction() uses the indicator just for its guard
// and sends through the acceptor. The flag is turned into 1 or 0 for the library.
int CRororoduz::StartDIOSignal(std::uint32_t output, bool on) {
    ICmdIndicator* i = m_pIndicator;
    return Forward(i, G2("StartDIOSignal", kIndicator), {}, ERetry::R2, "StartDIOSignal",
                   [i, output, on] { return i->StartDIOSignal(output, on ? 1 : 0); });
}
