#pragma once
// The wait of a service's start for the driver's lock report, which may come
// during the lock call, later from the library's thread, or never.
#include <chrono>
#include <condition_variable>
#include <mutex>

class CLockHandshake {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{6000};

    // Forgets a report of an earlier start.
    void Arm();
    void Signal();
    // True when the report came (before or during the wait) within the timeout.
    bool Wait();
    void SetTimeout(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    bool m_reported = false;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
};
