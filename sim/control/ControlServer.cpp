/*
 * Serves line commands on a Unix socket from one thread, which polls the listener, the clients and
 * a wake pipe. Start prepares the descriptors before it launches Run, and Run passes each complete
 * line to the handler and writes the answer back. Stop writes to the pipe, joins the thread and
 * only then closes the descriptors, so Run never polls one that Stop has closed. The handler runs
 * on that same thread, so a slow command delays the other clients, and it must not call Stop,
 * which would join its own thread.
 */
#include "sim/control/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/PathMap.h"

namespace sim {

namespace {

// A send may take only part of the text, so the loop goes on from done. MSG_NOSIGNAL turns a
// vanished client into an error return instead of SIGPIPE.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::filesystem::path ControlSocketPath(const std::string& name) {
    const std::filesystem::path run = platform::InstallRoot() / "Run";
    std::error_code ec;
    // A failure here is not reported; it shows later, when Start cannot bind the socket.
    std::filesystem::create_directories(run, ec);
    return run / name;
}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::filesystem::path& path, Handler handler) {
    Stop();
    sockaddr_un address{};
    if (path.native().size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    ::unlink(path.c_str());
    // The pipe comes last in this chain, so on any failure there are no wake descriptors to close.
    if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listen, 8) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // Set only after success, so a non-empty path means that the server has been started and that
    // Stop has a socket file to remove.
    m_path = path;
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called repeatedly or before Start: the thread, descriptors and path are each tested
// first.
void ControlServer::Stop() {
    if (m_thread.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

void ControlServer::Run() {
    std::map<int, std::string> clients;  // descriptor -> bytes of an unfinished line
    for (;;) {
        // The wake pipe and the listener keep places 0 and 1, so clients begin at 2. The list is
        // rebuilt each round to follow connects and disconnects.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto& [fd, pending] : clients) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // Indexing creates an empty line buffer. The new client is polled from the next round
            // on.
            if (client >= 0) clients[client];
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            std::string& pending = clients[fd];
            pending.append(buffer, static_cast<std::size_t>(n));
            // One read can hold several commands or part of one: "a\nb\nc" runs a and b and keeps
            // "c" until its line end arrives.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                WriteAll(fd, m_handler(line) + "\n");
            }
        }
    }
    for (const auto& [fd, pending] : clients) ::close(fd);
}

}  // namespace sim
