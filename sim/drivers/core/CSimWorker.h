#pragma once
// The simulator's own thread: runs the tasks handed to it in order.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CSimWorker {
public:
    CSimWorker();
    // Runs the tasks still queued, then stops.
    ~CSimWorker();
    CSimWorker(const CSimWorker&) = delete;
    CSimWorker& operator=(const CSimWorker&) = delete;

    void Post(std::function<void()> task);
    // Runs `task` on the thread and waits for it; runs it here when called from the thread.
    void Run(const std::function<void()>& task);

private:
    void Loop(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::jthread m_thread;
};
