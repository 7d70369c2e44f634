/*
 * Ties a component's timer to the shared manager: construction registers it, Arm and Disarm pass
 * straight through, and each expiry comes back on the manager's thread to become an event for the
 * owner.
 */
#include "kivtools/CTimer.h"

#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "kivtools/CTimerManager.h"

CTimer::CTimer(IComponent* owner, std::uint16_t id)
    : m_owner(owner), m_id(id), m_manager(CTimerManager::Attach(this)) {}

CTimer::~CTimer() { CTimerManager::Detach(this); }

int CTimer::Arm(std::uint32_t delayMs, bool periodic) { return m_manager->Arm(this, delayMs, periodic); }

int CTimer::Disarm() { return m_manager->Disarm(this); }

void CTimer::Store(std::uint32_t delayMs, bool periodic) {
    m_delay.store(delayMs, std::memory_order_relaxed);
    m_periodic.store(periodic, std::memory_order_relaxed);
}

void CTimer::OnExpiry() {
    // A timer without an owner still expires, but delivers nothing.
    if (m_owner == nullptr) return;
    CKIVEvent event(SELF_COMP, TIMER_EVENT);
    event.SetUserType(static_cast<std::int16_t>(m_id));
    m_owner->OnEvent(event);
}
