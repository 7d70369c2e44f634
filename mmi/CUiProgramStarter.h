#pragma once
// The start thread of the user-interface component: ends the copies of the
// user-interface program that this installation still runs, starts it from
// the program folder, waits until it listens (at most a while), then connects
// the link, trying again every pause until it succeeds or the thread is stopped.
// It then watches the link: when the link is lost (or the program it started
// ends before it connects) it raises the link alarm, and after the restart
// pause starts the program again and reconnects; the alarm clears when the
// link is back.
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
        std::chrono::milliseconds startWait{20000};    // the longest wait for the started program
        std::chrono::milliseconds pause{100};          // between looks and between connection attempts
        std::chrono::milliseconds restartPause{5000};  // after a lost link, before the program starts again
    };

    struct Ports {
        std::function<bool()> connect;         // tries the link once
        std::function<bool()> connected;       // the link is up
        std::function<void()> cancel;          // ends a connection under way and keeps later ones from waiting
        std::function<void(bool lost)> alarm;  // raises (true) or clears (false) the link alarm
    };

    // `port` is where the program is to listen.
    CUiProgramStarter(CTrace& trace, Ports ports, std::uint16_t port, Timing timing);
    ~CUiProgramStarter();
    CUiProgramStarter(const CUiProgramStarter&) = delete;
    CUiProgramStarter& operator=(const CUiProgramStarter&) = delete;

    // Starts the thread once.
    void Start();
    // Ends the thread: it stops waiting and trying, and a connection under way is cancelled.
    void Stop();
    void SetRestartPause(std::chrono::milliseconds pause) { m_restartPause = pause.count(); }
    // The program it started last, -1 before or when it could not be started.
    pid_t Pid() const { return m_pid.load(); }
    // True when a copy of the program of this installation runs.
    static bool IsUiProgramRunning();

private:
    void Main();
    // Ends the copies still running and starts the program; its pid, or -1.
    pid_t StartProgram();
    // Waits `pause`; false when stopped.
    bool Pause(std::chrono::milliseconds pause);

    CTrace& m_trace;
    const Ports m_ports;
    const std::uint16_t m_port;
    const Timing m_timing;
    std::atomic<long long> m_restartPause;
    std::atomic<pid_t> m_pid{-1};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
