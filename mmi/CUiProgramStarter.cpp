#include "mmi/CUiProgramStarter.h"

#include <csignal>

#include "kivtools/CTrace.h"
#include "mmi/ListenerOwner.h"
#include "platform/Process.h"

namespace {

// At most this many running copies are ended before the start.
constexpr int kMaxCopiesEnded = 16;

bool Runs(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

}  // namespace

CUiProgramStarter::CUiProgramStarter(CTrace& trace, std::function<bool()> connect, std::uint16_t port, Timing timing)
    : m_trace(trace), m_connect(std::move(connect)), m_port(port), m_timing(timing) {}

CUiProgramStarter::~CUiProgramStarter() { Stop(); }

void CUiProgramStarter::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable() || m_stop) return;
    m_thread = std::thread(&CUiProgramStarter::Main, this);
}

void CUiProgramStarter::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool CUiProgramStarter::IsUiProgramRunning() { return !platform::FindProcessesByName(kProgram).empty(); }

bool CUiProgramStarter::Pause() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, m_timing.pause, [&] { return m_stop; });
}

void CUiProgramStarter::Main() {
    m_trace.Printf("NewReceiveMessagesMain -  begin", 0, __FILE__, __LINE__);
    if (IsUiProgramRunning())
        for (int i = 0; i < kMaxCopiesEnded && platform::KillProcessByName(kProgram); ++i) {
        }
    const platform::StartResult started = platform::StartDetached(kProgram, {}, {});
    if (started.Ok())
        m_pid = started.pid;
    else
        m_trace.Debug("Create process error", 0, __FILE__, __LINE__);
    // Until the started program listens, ends, or the wait is over.
    const auto deadline = std::chrono::steady_clock::now() + m_timing.startWait;
    while (Runs(started.pid) && !ListenerBelongsTo(started.pid, m_port) && std::chrono::steady_clock::now() < deadline)
        if (!Pause()) return;
    while (!m_connect()) {
        m_trace.Info("ConnectMMI Failed", 0, __FILE__, __LINE__);
        if (!Pause()) return;
    }
    m_trace.Debug("ReceiveMessagesMain() end", 0, __FILE__, __LINE__);
}
