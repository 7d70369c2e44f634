/*
 * Sends ICMP echo requests one at a time and returns the longest round trip. Ping opens the
 * socket, resolves the host and then, for each request, sends it, waits with poll and reads
 * datagrams until the matching reply arrives or the deadline passes. The send time travels inside
 * the request and comes back in the reply, so no table of open requests is kept. The only state
 * shared between calls is the pair of process-wide counters that number the requests.
 */
#include "kivtools/CPing.h"

#include "kivtools/CodePageText.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr int kDataBytes = 32;
// Room for the longest IPv4 header (60 bytes) and the 48-byte echo message; recvmsg cuts off
// whatever exceeds the buffer.
constexpr std::size_t kReceiveBytes = 324;
constexpr std::size_t kMinIpHeader = 20;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::size_t kIdOffset = 4;
constexpr std::size_t kSequenceOffset = 6;
constexpr std::size_t kTickOffset = 12;

// Process-wide identifier and sequence counters of the echo requests, 1 at start.
std::atomic<std::uint16_t> g_identifier{1};
std::atomic<std::uint16_t> g_sequence{1};

std::string Dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return {};
    return text;
}

// Copying allows any alignment and keeps the bytes in memory order, the way BuildEchoRequest
// stored them.
std::uint16_t Load16(const std::uint8_t* bytes) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

// Owns the descriptor, so the early returns of Ping close it without further code.
struct CPing::Socket {
    int fd = -1;
    bool datagram = false;  // a datagram ICMP socket: no IP header, identifier set by the kernel
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

CPing::CPing(CTrace* trace, std::chrono::milliseconds replyTimeout, std::chrono::milliseconds pause)
    : m_trace(trace), m_replyTimeout(replyTimeout), m_pause(pause) {}

// Adds the words in 32 bits so that carries gather in the upper half, then folds them back in
// until none is left. The words 0xFFFF and 0x0002 add up to 0x10001, which folds to 0x0002 and
// gives 0xFFFD.
std::uint16_t CPing::Checksum(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) sum += Load16(bytes + i);
    // An odd last byte counts as a word whose second byte in memory is zero.
    if (i < length) {
        std::uint16_t last = 0;
        std::memcpy(&last, bytes + i, 1);
        sum += last;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

CPing::EchoMessage CPing::BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t tick) {
    // Zeroing the message also clears the checksum field and bytes 8 to 11, which are not written
    // before the sum is taken.
    EchoMessage m{};
    m[0] = kEchoRequest;
    m[1] = 0;
    std::memcpy(&m[kIdOffset], &identifier, sizeof identifier);
    std::memcpy(&m[kSequenceOffset], &sequence, sizeof sequence);
    std::memcpy(&m[kTickOffset], &tick, sizeof tick);
    for (std::size_t i = 0; i < kDataBytes; ++i) m[16 + i] = static_cast<std::uint8_t>(0x20 + i);
    // Must come after all other fields are filled in and while bytes 2 and 3 are still zero, since
    // the sum covers the whole message.
    const std::uint16_t sum = Checksum(m.data(), m.size());
    std::memcpy(&m[2], &sum, sizeof sum);
    return m;
}

std::uint32_t CPing::Ping(std::uint32_t count, std::string_view host) {
    Socket socket;
    socket.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Set before the raw fallback, so it tells which kind was opened. ReceiveEchoReply needs it to
    // know whether an IP header precedes the message.
    socket.datagram = socket.fd >= 0;
    if (socket.fd < 0) socket.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket.fd < 0) {
        ReportError("socket()");
        return kFailed;
    }
    // Asks for the TTL as a control message, the only source of it on a datagram socket, where the
    // IP header is not delivered.
    const int on = 1;
    ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);

    std::string ansiHost;
    WideToAnsi(host, ansiHost);
    addrinfo hints{};
    // Limits the lookup to IPv4, so that ai_addr points to a sockaddr_in and the copy below has
    // the right size. Only the first address found is used.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (ansiHost.empty() || ::getaddrinfo(ansiHost.c_str(), nullptr, &hints, &found) != 0 || !found) {
        if (m_trace) m_trace->Error("Host not found", 0, __FILE__, __LINE__);
        return kFailed;
    }
    sockaddr_in destination{};
    std::memcpy(&destination, found->ai_addr, sizeof destination);
    ::freeaddrinfo(found);
    destination.sin_port = 0;
    std::string dotted;
    AnsiToWide(Dotted(destination.sin_addr), dotted);

    if (m_trace)
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Pinging %s [%s] with %d bytes of data.", host, dotted,
                       kDataBytes);
    // Compared after the lookup, so a name that resolves to this address is refused too.
    if (dotted == "127.0.0.1") {
        if (m_trace) m_trace->Error("Pinging Localhost - so returning error", 0, __FILE__, __LINE__);
        return kFailed;
    }

    // Stays 0 when count is 0.
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t identifier = 0;
        std::uint16_t sequence = 0;
        // A failed send is reported there and not handled here: no reply matches, and the request
        // ends as timed out.
        SendEchoRequest(socket, destination, identifier, sequence);

        // Datagrams that are not the reply to this request (other replies, our
        // own request seen by a raw socket) are passed over until the time-out.
        const auto deadline = std::chrono::steady_clock::now() + m_replyTimeout;
        bool waitFailed = false;
        bool answered = false;
        Reply reply;
        for (;;) {
            // The time left is worked out anew after each datagram, so unrelated traffic cannot
            // extend the wait. Rounding up turns 0.4 ms into 1 ms; cutting it to 0 would end the
            // wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const int ready = WaitForReply(socket, left);
            if (ready < 0) {
                ReportError("select()");
                waitFailed = true;
                break;
            }
            if (ready == 0) break;
            // Both 0 (another datagram) and -1 (failed receive) lead to another wait for the rest
            // of the time.
            if (ReceiveEchoReply(socket, destination, identifier, sequence, reply) == 1) {
                answered = true;
                break;
            }
        }
        if (waitFailed) break;
        if (!answered) {
            if (m_trace) m_trace->Error("Request Timed Out", 0, __FILE__, __LINE__);
            result = kFailed;
            // Goes on with the next request at once, without the pause.
            continue;
        }
        // reply.tick is the tick count this process put into the request, echoed back unchanged.
        const std::uint32_t elapsed = platform::TicksElapsed(reply.tick, platform::TickCount());
        if (m_trace)
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Reply[%d] from: %s : bytes=%d time=%d ms TTL=%d",
                           i + 1, reply.sender, kDataBytes, elapsed, reply.ttl);
        // kFailed is the largest 32-bit value, so after a time-out no later reply can replace it.
        // Replies of 12, 30 and 20 ms give 30.
        if (elapsed > result) result = elapsed;
        if (m_pause.count() > 0) std::this_thread::sleep_for(m_pause);
    }

    const int fd = socket.fd;
    // The descriptor is taken from the Socket first, otherwise its destructor would close the same
    // number a second time. Closing by hand lets a failure be reported.
    socket.fd = -1;
    if (::close(fd) != 0) ReportError("closesocket()");
    return result;
}

