#pragma once
// An FTP server (RFC 959) for a few configured accounts: one thread accepts
// control connections, one thread serves each session. Every path a session
// names stays inside its account's home folder. The server keeps a logged-on
// state, set when a session completes its log-on and cleared when a logged-on
// session ends with QUIT, and wakes waiters at each change.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kivtools/UniqueFd.h"

class CTrace;
class CFtpSession;

enum EFtpPrivilege : unsigned {
    FTP_PRIV_READ = 1,
    FTP_PRIV_WRITE = 2,
    FTP_PRIV_DELETE = 4,  // and rename
    FTP_PRIV_LIST = 8,
    FTP_PRIV_CREATE_DIR = 16,
    FTP_PRIV_REMOVE_DIR = 32,
    FTP_PRIV_ALL = 63,
};

class CFtpUser {
public:
    CFtpUser(std::string name, std::string password, std::string home)
        : m_name(std::move(name)), m_password(std::move(password)), m_home(std::move(home)) {}
    void SetMaxSessions(int count) { m_maxSessions = count; }
    void SetPrivileges(unsigned privileges) { m_privileges = privileges; }

    const std::string& Name() const { return m_name; }
    const std::string& Home() const { return m_home; }
    int MaxSessions() const { return m_maxSessions; }
    unsigned Privileges() const { return m_privileges; }
    // Compares in time independent of where the texts differ.
    bool PasswordMatches(const std::string& given) const;

private:
    const std::string m_name;
    const std::string m_password;
    const std::string m_home;
    int m_maxSessions = 1;
    unsigned m_privileges = 0;
};

// What a waiter last saw: the logged-on state and how many times QUIT cleared it.
struct SFtpLogState {
    bool loggedOn = false;
    std::uint64_t logOffs = 0;
    bool operator==(const SFtpLogState&) const = default;
};

class CFtpServer {
public:
    struct STimeouts {
        std::chrono::milliseconds failedLogOn{1000};  // the wait after a refused password
        std::chrono::milliseconds idle{300000};       // a silent control connection is closed
        std::chrono::milliseconds data{30000};        // to open, or move data on, a data connection
    };
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr int kMaxConnections = 32;
    static constexpr int kMaxFailedLogOns = 3;

    // The trace is not owned; it may be null.
    explicit CFtpServer(CTrace* trace);
    ~CFtpServer();
    CFtpServer(const CFtpServer&) = delete;
    CFtpServer& operator=(const CFtpServer&) = delete;

    // 0 takes any free port.
    void SetPort(std::uint16_t port) { m_port = port; }
    // Passive data ports first to first + count - 1; first 0 takes any free port.
    void SetDataPortRange(std::uint16_t first, std::uint16_t count);
    void SetTimeouts(const STimeouts& timeouts) { m_timeouts = timeouts; }

    // The new account, or null for an empty or taken name, an empty password or a home that is no folder.
    CFtpUser* AddUser(const std::string& name, const std::string& password, const std::string& home);

    bool StartListening();
    bool StartAccepting();
    // Closes the listening socket and every session, and joins their threads.
    void Stop();

    std::uint16_t GetListeningPort() const { return m_boundPort.load(); }
    bool IsLoggedOn() const;
    SFtpLogState GetLogState() const;
    // Waits until the state differs from `seen` and answers it; none once the server stops.
    std::optional<SFtpLogState> WaitForChange(const SFtpLogState& seen) const;

private:
    friend class CFtpSession;

    // For the sessions.
    CFtpUser* FindUser(const std::string& name) const;
    bool OpenSessionOf(const CFtpUser& user);
    void CloseSessionOf(const CFtpUser& user);
    void SetLoggedOn();
    void LoggedOff();
    int StopFd() const { return m_stopFd.Get(); }
    const STimeouts& Timeouts() const { return m_timeouts; }
    std::uint16_t DataPortFirst() const { return m_dataFirst; }
    std::uint16_t DataPortCount() const { return m_dataCount; }
    CTrace* Trace() const { return m_trace; }

    void AcceptLoop();
    void ReapFinished();

    CTrace* const m_trace;
    std::uint16_t m_port = 21;
    std::uint16_t m_dataFirst = 100;
    std::uint16_t m_dataCount = 199;
    STimeouts m_timeouts;
    std::atomic<std::uint16_t> m_boundPort{0};
    UniqueFd m_listenFd;
    UniqueFd m_stopFd;  // an eventfd, readable once the server stops
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;  // users, sessions, counts and the log state
    mutable std::condition_variable m_changed;
    std::list<std::unique_ptr<CFtpUser>> m_users;
    std::list<std::unique_ptr<CFtpSession>> m_sessions;
    std::list<std::pair<const CFtpUser*, int>> m_openCounts;
    SFtpLogState m_state;
};
