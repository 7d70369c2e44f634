/*
 * Serves line-based text commands on a Unix socket from one background thread. Loop accepts a
 * connection and runs Serve on the same thread, so further clients wait in the backlog until the
 * current one leaves. Both block in poll on their socket and on the wake pipe, through which the
 * destructor stops them.
 */
#include "sim/drivers/core/CSimControlServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

CSimControlServer::CSimControlServer(std::string path, Handler handler)
    : m_path(std::move(path)), m_handler(std::move(handler)) {
    sockaddr_un address{};
    // The path needs room for its closing zero. Any early return leaves m_listen at -1 and no
    // thread started.
    if (m_path.size() >= sizeof address.sun_path || pipe(m_wake) != 0) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ec);
    ::unlink(m_path.c_str());
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 8) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    ::chmod(m_path.c_str(), 0600);
    m_thread = std::thread([this] { Loop(); });
}

CSimControlServer::~CSimControlServer() {
    if (m_thread.joinable()) {
        const char stop = 'x';
        // Nobody reads this byte, so the pipe stays readable: it ends Serve first and then Loop at
        // its next poll.
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    // Closed only after the join, as the thread polls these descriptors until it ends.
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

void CSimControlServer::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // Only processes of this user may drive the simulator.
            ucred peer{};
            socklen_t size = sizeof peer;
            const bool trusted = connection >= 0 &&
                                 ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                                 peer.uid == ::getuid();
            if (connection >= 0) {
                if (trusted) Serve(connection);
                ::close(connection);
            }
        }
    }
}

void CSimControlServer::Serve(int connection) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        // poll had no timeout and the pipe was quiet, so the connection has data or has ended, and
        // read does not block.
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read may hold several commands or part of one: "a\nb" runs "a" and keeps "b" until its
        // newline comes.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string answer = m_handler(line) + "\n";
            for (std::size_t sent = 0; sent < answer.size();) {
                // send may take only part of the answer, hence the loop; MSG_NOSIGNAL turns a
                // vanished client into an error instead of a SIGPIPE that would end the process.
                const ssize_t w = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) return;
                sent += static_cast<std::size_t>(w);
            }
        }
    }
}
