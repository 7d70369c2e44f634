#pragma once
// A component's timer: armed once or periodically with a delay in
// milliseconds; each expiry reaches the owner's OnEvent as a TIMER_EVENT from
// SELF_COMP whose user type is the timer id. Known to the timer manager from
// construction to destruction.
#include <atomic>
#include <cstdint>

class IComponent;
class CTimerManager;

class CTimer {
public:
    // Not owned; the owner outlives the timer.
    CTimer(IComponent* owner, std::uint16_t id);
    ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // 0 armed (an armed timer restarts from now), 2 not armed (delay 0).
    int Arm(std::uint32_t delayMs, bool periodic);
    // 0 when it was armed, 2 when it was not.
    int Disarm();

    bool IsPeriodic() const { return m_periodic.load(std::memory_order_relaxed); }
    std::uint32_t GetDelay() const { return m_delay.load(std::memory_order_relaxed); }
    std::uint16_t GetId() const { return m_id; }
    IComponent* GetOwner() const { return m_owner; }

    // Hands the owner a TIMER_EVENT; called on the manager's thread.
    void OnExpiry();

private:
    friend class CTimerManager;
    void Store(std::uint32_t delayMs, bool periodic);

    std::atomic<std::uint32_t> m_delay{0};
    std::atomic<bool> m_periodic{false};
    IComponent* const m_owner;
    const std::uint16_t m_id;
    CTimerManager* m_manager;  // alive as long as this timer is registered
};
