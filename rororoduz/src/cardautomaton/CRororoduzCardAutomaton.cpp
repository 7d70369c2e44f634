/*
 * Runs hopper deliveries on the automaton's thread: SendDeliverItems queues the two counts as an
 * event, TreatEvent checks it, has the peripheral pay out and hands the outcome to the sink in one
 * reused record. The caller learns from the return value only whether the request was posted.
 */
#include "rororoduz/src/cardautomaton/CRororoduzCardAutomaton.h"

#include <cstring>
#include <map>
#include <memory>

#include "rororoduz/src/cardautomaton/IRororoduzCardAutomatonResp.h"

CRororoduzCardAutomaton::CRororoduzCardAutomaton(IHopperDeliveryOperations* periph, IRororoduzCardAutomatonResp* resp,
                                                 const RororoduzTimings& timings)
    : CThreadAutomaton(timings), m_pResp(resp), m_pPeriph(periph) {}

// Stopping here keeps TreatEvent from running on a half-destroyed object: m_Notification would
// already be gone when the base destructor runs.
CRororoduzCardAutomaton::~CRororoduzCardAutomaton() { Stop(); }

void CRororoduzCardAutomaton::StartAutomaton() { Start(this); }

void CRororoduzCardAutomaton::StopAutomaton() { Stop(); }

void CRororoduzCardAutomaton::ReleaseEvent(CAutomatonEvent* event) { delete event; }

bool CRororoduzCardAutomaton::SendDeliverItems(const std::uint32_t (*request)[2]) {
    if (!request) return false;
    return PostEvent(std::make_unique<CAutomatonEvent>(AUTOMATON_EVENT_PERIPHERAL,
                                                       CardDelivery{kDeliverCommand, {(*request)[0], (*request)[1]}}));
}

void CRororoduzCardAutomaton::TreatEvent(CAutomatonEvent* event) {
    const CardDelivery* const delivery = event ? event->Get<CardDelivery>() : nullptr;
    if (!delivery || event->kind != AUTOMATON_EVENT_PERIPHERAL || delivery->command != kDeliverCommand) return;
    const CardDelivery payload = *delivery;

    m_Notification = AutomatonNotification{};
    m_Notification.pieces.emplace();
    bool result = false;
    // Without a board the sink is still told, with result 0.
    if (m_pPeriph && m_pPeriph->IsHopperBoardConnected()) {
        result = m_pPeriph->DistribItemsFromFidHoppers(payload.counts, &m_Notification.value, &*m_Notification.pieces);
    }
    m_Notification.result = result ? 1 : 0;
    if (m_pResp) m_pResp->OnRororoduzCardAutomatonNotification(&m_Notification);
    // The sink must copy the pieces during the callback.
    m_Notification.pieces.reset();
}
