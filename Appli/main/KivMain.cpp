// The main program: prepares the process landscape, then hands the main
// thread to the mode manager until the machine shuts down.
#include "Appli/CMode.h"
#include "Appli/CProgramEntry.h"
#include "kivtools/CProcessMonitor.h"
#include "kivtools/CTrace.h"
#include "platform/Console.h"

#include <atomic>
#include <mutex>

namespace {

// Console events that arrive before the mode manager exists are kept and
// handed over once it does.
class ConsoleRelay {
public:
    bool OnEvent(platform::CtrlType type) {
        m_pending.store(static_cast<int>(type));
        Forward();
        return true;
    }
    void ModeReady() {
        {
            std::lock_guard guard(m_lock);
            m_modeReady = true;
        }
        Forward();
    }
    // After this no event reaches the mode manager, which may then be deleted.
    void ModeGone() {
        std::lock_guard guard(m_lock);
        m_modeReady = false;
    }

private:
    void Forward() {
        std::lock_guard guard(m_lock);
        if (!m_modeReady) return;
        const int type = m_pending.exchange(kNone);
        if (type != kNone) CMode::GetInstance().HandlerRoutine(type);
    }
    static constexpr int kNone = -1;
    std::atomic<int> m_pending{kNone};
    std::mutex m_lock;
    bool m_modeReady = false;  // guarded by m_lock
};

}  // namespace

int main() {
    // Before any other thread exists, so that only the handler's thread takes the signals.
    ConsoleRelay relay;
    platform::SetConsoleCtrlHandler([&relay](platform::CtrlType type) { return relay.OnEvent(type); });

    // Its construction also makes the program's folder the working folder.
    CTrace trace("KivMain", CTrace::kDebug);
    CProgramEntry entry(trace);

    CProgramEntry::KillAll(CProgramEntry::kStartupScreenProgram);
    CProgramEntry::KillAll(CProgramEntry::kLogArchiver);
    entry.StartDetached(CProgramEntry::kLogArchiver);

    if (entry.CheckPeripheralMutexes()) {
        // The log-archiving tool keeps running through the restart.
        entry.RequestRestart();
        return -1;
    }

    entry.StartDetached(CProgramEntry::kStartupScreenProgram);
    entry.TitleConsole();

    CProcessMonitor::GetInstance();
    CMode::GetInstance();
    relay.ModeReady();
    CMode::GetInstance().MainLoop();
    relay.ModeGone();
    CMode::DeleteInstance();

    CProcessMonitor::GetInstance().Sample();
    CProcessMonitor::DeleteInstance();

    CProgramEntry::KillAll(CProgramEntry::kLogArchiver);
    trace.Info("Kiv - end", 0, __FILE__, __LINE__);
    return 0;
}
