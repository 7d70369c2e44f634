#pragma once
// One FTP control connection and its data connections, served on a thread of
// its own until QUIT, a drop, the idle time-out or the server's stop.
#include <netinet/in.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Appli/src/ftp/FtpPaths.h"
#include "kivtools/UniqueFd.h"

class CFtpServer;
class CFtpUser;

class CFtpSession {
public:
    CFtpSession(CFtpServer& server, UniqueFd control, const sockaddr_in& peer);
    ~CFtpSession();  // joins the thread
    CFtpSession(const CFtpSession&) = delete;
    CFtpSession& operator=(const CFtpSession&) = delete;

    void Start();
    bool Finished() const { return m_finished.load(); }

private:
    enum class EDataMode { None, Active, Passive };
    enum class ELine { Ok, TooLong, Closed };

    void Run();
    ELine ReadLine(std::string& line);
    bool Reply(std::string_view text);
    // False when the session is to end.
    bool Handle(const std::string& verb, const std::string& argument);
    bool HandlePass(const std::string& argument);
    bool HandleTransfer(const std::string& verb, const std::string& argument);
    void HandlePort(const std::string& verb, const std::string& argument);
    void HandlePassive(bool extended);
    void HandleFileCommand(const std::string& verb, const std::string& argument);

    // The real path of a client path, or a 550 reply and none.
    std::optional<std::filesystem::path> Target(const std::string& argument, std::string* clientPath = nullptr);
    bool Allowed(unsigned privilege);
    UniqueFd OpenData();
    bool SendData(int fd, std::string_view bytes);
    bool Listing(const std::filesystem::path& folder, bool namesOnly, std::string& out);
    void Trace(int level, const char* text, const std::string& detail);

    CFtpServer& m_server;
    UniqueFd m_control;
    const sockaddr_in m_peer;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    std::string m_buffer;

    std::string m_pendingUser;
    const CFtpUser* m_user = nullptr;  // set once logged on
    bool m_holdsSlot = false;
    int m_failedLogOns = 0;
    std::optional<CFtpRoot> m_root;
    std::string m_current = "/";
    std::optional<std::filesystem::path> m_renameFrom;

    EDataMode m_dataMode = EDataMode::None;
    sockaddr_in m_activeAddress{};
    UniqueFd m_passiveFd;
};
