/*
 * Answers SNTP requests on a loopback UDP socket with replies shaped by a plan that can be changed
 * while it runs. Start opens the sockets and the stop eventfd, then launches Run, which polls them
 * and hands each request to Answer. Answer copies the plan under the mutex, builds the packet and
 * sends it, all on that one thread, so a delayed reply also holds up the requests behind it. Stop
 * signals the eventfd, joins the thread and only then closes the descriptors. Start leaves the
 * plan and both counters as they were.
 */
#include "sim/central/NtpResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/Clock.h"

namespace sim::central {
namespace {

// NTP counts seconds from 1900, the system clock from 1970; this is the distance between the two.
constexpr std::uint64_t kSecondsTo1970 = 2208988800u;

// The programs' clock plus the offset, as an NTP time stamp (32 bits of seconds: later eras wrap).
std::uint64_t Stamp(std::int64_t offsetSeconds) {
    const auto since = platform::Now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    const std::int64_t seconds = micros / 1000000 + offsetSeconds + static_cast<std::int64_t>(kSecondsTo1970);
    // The microseconds become a 32-bit binary fraction: 500000 gives 0x80000000, half of 2^32. The
    // shifted value stays below 2^52, so it cannot overflow.
    const std::uint64_t fraction = (static_cast<std::uint64_t>(micros % 1000000) << 32) / 1000000;
    return (static_cast<std::uint64_t>(seconds) << 32) | fraction;
}

// Writes the most significant byte first, the network order of NTP fields.
void Put(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

// Port 0 lets the system choose a free port. On failure nothing stays open and the result is -1.
int BoundSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

NtpResponder::~NtpResponder() { Stop(); }

// Stopping first makes a second call a restart, with a fresh eventfd that carries no earlier stop
// signal. After a partial failure, Stop closes whichever descriptors did open. The port is read
// back from the socket because the caller may have asked for 0.
std::uint16_t NtpResponder::Start(std::uint16_t port) {
    Stop();
    m_socket = BoundSocket(port);
    m_otherSocket = BoundSocket(0);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_socket < 0 || m_otherSocket < 0 || m_stopFd < 0) {
        Stop();
        return 0;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_thread = std::thread(&NtpResponder::Run, this);
    return ntohs(address.sin_port);
}

void NtpResponder::Stop() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
        // The thread still uses the descriptors, so they may be closed only after the join.
        m_thread.join();
    }
    for (int* fd : {&m_socket, &m_otherSocket, &m_stopFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void NtpResponder::SetPlan(const SNtpReplyPlan& plan) {
    std::lock_guard guard(m_mutex);
    m_plan = plan;
}

void NtpResponder::Run() {
    for (;;) {
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // The eventfd is never read, so it stays readable: a stop that interrupts a wait in Answer
        // is seen again here and ends the loop.
        if (fds[0].revents & POLLIN) return;
        if (!(fds[1].revents & POLLIN)) continue;
        unsigned char request[512];
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t got =
            ::recvfrom(m_socket, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        // An empty datagram or a failed receive is neither counted nor answered.
        if (got <= 0) continue;
        ++m_requests;
        Answer(request, static_cast<std::size_t>(got), &peer, peerLength);
    }
}

void NtpResponder::Answer(const unsigned char* request, std::size_t length, const void* peer, unsigned peerLength) {
    SNtpReplyPlan plan;
    {
        std::lock_guard guard(m_mutex);
        // Working on a copy leaves the mutex free during the waits below, so SetPlan does not
        // block; a new plan applies from the next request.
        plan = m_plan;
    }
    if (plan.silent) return;
    // Waits, but gives way to the stop.
    pollfd stop{m_stopFd, POLLIN, 0};
    // A result of 0 means the full delay passed; anything else drops the reply.
    if (plan.delay.count() > 0 && ::poll(&stop, 1, static_cast<int>(plan.delay.count())) != 0) return;
    if (plan.alignToSecond) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(platform::Now().time_since_epoch()).count() % 1000000;
        // At 400000 microseconds this waits 605 ms, ending about 5 ms into the next second.
        if (micros > 300000 && ::poll(&stop, 1, static_cast<int>((1000000 - micros) / 1000 + 5)) != 0) return;
    }
    // At least 48 bytes are allocated so that the fixed header writes below fit even for a smaller
    // planned size; the resize before sending cuts or keeps the length.
    std::vector<unsigned char> reply(std::max<std::size_t>(plan.size, 48), 0);
    // Leap takes the top two bits, version the next three, mode the last three: 0, 4 and 4 give
    // 0x24.
    reply[0] = static_cast<unsigned char>((plan.leap << 6) | ((plan.version & 7) << 3) | (plan.mode & 7));
    reply[1] = static_cast<unsigned char>(plan.stratum);
    // The client's transmit stamp at byte 40 returns as the originate stamp at byte 24, by which a
    // client matches reply to request. A request under 48 bytes leaves it zero.
    if (length >= 48 && plan.origin != SNtpReplyPlan::EOrigin::Zero) std::memcpy(&reply[24], request + 40, 8);
    // Flipping one bit is enough to make the originate stamp differ from the request's.
    if (plan.origin == SNtpReplyPlan::EOrigin::Other) reply[31] ^= 1;
    // Taken after the waits, so the stamps show the sending time; receive and transmit get the
    // same value.
    const std::uint64_t now = Stamp(plan.offsetSeconds);
    Put(&reply[32], now);
    if (!plan.zeroTransmit) Put(&reply[40], now);
    reply.resize(plan.size);
    const int from = plan.fromOtherPort ? m_otherSocket : m_socket;
    if (::sendto(from, reply.data(), reply.size(), 0, static_cast<const sockaddr*>(peer), peerLength) >= 0) ++m_replies;
}

std::string NtpResponder::Command(const std::string& arguments) {
    std::istringstream words(arguments);
    std::string verb;
    words >> verb;
    if (verb == "start") {
        unsigned port = 0;
        words >> port;
        const std::uint16_t bound = Start(static_cast<std::uint16_t>(port));
        return bound ? "ok " + std::to_string(bound) : std::string("error cannot bind");
    }
    if (verb == "stop") {
        Stop();
        return "ok";
    }
    if (verb == "count") return "ok " + std::to_string(Requests()) + " " + std::to_string(Replies());
    if (verb != "set") return "error usage: ntp start [port] | set KEY=VALUE... | count | stop";
    // Starts from the current plan, so keys not named keep their values. The result is stored only
    // after the last word parses, so an error leaves the active plan unchanged.
    SNtpReplyPlan plan;
    {
        std::lock_guard guard(m_mutex);
        plan = m_plan;
    }
    for (std::string pair; words >> pair;) {
        const std::size_t equal = pair.find('=');
        if (equal == std::string::npos) return "error not KEY=VALUE: " + pair;
        const std::string key = pair.substr(0, equal);
        const std::string value = pair.substr(equal + 1);
        const long number = std::strtol(value.c_str(), nullptr, 10);
        if (key == "offset")
            plan.offsetSeconds = number;
        else if (key == "silent")
            plan.silent = number != 0;
        else if (key == "size")
            plan.size = static_cast<std::size_t>(std::clamp(number, 0L, 1024L));
        else if (key == "origin")
            plan.origin = value == "zero"    ? SNtpReplyPlan::EOrigin::Zero
                          : value == "other" ? SNtpReplyPlan::EOrigin::Other
                                             : SNtpReplyPlan::EOrigin::Echo;
        else if (key == "mode")
            plan.mode = static_cast<int>(number);
        else if (key == "version")
            plan.version = static_cast<int>(number);
        else if (key == "stratum")
            plan.stratum = static_cast<int>(number);
        else if (key == "leap")
            plan.leap = static_cast<int>(number);
        else if (key == "transmit")
            plan.zeroTransmit = value == "zero";
        else if (key == "fromport")
            plan.fromOtherPort = value == "other";
        else if (key == "delay")
            plan.delay = std::chrono::milliseconds(number);
        else if (key == "align")
            plan.alignToSecond = number != 0;
        else
            return "error unknown key " + key;
    }
    SetPlan(plan);
    return "ok";
}

}  // namespace sim::central
