#pragma once
// A loopback listener that never takes a connection: its queue of connections
// is full, so a new connection stays in its first step until it gives up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FreePort.h"

namespace testsupport {

class FullListener {
public:
    // On `port`, or on a free loopback port when 0.
    explicit FullListener(std::uint16_t port = 0) : m_port(port ? port : FreeLoopbackPort()) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = Address();
        if (bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 0) != 0)
            return;
        // Fills the queue: connections until one is left waiting.
        for (int i = 0; i < 16 && !m_full; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            m_fillers.push_back(fd);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) continue;
            if (errno != EINPROGRESS) return;
            pollfd wait{fd, POLLOUT, 0};
            m_full = poll(&wait, 1, 500) == 0;
        }
    }
    ~FullListener() {
        for (const int fd : m_fillers) close(fd);
        if (m_listen >= 0) close(m_listen);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    bool Full() const { return m_full; }
    std::uint16_t Port() const { return m_port; }
    // Connections to the port still in their first step, the fillers' last one included.
    int Waiting() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        int waiting = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state)) continue;
            const std::size_t colon = remote.rfind(':');
            if (colon != std::string::npos && state == "02" &&
                std::stoul(remote.substr(colon + 1), nullptr, 16) == m_port)
                ++waiting;
        }
        return waiting;
    }

private:
    sockaddr_in Address() const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    std::uint16_t m_port;
    int m_listen = -1;
    bool m_full = false;
    std::vector<int> m_fillers;
};

}  // namespace testsupport
