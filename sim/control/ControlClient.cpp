/*
 * Sends command lines over a Unix stream socket and hands back one answer line for each. Connect
 * must succeed before Send, which otherwise returns an empty string at once. Bytes received beyond
 * an answer's line end wait in m_pending for the next Send, and Close drops them with the
 * descriptor.
 */
#include "sim/control/ControlClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

ControlClient::~ControlClient() { Close(); }

bool ControlClient::Connect(const std::filesystem::path& path, int timeoutMs) {
    Close();
    sockaddr_un address{};
    // The path must leave room for its terminating zero, or strcpy would write past sun_path.
    if (path.native().size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Every attempt takes a new socket, and a failed one is closed first. The deadline is
        // tested after the attempt, so a timeout of 0 still tries once.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            return true;
        Close();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ControlClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
}

std::string ControlClient::Send(const std::string& command) {
    if (m_fd < 0) return {};
    const std::string line = command + "\n";
    if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
    for (;;) {
        const std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string answer = m_pending.substr(0, end);
            // The rest stays buffered: "ok\nok 2\n" received at once answers this call with "ok"
            // and leaves "ok 2\n".
            m_pending.erase(0, end + 1);
            return answer;
        }
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return {};
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace sim
