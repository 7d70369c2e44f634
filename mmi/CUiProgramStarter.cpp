/*
 * Runs one thread that starts a program, waits for its listener, connects the link, watches it and
 * begins again after a loss. The link is reached through the functions in m_ports: connect,
 * connected and alarm run on that thread, cancel on the one calling Stop. The loop sleeps only in
 * Pause, which m_stop and m_wake cut short.
 */
#include "mmi/CUiProgramStarter.h"

#include <csignal>

#include "kivtools/CTrace.h"
#include "mmi/ListenerOwner.h"
#include "platform/Process.h"

namespace {

// At most this many running copies are ended before the start.
constexpr int kMaxCopiesEnded = 16;

// Signal 0 delivers nothing and only tests the pid; pid > 0 comes first because kill takes 0 and
// negative numbers as groups of processes.
bool Runs(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

}  // namespace

CUiProgramStarter::CUiProgramStarter(CTrace& trace, Ports ports, std::uint16_t port, Timing timing)
    : m_trace(trace),
      m_ports(std::move(ports)),
      m_port(port),
      m_timing(timing),
      m_restartPause(timing.restartPause.count()) {}

CUiProgramStarter::~CUiProgramStarter() { Stop(); }

void CUiProgramStarter::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_stop is not reset, so Start does nothing after Stop; a second Start must not assign over a
    // joinable thread, which would terminate the process.
    if (m_thread.joinable() || m_stop) return;
    m_thread = std::thread(&CUiProgramStarter::Main, this);
}

void CUiProgramStarter::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        // Moved out so that the join runs without m_mutex, which Pause needs to return; a second
        // Stop finds nothing to join.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) {
        // The thread may be inside connect, which does not look at m_stop, so cancel has to come
        // before the join.
        if (m_ports.cancel) m_ports.cancel();
        thread.join();
    }
}

bool CUiProgramStarter::IsUiProgramRunning() { return !platform::FindProcessesByName(kProgram).empty(); }

bool CUiProgramStarter::Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before waiting, so a stop that came earlier returns false at once.
    return !m_wake.wait_for(lock, pause, [&] { return m_stop; });
}

pid_t CUiProgramStarter::StartProgram() {
    if (IsUiProgramRunning())
        for (int i = 0; i < kMaxCopiesEnded && platform::KillProcessByName(kProgram); ++i) {
        }
    const platform::StartResult started = platform::StartDetached(kProgram, {}, {});
    if (!started.Ok()) m_trace.Debug("Create process error", 0, __FILE__, __LINE__);
    m_pid = started.Ok() ? started.pid : -1;
    return m_pid;
}

void CUiProgramStarter::Main() {
    m_trace.Printf("NewReceiveMessagesMain -  begin", 0, __FILE__, __LINE__);
    while (true) {
        const pid_t pid = StartProgram();
        // Until the started program listens, ends, or the wait is over.
        const auto deadline = std::chrono::steady_clock::now() + m_timing.startWait;
        // After a failed start pid is -1, so this wait is skipped and the link is tried straight
        // away.
        while (Runs(pid) && !ListenerBelongsTo(pid, m_port) && std::chrono::steady_clock::now() < deadline)
            if (!Pause(m_timing.pause)) return;
        bool up = false;
        while (!(up = m_ports.connect())) {
            m_trace.Info("ConnectMMI Failed", 0, __FILE__, __LINE__);
            // The program started here has ended without taking the link: it is started again.
            if (pid > 0 && !Runs(pid)) break;
            if (!Pause(m_timing.pause)) return;
        }
        if (up) {
            m_trace.Debug("ReceiveMessagesMain() end", 0, __FILE__, __LINE__);
            m_ports.alarm(false);
            while (m_ports.connected())
                if (!Pause(m_timing.pause)) return;
        }
        // Read anew after each loss, so SetRestartPause counts from the next loss, not for a pause
        // already running.
        const std::chrono::milliseconds restart(m_restartPause.load());
        m_trace.Warning(
            "NewReceiveMessagesMain - the user-interface link is lost, the program starts again after "
            "the pause (in arg, ms)",
            static_cast<int>(restart.count()), __FILE__, __LINE__);
        m_ports.alarm(true);
        if (!Pause(restart)) return;
    }
}
