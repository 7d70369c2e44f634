#pragma once
// Client of a simulator's control channel (see ControlServer).
#include <filesystem>
#include <string>

namespace sim {

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects, retrying until the socket answers or `timeoutMs` passes.
    bool Connect(const std::filesystem::path& path, int timeoutMs = 10000);
    void Close();

    // Sends one command line and returns the answer line ("" when the link broke).
    std::string Send(const std::string& command);

private:
    int m_fd = -1;
    std::string m_pending;
};

}  // namespace sim
