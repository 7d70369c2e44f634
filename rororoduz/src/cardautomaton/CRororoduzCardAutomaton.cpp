#include "rororoduz/src/cardautomaton/CRororoduzCardAutomaton.h"

#include <cstring>
#include <map>
#include <memory>

#include "rororoduz/src/cardautomaton/IRororoduzCardAutomatonResp.h"

namespace {

// The deliver command's payload: the command code, then the delivery request.
struct DeliverPayload {
    std::uint32_t command = 0;
    std::uint32_t counts[2] = {};
};

}  // namespace

CRororoduzCardAutomaton::CRororoduzCardAutomaton(IHopperDeliveryOperations* periph, IRororoduzCardAutomatonResp* resp,
                                                 const RororoduzTimings& timings)
    : CThreadAutomaton(timings), m_pResp(resp), m_pPeriph(periph) {}

CRororoduzCardAutomaton::~CRororoduzCardAutomaton() { Stop(); }

void CRororoduzCardAutomaton::StartAutomaton() { Start(this); }

void CRororoduzCardAutomaton::StopAutomaton() { Stop(); }

void CRororoduzCardAutomaton::ReleaseEvent(CAutomatonEvent* event) {
    if (!event) return;
    CAutomatonEvent::FreePayload(event->payload);
    delete event;
}

bool CRororoduzCardAutomaton::SendDeliverItems(const std::uint32_t (*request)[2]) {
    if (!request) return false;
    void* const block = CAutomatonEvent::AllocatePayload(sizeof(DeliverPayload));
    DeliverPayload payload;
    payload.command = kDeliverCommand;
    payload.counts[0] = (*request)[0];
    payload.counts[1] = (*request)[1];
    std::memcpy(block, &payload, sizeof(payload));
    return PostEvent(std::make_unique<CAutomatonEvent>(AUTOMATON_EVENT_PERIPHERAL, sizeof(payload), block));
}

void CRororoduzCardAutomaton::TreatEvent(CAutomatonEvent* event) {
    if (!event || event->kind != AUTOMATON_EVENT_PERIPHERAL || !event->payload) return;
    DeliverPayload payload;
    std::memcpy(&payload, event->payload, sizeof(payload));
    if (payload.command != kDeliverCommand) return;

    m_Notification = AutomatonNotification{};
    m_Notification.pieces.emplace();
    bool result = false;
    if (m_pPeriph && m_pPeriph->IsHopperBoardConnected()) {
        result = m_pPeriph->DistribItemsFromFidHoppers(payload.counts, &m_Notification.value, &*m_Notification.pieces);
    }
    m_Notification.result = result ? 1 : 0;
    if (m_pResp) m_pResp->OnRororoduzCardAutomatonNotification(&m_Notification);
    m_Notification.pieces.reset();
}
