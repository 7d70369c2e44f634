#pragma once
// The start thread of the user-interface component: ends the copies of the
// user-interface program that this installation still runs, starts it from
// the program folder, waits until it listens (at most a while), then connects
// the link, trying again every pause until it succeeds or the thread is stopped.
#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CTrace;

class CUiProgramStarter {
public:
    static constexpr const char* kProgram = "KIV_MMI.exe";

    struct Timing {
        std::chrono::milliseconds startWait{20000};  // the longest wait for the started program
        std::chrono::milliseconds pause{100};        // between looks and between connection attempts
    };

    // `connect` tries the link once; `port` is where the program is to listen.
    CUiProgramStarter(CTrace& trace, std::function<bool()> connect, std::uint16_t port, Timing timing);
    ~CUiProgramStarter();
    CUiProgramStarter(const CUiProgramStarter&) = delete;
    CUiProgramStarter& operator=(const CUiProgramStarter&) = delete;

    // Starts the thread once.
    void Start();
    // Ends the thread: it stops waiting and trying.
    void Stop();
    // The program it started, -1 before or when it could not be started.
    pid_t Pid() const { return m_pid.load(); }
    // True when a copy of the program of this installation runs.
    static bool IsUiProgramRunning();

private:
    void Main();
    // Waits one pause; false when stopped.
    bool Pause();

    CTrace& m_trace;
    const std::function<bool()> m_connect;
    const std::uint16_t m_port;
    const Timing m_timing;
    std::atomic<pid_t> m_pid{-1};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
