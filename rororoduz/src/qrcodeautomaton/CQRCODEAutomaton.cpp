/*
 * Answers the commands of a payment transaction without any device exchange. Start, end and encash
 * are posted as events and treated later in TreatEvent(), which sends the outcome of each to
 * m_pResp. A confirmed payment skips that queue: OnCoinInserted() notifies m_pResp directly on its
 * caller's thread, so the receiver must expect calls from more than one thread.
 */
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"

#include <string>

#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/DeviceAutomatonPayload.h"
#include "rororoduz/src/qrcodeautomaton/IQRCODEAutomatonResp.h"

namespace {
constexpr std::uint32_t kStartTransaction = 0;
constexpr std::uint32_t kEndTransaction = 1;
constexpr std::uint32_t kEncash = 2;
}  // namespace

CQRCODEAutomaton::CQRCODEAutomaton(CRororoduzPeriph* periph, IQRCODEAutomatonResp* resp,
                                   const RororoduzTimings& timings, std::string_view tracePrefix)
    : CThreadAutomaton(timings),
      m_pPeriph(periph),
      m_pResp(resp),
      m_pTraceLog(std::make_unique<CDebugTracelog>(tracePrefix, true)) {
    SetStopTrace(m_pTraceLog.get());
}

// Stop() is called here while m_pTraceLog and m_Notification still exist: members are destroyed
// before the CThreadAutomaton base, which was given a raw pointer to the log for its stop trace.
CQRCODEAutomaton::~CQRCODEAutomaton() { Stop(); }

void CQRCODEAutomaton::Trace(std::string_view text, int line) {
    if (m_pTraceLog) m_pTraceLog->Write(text, __FILE__, line);
}

void CQRCODEAutomaton::StartAutomaton() {
    Trace("start - Begin", __LINE__);
    Start(this);
    Trace("start - End", __LINE__);
}

void CQRCODEAutomaton::StopAutomaton() {
    Trace("stop - Begin", __LINE__);
    Stop();
    Trace("stop - End", __LINE__);
}

void CQRCODEAutomaton::ReleaseEvent(CAutomatonEvent* event) { deviceautomaton::Release(event); }

bool CQRCODEAutomaton::SendStartTransaction(std::uint32_t amount) {
    Trace("SendStartTransaction - Begin", __LINE__);
    const bool posted = PostEvent(deviceautomaton::MakeCommand(kStartTransaction, amount));
    Trace("SendStartTransaction - End", __LINE__);
    return posted;
}

bool CQRCODEAutomaton::SendCommand(std::uint32_t code) {
    Trace("Send command - Begin", __LINE__);
    return PostEvent(deviceautomaton::MakeCommand(code));
}

void CQRCODEAutomaton::OnCoinInserted(std::uint32_t amount) {
    Trace("Coin inserted " + std::to_string(amount), __LINE__);
    // A local notification, since this can run while TreatQRCODETransactionState() is filling
    // m_Notification on another thread.
    AutomatonNotification notification;
    notification.code = AutoN_MoneyInserted;
    notification.result = amount;
    if (m_pResp) m_pResp->OnQRCODEAutomatonNotification(&notification);
}

void CQRCODEAutomaton::TreatEvent(CAutomatonEvent* event) {
    if (event == nullptr) return;
    Trace("Treat event current state:  Transaction state", __LINE__);
    TreatQRCODETransactionState(*event);
}

void CQRCODEAutomaton::TreatQRCODETransactionState(const CAutomatonEvent& event) {
    DeviceAutomatonCommand command;
    deviceautomaton::ReadCommand(event, &command);
    const bool isCommand = event.kind == AUTOMATON_EVENT_PERIPHERAL;
    Trace("TreatQRCODETransactionState actorID = " + std::to_string(isCommand ? 1 : 0) +
              " command = " + std::to_string(command.code),
          __LINE__);
    // The codes are unsigned and run from 0 to 2, so one comparison rejects the rest: a code of 3
    // gets no notification.
    if (!isCommand || command.code > kEncash) return;
    m_Notification = AutomatonNotification{};
    // The reply repeats the command's code but not its amount: a start for 500 is answered with
    // code 0 and result 1.
    m_Notification.code = command.code;
    // QR money is never encashed: the encash is reported failed with amount 0.
    m_Notification.result = command.code == kStartTransaction || command.code == kEndTransaction ? 1 : 0;
    if (m_pResp) m_pResp->OnQRCODEAutomatonNotification(&m_Notification);
}
