/*
 * Runs one thread that sleeps until the nearest due time and then calls the timers that have
 * expired. A registered timer sits in one of two lists, idle or armed; arming, disarming and
 * expiry move it between them under m_lock. Arm, Disarm and Shift then set the wake event, so that
 * the thread works out its wait anew. The instance itself is guarded by a separate mutex, which
 * Attach, Detach and ShiftAllTimers take before m_lock.
 */
#include "kivtools/CTimerManager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "kivtools/CTimer.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace {

// Guards creation and destruction of the single instance.
std::mutex g_instanceMutex;
std::unique_ptr<CTimerManager> g_instance;

// Due times are wall-clock values, so setting the clock would move every expiry unless
// ShiftAllTimers moves the armed entries by the same amount.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::Now().time_since_epoch()).count();
}

// A wait in milliseconds: 0 for the past, never the "forever" value.
std::uint32_t WaitUntil(std::int64_t due, std::int64_t now) {
    const std::int64_t left = due - now;
    if (left <= 0) return 0;
    // The cap of 0xFFFFFFFE ms is about 49.7 days; for a timer due later the thread wakes early,
    // finds nothing due and waits again.
    return static_cast<std::uint32_t>(std::min<std::int64_t>(left, CTimerManager::kWaitForever - 1));
}

}  // namespace

CTimerManager* CTimerManager::GetInstance() {
    std::lock_guard guard(g_instanceMutex);
    // Plain new, because std::make_unique cannot reach the private constructor.
    if (!g_instance) g_instance.reset(new CTimerManager());
    return g_instance.get();
}

CTimerManager* CTimerManager::Attach(CTimer* timer) {
    std::lock_guard guard(g_instanceMutex);
    if (!g_instance) g_instance.reset(new CTimerManager());
    // Registered under the same guard as the creation, so no concurrent Detach can find the
    // manager empty and destroy it in between.
    g_instance->Register(timer);
    return g_instance.get();
}

void CTimerManager::Detach(CTimer* timer) {
    std::unique_ptr<CTimerManager> last;
    {
        std::lock_guard guard(g_instanceMutex);
        if (!g_instance || g_instance.get() != timer->m_manager) return;
        g_instance->Unregister(timer);
        if (g_instance->IsEmpty()) last = std::move(g_instance);
    }
    // Joined outside every lock; a new manager may already exist meanwhile.
    last.reset();
}

int CTimerManager::ShiftAllTimers(std::int32_t shiftMs) { return ShiftAllTimers(std::chrono::milliseconds(shiftMs)); }

int CTimerManager::ShiftAllTimers(std::chrono::milliseconds shift) {
    std::lock_guard guard(g_instanceMutex);
    if (!g_instance) return kNoManager;
    g_instance->Shift(shift.count());
    return kOk;
}

CTimerManager::CTimerManager() : m_wake(std::make_unique<platform::Event>(platform::Event::ResetMode::Auto, false)) {
    // Started in the body, once all members have their values: m_running and m_keepRunning are
    // declared after m_thread, and Run reads both.
    m_thread = std::thread([this] { Run(); });
}

CTimerManager::~CTimerManager() {
    {
        platform::RecursiveGuard guard(m_lock);
        // The flag is cleared before the event is set. The other way round, the thread could use
        // up the wake-up, still see true and go back to waiting, and the join would not return.
        m_keepRunning = false;
    }
    if (m_thread.joinable()) {
        m_wake->Set();
        m_thread.join();
    }
}

int CTimerManager::Register(CTimer* timer) {
    platform::RecursiveGuard guard(m_lock);
    // Refusing a known timer keeps it in one list, once; Unregister removes a single entry and
    // relies on that.
    if (timer == nullptr || IsIdleLocked(timer) || FindArmedLocked(timer) != m_armed.end()) return kRefused;
    m_idle.push_back(timer);
    ++m_changes;
    return kOk;
}

int CTimerManager::Unregister(CTimer* timer) {
    // A pass holds this lock during its expiries, so a call from another thread returns only when
    // no OnExpiry is running.
    platform::RecursiveGuard guard(m_lock);
    if (auto it = std::find(m_idle.begin(), m_idle.end(), timer); it != m_idle.end()) {
        m_idle.erase(it);
    } else if (auto armed = FindArmedLocked(timer); armed != m_armed.end()) {
        m_armed.erase(armed);
    } else {
        return kRefused;
    }
    ++m_changes;
    return kOk;
}

bool CTimerManager::IsEmpty() const {
    platform::RecursiveGuard guard(m_lock);
    return m_idle.empty() && m_armed.empty();
}

int CTimerManager::Arm(CTimer* timer) {
    int result = kRefused;
    {
        platform::RecursiveGuard guard(m_lock);
        if (timer != nullptr) result = ArmLocked(timer, timer->GetDelay(), timer->IsPeriodic());
    }
    m_wake->Set();
    return result;
}

int CTimerManager::Arm(CTimer* timer, std::uint32_t delayMs, bool periodic) {
    int result = kRefused;
    {
        platform::RecursiveGuard guard(m_lock);
        if (timer != nullptr) result = ArmLocked(timer, delayMs, periodic);
    }
    m_wake->Set();
    return result;
}

