#pragma once
// The control channel of a serial simulator: a Unix socket beside the pty
// link that takes one command a line and answers one line, on a thread of
// its own. Only the socket's owner may connect (mode 0600).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace sim {

class ControlServer {
public:
    // Answers a command line (without its line end) with one line.
    using Handler = std::function<std::string(const std::string& line)>;

    // Listens on `socketPath` (replacing a stale socket); nothing on failure.
    static std::unique_ptr<ControlServer> Create(const std::filesystem::path& socketPath, Handler handler);
    // Stops the thread and removes the socket.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

private:
    ControlServer(int listenFd, int stopFd, std::filesystem::path path, Handler handler);
    void Serve();

    int m_listenFd;
    int m_stopFd;
    std::filesystem::path m_path;
    Handler m_handler;
    std::thread m_thread;
};

// A client of a control channel, for tests and scripts.
class ControlClient {
public:
    // Connects, trying until `patience` passed (the simulator may still be starting).
    explicit ControlClient(const std::filesystem::path& socketPath,
                           std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // Sends one command and returns the answer line ("" when the channel is gone).
    std::string Send(const std::string& line);

private:
    int m_fd = -1;
    std::string m_pending;
};

}  // namespace sim
