/*
 * Carries out banknote commands that are posted as events and reports their outcome. The Send
 * methods pack a command and its parameters into an event; TreatEvent later passes it to
 * TreatBNATransactionState, which calls the peripheral and hands the result to the responder. A
 * recognised command is answered with one notification even if the device is absent or the
 * operation fails. Inserted notes take a shorter way: OnBanknoteInserted notifies the responder
 * directly.
 */
#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"

#include <cstdio>
#include <map>
#include <string>

#include "rororoduz/src/bnaautomaton/IBNAAutomatonResp.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/DeviceAutomatonPayload.h"

namespace {}  // namespace

CBNAAutomaton::CBNAAutomaton(IBanknoteOperations* periph, IBNAAutomatonResp* resp, const RororoduzTimings& timings,
                             std::string_view tracePrefix)
    : CThreadAutomaton(timings),
      m_pPeriph(periph),
      m_pResp(resp),
      m_pTraceLog(std::make_unique<CDebugTracelog>(tracePrefix, true)) {
    // The base class gets a plain pointer to the log, which stays owned by m_pTraceLog.
    SetStopTrace(m_pTraceLog.get());
}

// Stopping has to happen here, while the trace log and the overrides of this class still exist; in
// the base destructor they would already be gone.
CBNAAutomaton::~CBNAAutomaton() { Stop(); }

// The line comes from the caller, because __LINE__ written in here would name this function each
// time.
void CBNAAutomaton::Trace(std::string_view text, int line) {
    if (m_pTraceLog) m_pTraceLog->Write(text, __FILE__, line);
}

void CBNAAutomaton::StartAutomaton() { Start(this); }

void CBNAAutomaton::StopAutomaton() { Stop(); }

// The counterpart of MakeCommand, which creates the events posted by the Send methods.
void CBNAAutomaton::ReleaseEvent(CAutomatonEvent* event) { deviceautomaton::Release(event); }

// True means that the event was posted, not that the transaction started; that answer comes as
// AutoN_StartResult.
bool CBNAAutomaton::SendStartTransaction(std::uint32_t amount) {
    return PostEvent(deviceautomaton::MakeCommand(kStartTransaction, amount));
}

bool CBNAAutomaton::SendCommand(std::uint32_t code) { return PostEvent(deviceautomaton::MakeCommand(code)); }

// notes must point to two counts, or be null, in which case nothing is posted and false is
// returned. The two values are read during the call, so the array need not outlive it.
bool CBNAAutomaton::SendRefund(const std::uint32_t* notes) {
    Trace("SendRefund - START", __LINE__);
    const bool posted = notes != nullptr && PostEvent(deviceautomaton::MakeCommand(kRefund, notes[0], notes[1]));
    Trace("SendRefund - END", __LINE__);
    return posted;
}

bool CBNAAutomaton::SendPrepareRefund(const std::uint32_t* notes) {
    Trace("SendRefund - START", __LINE__);
    const bool posted = notes != nullptr && PostEvent(deviceautomaton::MakeCommand(kPrepareRefund, notes[0], notes[1]));
    Trace("SendPrepareRefund - END", __LINE__);
    return posted;
}

void CBNAAutomaton::OnBanknoteInserted(std::uint32_t amount) {
    // The three counters go up just while the automaton is not idle, and not at all without a
    // peripheral. The notification below is sent in either case.
    if (m_pPeriph != nullptr && !m_pPeriph->IsRororoduzAutomatonIdle()) {
        m_pPeriph->IncrementVariable("BANKNOTE_INSERTION", 1);
        m_pPeriph->IncrementVariable("AVL_BANKNOTE_INSERTION", 1);
        m_pPeriph->IncrementVariable("MNT_BANKNOTE_INSERTION", 1);
    }
    // A local object, so a note reported while a command is being treated does not overwrite
    // m_Notification. The amount travels in result, which holds 0 or 1 in the answers to commands.
    AutomatonNotification notification;
    notification.code = AutoN_MoneyInserted;
    notification.result = amount;
    if (m_pResp) m_pResp->OnBNAAutomatonNotification(&notification);
}

void CBNAAutomaton::TreatEvent(CAutomatonEvent* event) {
    if (event != nullptr) TreatBNATransactionState(*event);
}

// Also serves as the null test of m_pPeriph: the cases below call through the pointer right after
// this returned true.
bool CBNAAutomaton::IsRecyclerConnected() const { return m_pPeriph != nullptr && m_pPeriph->IsRecyclerConnected(); }

void CBNAAutomaton::TreatBNATransactionState(const CAutomatonEvent& event) {
    DeviceAutomatonCommand command;
    // Events of another kind, or without a readable command, are dropped with no notification.
    if (event.kind != AUTOMATON_EVENT_PERIPHERAL || !deviceautomaton::ReadCommand(event, &command)) return;
    const std::uint32_t notes[2] = {command.parameters[0], command.parameters[1]};
    // Cleared first, so that no value of the previous command reaches this answer.
    m_Notification = AutomatonNotification{};
    bool result = false;
    switch (command.code) {
        case kStartTransaction:
            m_Notification.code = AutoN_StartResult;
            // A full till leaves result false: the transaction is answered as failed and the
            // recycler is not opened.
            if (IsRecyclerConnected() && !m_pPeriph->IsBanknoteTillFull())
                result = m_pPeriph->RealModebanknoteOpen(false);
            break;
        case kEndTransaction:
            m_Notification.code = AutoN_EndResult;
            if (IsRecyclerConnected()) result = m_pPeriph->RealModebanknoteClose();
            break;
        case kEncash:
            m_Notification.code = AutoN_EncashResult;
            if (IsRecyclerConnected()) result = m_pPeriph->RealModebanknoteEncash(&m_Notification.value);
            break;
        case kPayback:
            m_Notification.code = AutoN_PaybackResult;
            // Created before the device is asked, so the answer has a pieces object even when the
            // recycler is not connected.
            m_Notification.pieces.emplace();
            if (IsRecyclerConnected()) result = m_pPeriph->RealModebanknotePayBack(&m_Notification.value, 0);
            break;
        case kRefund:
        case kPrepareRefund: {
            const bool prepare = command.code == kPrepareRefund;
            m_Notification.code = prepare ? AutoN_PrepareRefundResult : AutoN_RefundResult;
            Trace("TreatBNATransactionState - Refund", __LINE__);
            m_Notification.pieces.emplace();
            // Refunds depend on the dispenser being connected, not the recycler, so the null test
            // is written out here.
            if (m_pPeriph != nullptr && m_pPeriph->IsBNDispenserConnected()) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "TreatBNATransactionState - Refund - Notes from recycler 1 = %u, Notes from recycler 2 "
                              "= %u",
                              notes[0], notes[1]);
                Trace(text, __LINE__);
                Trace("TreatBNATransactionState - Send Refund to fidPeriph", __LINE__);
                // Taking the address of *pieces is valid because of the emplace above, which must
                // stay ahead of both calls.
                result = prepare
                             ? m_pPeriph->RealModebanknotePrepareRefund(notes, &m_Notification.value,
                                                                        &*m_Notification.pieces)
                             : m_pPeriph->RealModebanknoteRefund(notes, &m_Notification.value, &*m_Notification.pieces);
            }
            break;
        }
        default:
            // Returns instead of breaking, so an unknown code is not answered.
            return;
    }
    m_Notification.result = result ? 1 : 0;
    if (m_pResp) m_pResp->OnBNAAutomatonNotification(&m_Notification);
    // The responder was given a pointer to this member, so it must copy what it wants to keep: the
    // pieces go now, and the next command clears the rest.
    m_Notification.pieces.reset();
}
