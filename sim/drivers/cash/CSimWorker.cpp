/*
 * Submit, Run and Post append jobs that Loop takes from the front and runs one by one. Callers and
 * the thread wait on the same condition variable, hence notify_all throughout.
 */
#include "sim/drivers/cash/CSimWorker.h"

#include <algorithm>

CSimWorker::CSimWorker() : m_thread([this](std::stop_token stop) { Loop(stop); }) {}

CSimWorker::~CSimWorker() {
    m_thread.request_stop();
    m_changed.notify_all();
}

bool CSimWorker::Submit(std::function<void()> job, std::chrono::milliseconds timeout) {
    auto entry = std::make_shared<Job>();
    entry->work = std::move(job);
    std::unique_lock lock(m_mutex);
    m_jobs.push_back(entry);
    m_changed.notify_all();
    if (m_changed.wait_for(lock, timeout, [&] { return entry->taken; })) return true;
    // The lock is held again and the job is untaken, so it is still queued; once removed it can
    // never run.
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), entry), m_jobs.end());
    return false;
}

void CSimWorker::Run(std::function<void()> job) {
    auto done = std::make_shared<bool>(false);
    // Must not be called from a job of this worker, which would wait for itself forever.
    Post([this, job = std::move(job), done] {
        job();
        std::lock_guard lock(m_mutex);
        *done = true;
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return *done; });
}

void CSimWorker::Post(std::function<void()> job) {
    auto entry = std::make_shared<Job>();
    entry->work = std::move(job);
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(entry));
    m_changed.notify_all();
}

void CSimWorker::Hold(bool hold) {
    std::lock_guard lock(m_mutex);
    m_held = hold;
    m_changed.notify_all();
}

void CSimWorker::Loop(std::stop_token stop) {
    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            // After a stop request this still returns true while jobs remain and the worker is not
            // held, so they run before the thread ends.
            if (!m_changed.wait(lock, stop, [&] { return !m_held && !m_jobs.empty(); })) return;
            job = m_jobs.front();
            m_jobs.pop_front();
            job->taken = true;
            m_changed.notify_all();
        }
        // Runs without the lock, so a job may call Post.
        job->work();
    }
}
