#pragma once
// Loopback TCP and UDP ports for a test's peers.
//
// The ports lie below the kernel's ephemeral range, so no outgoing connection of another process
// can take one between the test's choice and its peer's bind, and each is reserved by a lock file
// held until the test program ends, so tests running side by side never choose the same one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

namespace detail {

inline bool CanBind(int type, std::uint32_t host, std::uint16_t port) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// A port the kernel chose, for when no reserved one can be had.
inline std::uint16_t KernelPort(int type, std::uint32_t host) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Takes the lock file of a port for the rest of this program's life (the descriptor stays open).
inline bool Reserve(std::uint16_t port) {
    const std::string path = "/tmp/kiv-test-port-" + std::to_string(port) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

inline std::uint16_t ReservedPort(int type, std::uint32_t host) {
    constexpr std::uint16_t first = 20000;
    constexpr std::uint16_t last = 32000;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(first, last);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        if (CanBind(type, host, port) && Reserve(port)) {
            return port;
        }
    }
    return KernelPort(type, host);
}

}  // namespace detail

// A loopback port free now and kept for this test program.
inline std::uint16_t FreeLoopbackPort() { return detail::ReservedPort(SOCK_STREAM, INADDR_LOOPBACK); }

// A UDP port free on every interface now and kept for this test program.
inline std::uint16_t FreeUdpPort() { return detail::ReservedPort(SOCK_DGRAM, INADDR_ANY); }

}  // namespace testsupport
