#pragma once
// The thread base of the automatons: one worker thread with a message queue.
// Other threads post events; the thread hands them to the sink's TreatEvent one
// at a time, in posting order, and releases each afterwards. Timers are
// one-shot and arrive as timer events behind the events already queued.
//
// Stop is cooperative: the quit message follows the events already posted;
// events still queued when the quit is asked for are released unhandled, and
// posts after it fail. A derived automaton stops its thread in its own
// destructor, while its handler and ReleaseEvent still exist.
//
// The rule of the library's threads: no lock is held across a call that can
// wait for another thread or call back into the library (a response interface,
// another automaton, a driver command, the host's alarm tool and event sinks).
// What is to be told is built under the lock, the lock is released, then the
// call is made. Trace lines, drivers' state getters and the host's variable
// tool (which never call back) may be called under a lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/ThreadMessageQueue.h"
#include "rororoduz/src/CAutomatonEvent.h"
#include "rororoduz/src/IAutomaton.h"
#include "rororoduz/src/RororoduzTimings.h"

class CDebugTracelog;

class CThreadAutomaton {
public:
    static constexpr std::uint32_t kEventMessage = platform::kWmUser + 1;

    explicit CThreadAutomaton(const RororoduzTimings& timings = {});
    virtual ~CThreadAutomaton();
    CThreadAutomaton(const CThreadAutomaton&) = delete;
    CThreadAutomaton& operator=(const CThreadAutomaton&) = delete;

    // Frees a handled event of any kind but a timer, with what it carries.
    virtual void ReleaseEvent(CAutomatonEvent* event) = 0;

    // False when a thread already runs or the sink is null.
    bool Start(IAutomaton* sink);
    // False when no thread runs. Waits for the thread's end (traced when it
    // takes longer than the stop wait) and joins it.
    bool Stop();
    bool IsRunning() const;

    // The automaton owns the event from here on. A post that fails (no thread,
    // stopping, or a full queue) releases it at once and returns false.
    bool PostEvent(std::unique_ptr<CAutomatonEvent> event);

    // Arms a one-shot timer; the automaton's own thread only (0 elsewhere).
    // The timer event carries an AutomatonTimer with the id.
    std::uintptr_t SetTimer(std::uint32_t milliseconds);
    // False for id 0. No timer event arrives for the id afterwards.
    bool KillTimer(std::uintptr_t id);

protected:
    // Where the stop's overrun is traced; the derived automaton's own trace.
    void SetStopTrace(CDebugTracelog* trace) { m_pStopTrace = trace; }

private:
    void Run();
    void Release(CAutomatonEvent* event);
    void ForgetTimersLocked();
    static void OnTimerExpired(std::uintptr_t id);

    const RororoduzTimings m_timings;
    IAutomaton* m_pSink = nullptr;
    platform::Event m_ready;
    platform::Event m_stopped;
    std::thread m_thread;
    std::atomic<platform::ThreadId> m_threadId{0};

    mutable std::mutex m_postMutex;  // running and stopping change under it; posts are made under it
    bool m_bRunning = false;
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bReleaseByBase{false};
    CDebugTracelog* m_pStopTrace = nullptr;
};
