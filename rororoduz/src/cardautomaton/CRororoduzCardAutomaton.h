#pragma once
// Delivers items from the dispensing hoppers on its own thread and reports the
// outcome (notification 0) to its sink. Nothing in the system posts it work:
// cards are delivered through the peripheral's own operation.
#include <cstdint>

#include "rororoduz/src/AutomatonNotification.h"
#include "rororoduz/src/cardautomaton/IHopperDeliveryOperations.h"
#include "rororoduz/src/CThreadAutomaton.h"
#include "rororoduz/src/IAutomaton.h"

class IRororoduzCardAutomatonResp;

class CRororoduzCardAutomaton final : public CThreadAutomaton, public IAutomaton {
public:
    static constexpr std::uint32_t kDeliverCommand = 0;

    CRororoduzCardAutomaton(IHopperDeliveryOperations* periph, IRororoduzCardAutomatonResp* resp,
                            const RororoduzTimings& timings = {});
    ~CRororoduzCardAutomaton() override;

    void StartAutomaton() override;
    void StopAutomaton();
    void TreatEvent(CAutomatonEvent* event) override;
    void ReleaseEvent(CAutomatonEvent* event) override;

    // Posts the deliver command with a copy of the request (counts of hopper 0 and 1).
    bool SendDeliverItems(const std::uint32_t (*request)[2]);

private:
    IRororoduzCardAutomatonResp* const m_pResp;
    IHopperDeliveryOperations* const m_pPeriph;
    AutomatonNotification m_Notification;
};