bool CPing::SendEchoRequest(const Socket& socket, const sockaddr_in& to, std::uint16_t& identifier,
                            std::uint16_t& sequence) {
    // Atomic additions give each request its own numbers; both counters wrap from 65535 to 0.
    identifier = g_identifier.fetch_add(1);
    sequence = g_sequence.fetch_add(1);
    const EchoMessage message = BuildEchoRequest(identifier, sequence, platform::TickCount());
    const ssize_t sent =
        ::sendto(socket.fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(message.size())) {
        ReportError("sendto()");
        return false;
    }
    if (socket.datagram) {
        // The kernel puts the socket's own identifier (its local port) into the request.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // Read after sendto, which binds the socket if it had no port yet. The port is in network
        // byte order, just as it stands in the message, so it compares equal to Load16 without
        // swapping. With the counter value kept instead, the replies would not match.
        if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) identifier = local.sin_port;
    }
    return true;
}

int CPing::WaitForReply(const Socket& socket, std::chrono::milliseconds timeout) {
    pollfd entry{socket.fd, POLLIN, 0};
    int ready = 0;
    // A signal does not count as a failure: the wait is started again with the same timeout.
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready;
}

int CPing::ReceiveEchoReply(const Socket& socket, const sockaddr_in& pinged, std::uint16_t identifier,
                            std::uint16_t sequence, Reply& reply) {
    std::uint8_t buffer[kReceiveBytes];
    // Aligned for cmsghdr because the CMSG macros read headers in place; there is room for one
    // int, the TTL.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    sockaddr_in from{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = ::recvmsg(socket.fd, &message, 0);
    if (received < 0) {
        ReportError("recvfrom()");
        return -1;
    }
    const std::size_t length = static_cast<std::size_t>(received);

    const std::uint8_t* icmp = buffer;
    std::size_t icmpLength = length;
    int ttl = 0;
    if (!socket.datagram) {
        if (length < kMinIpHeader) return 0;
        // The low four bits of the first byte give the header length in 32-bit words: 0x45 gives 5
        // * 4 = 20 bytes. The check below keeps the unsigned subtraction for icmpLength from
        // wrapping.
        const std::size_t headerLength = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
        if (headerLength < kMinIpHeader || headerLength > length) return 0;
        ttl = buffer[8];
        icmp = buffer + headerLength;
        icmpLength = length - headerLength;
    } else {
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int)))
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    // Guarantees that the reads below, up to the tick at bytes 12 to 15, stay within what was
    // received.
    if (icmpLength < kEchoSize) return 0;
    if (icmp[0] != kEchoReply || icmp[1] != 0) return 0;
    // A late reply to an earlier request carries that request's sequence number and is passed over
    // here.
    if (Load16(icmp + kIdOffset) != identifier || Load16(icmp + kSequenceOffset) != sequence) return 0;
    // Every process counts its requests from 1, and a raw socket sees the replies to
    // all of them: only one from the pinged host answers this request.
    if (from.sin_addr.s_addr != pinged.sin_addr.s_addr) return 0;

    std::memcpy(&reply.tick, icmp + kTickOffset, sizeof reply.tick);
    reply.ttl = ttl;
    reply.sender = Dotted(from.sin_addr);
    return 1;
}

void CPing::ReportError(const char* operation) {
    // Saved first, because the trace call may itself change errno.
    const int error = errno;
    if (m_trace) m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "%s  - WSAError: %d", operation, error);
}
