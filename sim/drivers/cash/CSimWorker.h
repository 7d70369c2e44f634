#pragma once
// One thread of the stand-in library that runs jobs in order. A job handed
// with Submit counts as taken when the thread starts it; a caller that waits
// longer than its time-out withdraws the job.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CSimWorker {
public:
    CSimWorker();
    ~CSimWorker();
    CSimWorker(const CSimWorker&) = delete;
    CSimWorker& operator=(const CSimWorker&) = delete;

    // True when the thread took the job within `timeout`; the job then runs on it.
    bool Submit(std::function<void()> job, std::chrono::milliseconds timeout);
    // Runs the job on the thread and returns once it ran.
    void Run(std::function<void()> job);
    void Post(std::function<void()> job);
    void Hold(bool hold);

private:
    struct Job {
        std::function<void()> work;
        bool taken = false;
    };
    void Loop(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_held = false;
    std::jthread m_thread;
};
