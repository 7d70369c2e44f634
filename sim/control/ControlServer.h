#pragma once
// A control channel of a simulator: a Unix stream socket that takes one
// command a line and answers each with one line. Several clients may be
// connected at once; commands run one at a time on the server's own thread.
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace sim {

class ControlServer {
public:
    // Answers one command line (without its line end) with one line.
    using Handler = std::function<std::string(const std::string& command)>;

    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on `path` (an old socket file there is replaced). False when the
    // socket cannot be made.
    bool Start(const std::filesystem::path& path, Handler handler);
    // Stops the thread, closes every connection and removes the socket file.
    void Stop();

    const std::filesystem::path& Path() const { return m_path; }

private:
    void Run();

    std::filesystem::path m_path;
    Handler m_handler;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// The socket of a simulator: $KIV_ROOT/Run/<name> (the Run folder is created).
std::filesystem::path ControlSocketPath(const std::string& name);

}  // namespace sim
