#pragma once
// The automatons' timers. The application and its automatons share the
// owner (the application component) and some timer ids, so each expiry is
// stamped with the automaton whose timer armed it and the arming's number:
// it reaches only that automaton, and an expiry of an arming that was
// disarmed or re-armed since is dropped.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "KivCore/IComponent.h"
#include "kivtools/CTimer.h"
#include "platform/RecursiveLock.h"

class CKIVEvent;
class IAutomatonTrace;

// Which automaton a timer belongs to.
enum EAutomatonTimerOwner : std::int32_t {
    TIMER_OWNER_APPLICATION = 1,
    TIMER_OWNER_SALES = 2,
    TIMER_OWNER_MAINTENANCE = 3,
    TIMER_OWNER_PAYMENT = 4,
    TIMER_OWNER_CASH_PAYMENT = 5,
    TIMER_OWNER_ADDVALUE_CASH_PAYMENT = 6,
    TIMER_OWNER_TOKEN_SALE = 7,
    TIMER_OWNER_ADDVALUE_SALE = 8,
};

// Data tags that an automaton timer's expiry carries.
inline constexpr std::uint16_t kAutomatonTimerOwnerTag = 0xA701;
inline constexpr std::uint16_t kAutomatonTimerArmingTag = 0xA702;

class CAutomatonTimer : private IComponent {
public:
    // Expiries go to `component` (not owned) as TIMER_EVENTs from SELF_COMP with the id as user type.
    CAutomatonTimer(IComponent* component, EAutomatonTimerOwner owner, std::uint16_t id);
    ~CAutomatonTimer() override = default;
    CAutomatonTimer(const CAutomatonTimer&) = delete;
    CAutomatonTimer& operator=(const CAutomatonTimer&) = delete;

    // As CTimer: 0 armed, 2 not armed (delay 0).
    int Arm(std::uint32_t delayMs, bool periodic = false);
    int Disarm();

    EAutomatonTimerOwner GetOwner() const { return m_owner; }
    std::uint16_t GetId() const { return m_id; }
    // The delay of the last arming in ms.
    std::uint32_t GetDelay() const { return m_timer.GetDelay(); }
    // True, once per one-shot arming, for an expiry of the current arming.
    [[nodiscard]] bool TakeExpiry(std::uint32_t arming);

private:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override { return 0; }

    IComponent* const m_component;
    const EAutomatonTimerOwner m_owner;
    const std::uint16_t m_id;
    platform::RankedMutex m_lock{
        platform::locks::kAutomatonTimers};  // arming number and state; never held across a call out
    std::uint32_t m_arming = 0;
    bool m_armed = false;
    bool m_periodic = false;
    std::atomic<std::uint32_t> m_lastArming{0};
    CTimer m_timer;
};

// The timers of the application and its automatons, by owner and id.
class CAutomatonTimers {
public:
    explicit CAutomatonTimers(IComponent* component) : m_component(component) {}
    void SetTrace(IAutomatonTrace* trace) { m_trace = trace; }

    // The owner's timer with that id, created on first use.
    CAutomatonTimer& Get(EAutomatonTimerOwner owner, std::uint16_t id);

    enum class ERoute {
        NotAutomatonTimer,  // not an expiry of these timers: the application's own handling
        Deliver,            // an expiry of the current arming: to the automaton in `owner`
        Stale,              // disarmed or re-armed since: dropped and traced
    };
    ERoute Route(const CKIVEvent& event, EAutomatonTimerOwner& owner);

private:
    IComponent* const m_component;
    IAutomatonTrace* m_trace = nullptr;
    std::map<std::pair<std::int32_t, std::uint16_t>, std::unique_ptr<CAutomatonTimer>> m_timers;
};
