#pragma once
// The one process-wide timer manager: one thread watches every registered
// timer and delivers each expiry on that thread, under the manager's lock,
// in arming order. It exists from the first timer's construction (or the
// first GetInstance) until the last timer is destroyed.
// Results: 0 done, 2 refused, 16 no manager exists.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/RecursiveLock.h"

class CTimer;

namespace platform {
class Event;
}

class CTimerManager {
public:
    static constexpr int kOk = 0;
    static constexpr int kRefused = 2;
    static constexpr int kNoManager = 16;
    static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

    // The single manager, created (with its thread) on first call; one per process by nature:
    // one thread serves every component's timers.
    static CTimerManager* GetInstance();

    CTimerManager(const CTimerManager&) = delete;
    CTimerManager& operator=(const CTimerManager&) = delete;

    // 0 added to the idle list; 2 when already known.
    int Register(CTimer* timer);
    // 0 removed; 2 when not known.
    int Unregister(CTimer* timer);
    bool IsEmpty() const;
    // Arms (or restarts) with the timer's stored delay: 0, or 2 for a null
    // timer, a delay of 0 or an unknown timer.
    int Arm(CTimer* timer);
    // 0 when it was armed (it becomes idle); 2 otherwise.
    int Disarm(CTimer* timer);

    // Adds `shiftMs` (positive when the clock went forward) to every armed due
    // time, so each timer keeps its remaining time. 16 when no manager exists.
    static int ShiftAllTimers(std::int32_t shiftMs);
    // The same for a move of any length, in one step: the manager's thread never sees a part of it.
    static int ShiftAllTimers(std::chrono::milliseconds shift);

private:
    friend class CTimer;
    friend struct std::default_delete<CTimerManager>;

    struct ArmedEntry {
        std::int64_t due;  // system clock, milliseconds since 1970
        CTimer* timer;
    };

    CTimerManager();
    ~CTimerManager();

    // Creates the manager if needed and registers the timer, in one step.
    static CTimerManager* Attach(CTimer* timer);
    // Unregisters; destroys the manager when it then holds no timer.
    static void Detach(CTimer* timer);

    // Stores delay and period only when the arm is accepted.
    int Arm(CTimer* timer, std::uint32_t delayMs, bool periodic);
    int ArmLocked(CTimer* timer, std::uint32_t delayMs, bool periodic);
    void Shift(std::int64_t shiftMs);

    void Run();
    // One pass: delivers what is due; returns the milliseconds to wait.
    std::uint32_t ProcessTimers();

    bool IsIdleLocked(const CTimer* timer) const;
    std::vector<ArmedEntry>::iterator FindArmedLocked(const CTimer* timer);

    std::vector<CTimer*> m_idle;      // in registration / idle order
    std::vector<ArmedEntry> m_armed;  // in arming order, unsorted
    std::unique_ptr<platform::Event> m_wake;
    mutable platform::RecursiveLock m_lock{platform::locks::kTimerManager};
    std::thread m_thread;
    bool m_running = false;
    bool m_keepRunning = true;
    // Bumped by every change of the lists, so a pass notices changes that an
    // expiry made on the manager's own thread.
    std::uint64_t m_changes = 0;
};
