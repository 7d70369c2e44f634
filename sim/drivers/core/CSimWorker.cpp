#include "sim/drivers/core/CSimWorker.h"

#include <future>

CSimWorker::CSimWorker() : m_thread([this](std::stop_token stop) { Loop(stop); }) {}

CSimWorker::~CSimWorker() {
    m_thread.request_stop();
    m_wake.notify_all();
}

void CSimWorker::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void CSimWorker::Run(const std::function<void()>& task) {
    if (std::this_thread::get_id() == m_thread.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    Post([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void CSimWorker::Loop(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, stop, [this] { return !m_tasks.empty(); });
            if (m_tasks.empty()) return;  // stop asked and nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
