/*
 * Runs one worker thread that takes events from its message queue and gives them to the sink.
 * PostEvent turns an owned event into a raw pointer inside a message, Run treats and releases it,
 * and a failed post releases it at once, so an event has one owner at each moment. m_postMutex
 * ties the running and stopping flags to posting. A second, process-wide lock guards the registry
 * that leads from a timer id back to its automaton; expired timers re-enter through PostEvent.
 * Start must come before any post or timer, and Stop drains what is left.
 */
#include "rororoduz/src/CThreadAutomaton.h"

#include <map>

#include "platform/Format.h"
#include "rororoduz/src/CDebugTracelog.h"

namespace {

// The process-wide timer registry (timer id -> the automaton that armed it) and its lock.
struct TimerRegistry {
    std::recursive_mutex lock;
    std::map<std::uintptr_t, CThreadAutomaton*> timers;
};

// Built on first use, which the language makes thread-safe, so no automaton depends on the
// initialisation order of globals.
TimerRegistry& Timers() {
    static TimerRegistry registry;
    return registry;
}

}  // namespace

CThreadAutomaton::CThreadAutomaton(const RororoduzTimings& timings) : m_timings(timings) {}

CThreadAutomaton::~CThreadAutomaton() {
    // The derived part is gone: whatever is still queued is freed by the base.
    m_bReleaseByBase = true;
    Stop();
}

bool CThreadAutomaton::IsRunning() const {
    std::lock_guard lock(m_postMutex);
    return m_bRunning;
}

bool CThreadAutomaton::Start(IAutomaton* sink) {
    std::lock_guard lock(m_postMutex);
    if (m_bRunning || !sink) return false;
    m_pSink = sink;
    // The flag and both events are reset before the thread exists, so a restart after Stop does
    // not see signals of the previous run.
    m_bStopping = false;
    m_ready.Reset();
    m_stopped.Reset();
    m_thread = std::thread([this] { Run(); });
    // Waits with m_postMutex held, which works because Run does not take that mutex. Once it
    // returns, m_threadId is set and posts have a target.
    m_ready.Wait();
    m_bRunning = true;
    return true;
}

void CThreadAutomaton::Run() {
    platform::ThreadMessageQueue& queue = platform::ThreadMessageQueue::Current();
    m_threadId = queue.Owner();
    platform::ThreadMessage message;
    queue.PeekMessage(message, false);
    m_ready.Set();

    while (queue.GetMessage(message)) {
        if (message.message == kEventMessage) {
            auto* event = reinterpret_cast<CAutomatonEvent*>(message.lParam);
            // After a stop is asked for, events still come out of the queue but skip the handler.
            // The event is released right after TreatEvent returns, so a handler must not keep the
            // pointer.
            if (event && !m_bStopping) m_pSink->TreatEvent(event);
            Release(event);
        } else {
            queue.DispatchMessage(message);
        }
    }
    // Frees events left when the loop ended. PostEvent accepts none once m_bStopping is set, so
    // nothing new can arrive behind this loop.
    while (queue.PeekMessage(message, true)) {
        if (message.message == kEventMessage) Release(reinterpret_cast<CAutomatonEvent*>(message.lParam));
    }
    {
        std::lock_guard lock(Timers().lock);
        ForgetTimersLocked();
    }
    m_stopped.Set();
}

bool CThreadAutomaton::Stop() {
    platform::ThreadId thread = 0;
    {
        // The lock covers only the flag change. A handler still running may call PostEvent, which
        // needs this mutex, so holding it across the join below could deadlock.
        std::lock_guard lock(m_postMutex);
        if (!m_bRunning) return false;
        m_bStopping = true;
        thread = m_threadId;
    }
    if (std::this_thread::get_id() == m_thread.get_id()) {
        // Asked by the automaton's own handler: the loop ends after it returns.
        platform::ThreadMessageQueue::Current().PostQuitMessage(0);
        m_thread.detach();
    } else {
        // A full queue empties quickly once stopping: retry the quit until it is in.
        while (!platform::ThreadMessageQueue::PostThreadMessage(thread, platform::kWmQuit, 0, 0)) {
            if (m_stopped.Wait(std::chrono::milliseconds(10)) == platform::WaitStatus::Signalled) {
                // The thread has already ended, so no quit is needed. The signal is set again so
                // that the wait below finds it even if this wait consumed it.
                m_stopped.Set();
                break;
            }
        }
        // This limit only decides whether the overrun is traced; the join that follows waits as
        // long as the thread needs.
        if (m_stopped.Wait(m_timings.automatonStop) != platform::WaitStatus::Signalled && m_pStopTrace) {
            m_pStopTrace->Write(platform::Format("StopAutomaton - thread still running after %d ms, waiting for it",
                                                 static_cast<long long>(m_timings.automatonStop.count())),
                                __FILE__, __LINE__);
        }
        m_thread.join();
    }
    std::lock_guard lock(m_postMutex);
    // Cleared only after the join or detach. Until then Start refuses, which matters because
    // assigning to a std::thread that is still joinable terminates the process.
    m_bRunning = false;
    return true;
}

