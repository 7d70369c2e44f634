#pragma once
// The FTP service a station agent's portable unit logs on to: one account with
// its own home folder. When a unit that logged on ends its session with QUIT,
// the service asks the version manager to take the files of the portable-unit
// folder (an AUTO_EVENT from DISK_COMP, user type 0).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class CFtpServer;
class CTrace;

class PpuFtpServer {
public:
    // The trace is the version manager's, not owned.
    explicit PpuFtpServer(CTrace& trace);
    // Stops the server and joins the thread.
    ~PpuFtpServer();
    PpuFtpServer(const PpuFtpServer&) = delete;
    PpuFtpServer& operator=(const PpuFtpServer&) = delete;

    // Reads the settings and starts the service's thread when enabled; true.
    bool Start();
    const std::u16string& GetPpuPath() const { return m_ppuPath; }
    bool IsEnabled() const { return m_enabled; }

    // For tests: the wait after a refused password (1 s by default).
    void SetFailedLogOnDelay(std::chrono::milliseconds delay) { m_failedLogOnDelay = delay; }
    // The port the server listens on once it listens ("FTPport" 0 takes any free port); 0 before.
    std::uint16_t GetListeningPort() const;
    // True while the service's thread runs its server.
    bool IsServing() const { return m_serving.load(); }

private:
    void ServerThread();

    CTrace& m_trace;
    bool m_enabled = true;
    std::u16string m_ppuPath;
    std::string m_userName;
    std::string m_password;
    std::string m_startPath;
    int m_port = 0;
    int m_maxClient = 0;
    std::chrono::milliseconds m_failedLogOnDelay{1000};
    std::unique_ptr<CFtpServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_serving{false};
};
