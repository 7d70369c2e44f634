#pragma once
// ICMP echo ("ping") of an IPv4 host, traced to an optional trace. Uses a
// datagram ICMP socket where the system allows one, a raw socket otherwise.
// Two pings must not run at the same time in one process.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CTrace;
struct sockaddr_in;

class CPing {
public:
    static constexpr std::uint32_t kFailed = 0xFFFFFFFF;
    static constexpr std::size_t kEchoSize = 48;
    using EchoMessage = std::array<std::uint8_t, kEchoSize>;

    // `replyTimeout` is how long each request waits for its reply and `pause`
    // the rest after each reply (1 s and 500 ms in use).
    explicit CPing(CTrace* trace, std::chrono::milliseconds replyTimeout = std::chrono::seconds(1),
                   std::chrono::milliseconds pause = std::chrono::milliseconds(500));

    // Sends `count` echo requests to `host` one after the other. The longest
    // response time in milliseconds, or kFailed when the socket cannot be
    // opened, the host cannot be resolved, it is "127.0.0.1" (refused without
    // sending) or any request got no reply.
    std::uint32_t Ping(std::uint32_t count, std::string_view host);

    // The echo request: type 8, code 0, checksum, identifier, sequence number,
    // 4 zero bytes, the tick count and the bytes 0x20 to 0x3F (16-bit and
    // 32-bit fields in host byte order).
    static EchoMessage BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t tick);
    // The Internet checksum (RFC 1071) of the bytes as 16-bit words in memory order.
    static std::uint16_t Checksum(const std::uint8_t* bytes, std::size_t length);

private:
    struct Socket;
    struct Reply {
        std::uint32_t tick = 0;
        int ttl = 0;
        std::string sender;
    };

    bool SendEchoRequest(const Socket& socket, const sockaddr_in& to, std::uint16_t& identifier,
                         std::uint16_t& sequence);
    int WaitForReply(const Socket& socket, std::chrono::milliseconds timeout);
    // 1 for the reply to the request, 0 for any other datagram, -1 on a failed receive.
    int ReceiveEchoReply(const Socket& socket, const sockaddr_in& pinged, std::uint16_t identifier,
                         std::uint16_t sequence, Reply& reply);
    void ReportError(const char* operation);

    CTrace* m_trace;
    std::chrono::milliseconds m_replyTimeout;
    std::chrono::milliseconds m_pause;
};
