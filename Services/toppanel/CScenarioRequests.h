#pragma once
// The top panel's scenario requests, played one after the other on a thread
// of their own, so that the thread that asks never waits on the display.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CScenarioRequests {
public:
    using Play = std::function<void(std::int32_t scenario)>;

    explicit CScenarioRequests(Play play);
    ~CScenarioRequests();
    CScenarioRequests(const CScenarioRequests&) = delete;
    CScenarioRequests& operator=(const CScenarioRequests&) = delete;

    // Starts the thread; nothing when it runs already.
    void Start();
    // Drops the requests not yet played, lets the one under way end and joins the thread.
    void Stop();
    // Queues a request; false (dropped) when the thread does not run.
    bool Post(std::int32_t scenario);
    // True once Stop was asked: a play under way gives up its busy retries.
    bool Stopping() const;

private:
    void Run();

    const Play m_play;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::int32_t> m_pending;  // under m_lock
    bool m_running = false;              // under m_lock
    bool m_stopping = false;             // under m_lock
    std::thread m_thread;
};
