/*
 * Wraps each timer so that its expiry passes through the wrapper, gets an owner and arming number,
 * and goes on to the component. Route later checks those stamps and tells the application whether
 * to deliver or drop the event.
 */
#include "Appli/src/automaton/AutomatonTimers.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

CAutomatonTimer::CAutomatonTimer(IComponent* component, EAutomatonTimerOwner owner, std::uint16_t id)
    : m_component(component), m_owner(owner), m_id(id), m_timer(this, id) {}

int CAutomatonTimer::Arm(std::uint32_t delayMs, bool periodic) {
    {
        std::lock_guard guard(m_lock);
        ++m_arming;
        // On wrap-around 4294967295 is followed by 1, as 0 is the number before any arming.
        if (m_arming == 0) m_arming = 1;
        m_armed = delayMs != 0;
        m_periodic = periodic;
        m_lastArming.store(m_arming);
    }
    // Started only after the new number is recorded and the lock released, so even an immediate
    // expiry finds its arming current.
    return m_timer.Arm(delayMs, periodic);
}

int CAutomatonTimer::Disarm() {
    {
        std::lock_guard guard(m_lock);
        // Cleared first, so an expiry already on its way is refused by TakeExpiry.
        m_armed = false;
    }
    return m_timer.Disarm();
}

int CAutomatonTimer::OnEvent(const CKIVEvent& event) {
    // On the timer manager's thread: stamp the expiry with the arming it belongs to.
    CKIVEvent stamped(event);
    stamped.AddInt(kAutomatonTimerOwnerTag, m_owner);
    stamped.AddULong(kAutomatonTimerArmingTag, m_lastArming.load());
    return m_component ? m_component->OnEvent(stamped) : 0;
}

// After a second Arm the number is 2, so an expiry stamped 1 is refused. A one-shot timer accepts
// once; a periodic one stays armed.
bool CAutomatonTimer::TakeExpiry(std::uint32_t arming) {
    std::lock_guard guard(m_lock);
    if (!m_armed || arming != m_arming) return false;
    if (!m_periodic) m_armed = false;
    return true;
}

CAutomatonTimer& CAutomatonTimers::Get(EAutomatonTimerOwner owner, std::uint16_t id) {
    auto& timer = m_timers[{owner, id}];
    if (!timer) timer = std::make_unique<CAutomatonTimer>(m_component, owner, id);
    return *timer;
}

// An accepted one-shot expiry is used up here, so route each event once. The owner is written only
// for Deliver.
CAutomatonTimers::ERoute CAutomatonTimers::Route(const CKIVEvent& event, EAutomatonTimerOwner& owner) {
    std::int32_t ownerValue = 0;
    std::uint32_t arming = 0;
    if (event.GetSource() != SELF_COMP || event.GetType() != TIMER_EVENT ||
        event.GetInt(kAutomatonTimerOwnerTag, ownerValue) != CKIVEvent::kOk ||
        event.GetULong(kAutomatonTimerArmingTag, arming) != CKIVEvent::kOk) {
        return ERoute::NotAutomatonTimer;
    }
    const auto id = static_cast<std::uint16_t>(event.GetUserType());
    const auto found = m_timers.find({ownerValue, id});
    if (found == m_timers.end() || !found->second->TakeExpiry(arming)) {
        if (m_trace != nullptr) {
            m_trace->Line(CTrace::kWarning,
                          AutomatonText("Timer - stale expiry dropped - Owner[%d] Id[%u] Arming[%u]", ownerValue,
                                        static_cast<unsigned>(id), static_cast<unsigned>(arming)));
        }
        return ERoute::Stale;
    }
    owner = static_cast<EAutomatonTimerOwner>(ownerValue);
    return ERoute::Deliver;
}
