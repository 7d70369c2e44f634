#pragma once
// A re-armable one-shot delay on a thread of its own: Start arms it (again,
// from zero, when it was armed), Stop disarms it; when a delay runs out
// without a stop, the callback runs once on the timer's thread. The thread
// lives from construction to destruction; destruction waits for a callback
// that is running.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/Event.h"
#include "rororoduz/src/RororoduzTimings.h"

class CTimerThread {
public:
    using Callback = void (*)(std::uint32_t context);

    explicit CTimerThread(const RororoduzTimings& timings = {});
    ~CTimerThread();
    CTimerThread(const CTimerThread&) = delete;
    CTimerThread& operator=(const CTimerThread&) = delete;

    // Set by the owner before the first Start.
    void SetCallback(Callback callback, std::uint32_t context = 0);

    void Start(std::uint32_t periodMs);
    void Stop();
    bool IsRunning() const { return m_bArmed; }

private:
    void Run();

    const RororoduzTimings m_timings;
    std::atomic<Callback> m_callback{nullptr};
    std::atomic<std::uint32_t> m_context{0};
    std::atomic<std::uint32_t> m_period{0};
    platform::Event m_quit;
    platform::Event m_ended;
    platform::Event m_start;
    platform::Event m_started;
    platform::Event m_stop;
    platform::Event m_stopped;
    std::atomic<bool> m_bArmed{false};
    std::thread m_thread;
};