bool CThreadAutomaton::PostEvent(std::unique_ptr<CAutomatonEvent> event) {
    if (!event) return false;
    CAutomatonEvent* raw = event.release();
    bool posted = false;
    {
        std::lock_guard lock(m_postMutex);
        // Check and post happen under one lock, so Stop cannot set m_bStopping between them and no
        // event enters the queue after a stop began.
        if (m_bRunning && !m_bStopping) {
            posted = platform::ThreadMessageQueue::PostThreadMessage(m_threadId, kEventMessage, 0,
                                                                     reinterpret_cast<std::intptr_t>(raw));
        }
    }
    // Done after the lock is released, because ReleaseEvent is the derived class's code.
    if (!posted) Release(raw);
    return posted;
}

void CThreadAutomaton::Release(CAutomatonEvent* event) {
    if (!event) return;
    // Timer events are created in this class and freed here; ReleaseEvent does not get them. In
    // the base destructor every kind takes this path, since calling the pure virtual there would
    // be an error.
    if (event->kind == AUTOMATON_EVENT_TIMER || m_bReleaseByBase) {
        delete event;
        return;
    }
    ReleaseEvent(event);
}

std::uintptr_t CThreadAutomaton::SetTimer(std::uint32_t milliseconds) {
    platform::ThreadMessageQueue& queue = platform::ThreadMessageQueue::Current();
    if (queue.Owner() != m_threadId) return 0;
    std::lock_guard lock(Timers().lock);
    const std::uintptr_t id = queue.SetTimer(0, std::chrono::milliseconds(milliseconds), &OnTimerExpired);
    // The expiry callback receives nothing but the id, so this entry is its only way back to the
    // automaton.
    Timers().timers[id] = this;
    return id;
}

bool CThreadAutomaton::KillTimer(std::uintptr_t id) {
    if (id == 0) return false;
    bool registered = false;
    {
        std::lock_guard lock(Timers().lock);
        // Removing the entry comes first: an expiry that runs later finds nothing and posts
        // nothing.
        registered = Timers().timers.erase(id) > 0;
    }
    // Another thread cannot reach the queue that holds the timer. It stops at the registry and
    // reports whether the id was there; the queue's own timer is ended by OnTimerExpired when it
    // runs out.
    if (platform::ThreadMessageQueue::CurrentThreadId() != m_threadId) return registered;
    return platform::ThreadMessageQueue::Current().KillTimer(id);
}

// The caller holds the registry lock. Run calls this as its thread ends, so that no entry keeps a
// pointer to an automaton that may soon be destroyed.
void CThreadAutomaton::ForgetTimersLocked() {
    auto& timers = Timers().timers;
    for (auto it = timers.begin(); it != timers.end();) {
        it = it->second == this ? timers.erase(it) : std::next(it);
    }
}

void CThreadAutomaton::OnTimerExpired(std::uintptr_t id) {
    auto event =
        std::make_unique<CAutomatonEvent>(AUTOMATON_EVENT_TIMER, AutomatonTimer{static_cast<std::uint32_t>(id)});
    // Ending the queue's timer at its first expiry is what makes it one-shot.
    platform::ThreadMessageQueue::Current().KillTimer(id);

    // Held until the post is done, so the entry and its automaton pointer stay valid. The order is
    // registry lock first, then m_postMutex inside PostEvent; taking them the other way round
    // elsewhere could deadlock.
    std::lock_guard lock(Timers().lock);
    auto& timers = Timers().timers;
    const auto it = timers.find(id);
    if (it == timers.end()) return;
    CThreadAutomaton* automaton = it->second;
    timers.erase(it);
    automaton->PostEvent(std::move(event));
}