int CTimerManager::ArmLocked(CTimer* timer, std::uint32_t delayMs, bool periodic) {
    if (delayMs == 0) return kRefused;
    const auto armed = FindArmedLocked(timer);
    const auto idle = std::find(m_idle.begin(), m_idle.end(), timer);
    if (armed == m_armed.end() && idle == m_idle.end()) return kRefused;

    // Stored only once accepted: a refused arm must not leave an armed
    // periodic timer with a period of 0.
    timer->Store(delayMs, periodic);
    // Armed at 10000 with a delay of 250, the timer is due at 10250; arming it again at 10100
    // moves that to 10350.
    const std::int64_t due = NowMs() + delayMs;
    if (armed != m_armed.end()) {
        armed->due = due;  // keeps its place in the armed list
    } else {
        m_idle.erase(idle);
        m_armed.push_back({due, timer});
    }
    // Counted for a restart too: the lists keep their shape, but a pass under way has to look at
    // the new due time.
    ++m_changes;
    return kOk;
}

int CTimerManager::Disarm(CTimer* timer) {
    int result = kRefused;
    {
        platform::RecursiveGuard guard(m_lock);
        if (auto armed = FindArmedLocked(timer); armed != m_armed.end()) {
            m_armed.erase(armed);
            m_idle.push_back(timer);
            ++m_changes;
            result = kOk;
        }
    }
    m_wake->Set();
    return result;
}

void CTimerManager::Shift(std::int64_t shiftMs) {
    {
        platform::RecursiveGuard guard(m_lock);
        // With 500 ms left and the clock set 3600000 ms ahead, adding 3600000 leaves 500 ms again.
        // Idle timers have no due time to move.
        for (auto& entry : m_armed) entry.due += shiftMs;
        ++m_changes;
    }
    m_wake->Set();
}

void CTimerManager::Run() {
    {
        platform::RecursiveGuard guard(m_lock);
        if (m_running) return;
        m_running = true;
    }
    try {
        for (;;) {
            {
                platform::RecursiveGuard guard(m_lock);
                if (!m_keepRunning) break;
            }
            const std::uint32_t wait = ProcessTimers();
            // Waits without the lock. A Set that comes between the pass and this wait is kept by
            // the auto-reset event, so the wait ends at once and a new arm is not missed.
            m_wake->Wait(platform::TimeoutFromMs(wait));
        }
    } catch (const std::exception& error) {
        (void)error.what();  // the thread ends quietly
    }
    platform::RecursiveGuard guard(m_lock);
    m_running = false;
}

std::uint32_t CTimerManager::ProcessTimers() {
    platform::RecursiveGuard guard(m_lock);
    const std::int64_t now = NowMs();
    // An expiry may arm, disarm or forget timers on this thread (the lock is
    // re-entrant): then the walk starts again, skipping what was delivered.
    std::vector<const CTimer*> delivered;
    std::uint32_t wait = kWaitForever;
    std::size_t i = 0;
    while (i < m_armed.size()) {
        ArmedEntry& entry = m_armed[i];
        // At most one delivery per timer and pass, so a short period that has fallen behind cannot
        // hold up the timers after it.
        const bool done = std::find(delivered.begin(), delivered.end(), entry.timer) != delivered.end();
        if (entry.due > now || done) {
            wait = std::min(wait, WaitUntil(entry.due, now));
            ++i;
            continue;
        }
        // Copied out, because the erase below and list changes made during OnExpiry invalidate the
        // entry reference.
        CTimer* const timer = entry.timer;
        delivered.push_back(timer);
        if (timer->IsPeriodic()) {
            // From the previous due time, not from now: no drift. A timer that
            // fell behind is due again at once (wait 0).
            entry.due += timer->GetDelay();
            // With a period of 100, due at 1000 and now 1250, the new due time is 1100 and the
            // wait 0. The following passes deliver for 1100 and 1200, after which 1300 lies ahead
            // again.
            wait = std::min(wait, WaitUntil(entry.due, now));
            ++i;
        } else {
            m_armed.erase(m_armed.begin() + static_cast<std::ptrdiff_t>(i));
            m_idle.push_back(timer);
        }
        // Read after the pass's own list move, which is not counted, so a difference can only come
        // from the expiry. The timer is already in its new state, so the owner may arm or disarm
        // it from the event.
        const std::uint64_t before = m_changes;
        timer->OnExpiry();
        if (m_changes != before) {
            i = 0;
            // The wait gathered so far may belong to an entry that has since gone or moved, so it
            // is built again from the whole list.
            wait = kWaitForever;
        }
    }
    return wait;
}

bool CTimerManager::IsIdleLocked(const CTimer* timer) const {
    return std::find(m_idle.begin(), m_idle.end(), timer) != m_idle.end();
}

std::vector<CTimerManager::ArmedEntry>::iterator CTimerManager::FindArmedLocked(const CTimer* timer) {
    return std::find_if(m_armed.begin(), m_armed.end(), [timer](const ArmedEntry& e) { return e.timer == timer; });
}
