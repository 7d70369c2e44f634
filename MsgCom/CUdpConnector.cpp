#include "MsgCom/CUdpConnector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kivtools/CTrace.h"

namespace {

std::string Dotted(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

}  // namespace

CUdpConnector::CUdpConnector(IUdpObserver* observer, std::uint16_t port, CTrace* trace,
                             std::vector<std::uint32_t> allowed, Timing timing)
    : m_port(port), m_observer(observer), m_trace(trace), m_allowed(std::move(allowed)), m_timing(timing) {
    m_trace->Info("CUdpConnector - begin", port, __FILE__, __LINE__);
    m_control = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_control < 0) {
        m_trace->Error("Start unable to create event_0", errno, __FILE__, __LINE__);
    } else {
        Start();
    }
    m_trace->Info("CUdpConnector - end", 0, __FILE__, __LINE__);
}

CUdpConnector::~CUdpConnector() {
    m_trace->Info("~CUdpConnector - begin", 0, __FILE__, __LINE__);
    Stop();
    if (m_control >= 0) ::close(m_control);
    m_trace->Info("~CUdpConnector - end", 0, __FILE__, __LINE__);
}

void CUdpConnector::Start() {
    m_running = true;
    m_thread = std::thread([this] { LoopOnUdpSocketReception(); });
}

void CUdpConnector::Stop() {
    if (!m_thread.joinable()) return;
    m_running = false;
    Signal();
    m_thread.join();
    // Drain the control event so the next thread starts quiet.
    std::uint64_t count = 0;
    if (m_control >= 0 && ::read(m_control, &count, sizeof count) < 0 && errno != EAGAIN) {
        m_trace->Error("WSAResetEvent Error", errno, __FILE__, __LINE__);
    }
}

void CUdpConnector::Signal() {
    const std::uint64_t one = 1;
    if (m_control < 0 || ::write(m_control, &one, sizeof one) != sizeof one) {
        m_trace->Error("WSASetEvent Error", errno, __FILE__, __LINE__);
    }
}

void CUdpConnector::NotifyOnNetworkActivity(bool deliver) {
    m_trace->Info("NotifyOnNetworkActivity - begin", deliver ? 1 : 0, __FILE__, __LINE__);
    m_deliver = deliver;
    Signal();
    m_trace->Info("NotifyOnNetworkActivity - end", 0, __FILE__, __LINE__);
}

void CUdpConnector::SetNewUdpPort(std::uint16_t port) {
    m_trace->Info("SetNewUdpPort - begin", port, __FILE__, __LINE__);
    if (port != m_port && m_control >= 0) {
        NotifyOnNetworkActivity(false);
        Stop();
        m_port = port;
        Start();
        NotifyOnNetworkActivity(true);
    }
    m_trace->Info("CUdpConnector::SetNewUdpPort - end", port, __FILE__, __LINE__);
}

int CUdpConnector::MakeSocket() {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) {
        m_trace->Error("INVALID SOCKET - CREATE_SOCKET_ERROR", errno, __FILE__, __LINE__);
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_trace->Error("In LoopOnUdpSocketReception - bind function failed !", errno, __FILE__, __LINE__);
        ::close(sock);
        return -1;
    }
    return sock;
}

bool CUdpConnector::BackOff(std::chrono::milliseconds& delay) {
    m_trace->Warning("LoopOnUdpSocketReception - socket made again after (ms)", static_cast<int>(delay.count()),
                     __FILE__, __LINE__);
    const auto until = std::chrono::steady_clock::now() + delay;
    delay = std::min(delay * 2, m_timing.lastBackOff);
    while (m_running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd wake{m_control, POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(left.count()) + 1) > 0) {
            std::uint64_t count = 0;
            (void)::read(m_control, &count, sizeof count);
        }
    }
    return false;
}

void CUdpConnector::LoopOnUdpSocketReception() {
    m_trace->Printf("LoopOnUdpSocketReception - begin", m_port, __FILE__, __LINE__);
    std::chrono::milliseconds delay = m_timing.firstBackOff;
    int sock = -1;
    while (m_running) {
        if (sock < 0) {
            sock = MakeSocket();
            if (sock < 0) {
                if (!BackOff(delay)) break;
                continue;
            }
            delay = m_timing.firstBackOff;
            m_listening = true;
        }
        pollfd fds[2] = {{m_control, POLLIN, 0}, {sock, POLLIN, 0}};
        const int woken = ::poll(fds, 2, -1);
        m_trace->Printf("LoopOnUdpSocketReception - wakeup on event", woken, __FILE__, __LINE__);
        if (woken < 0) {
            if (errno == EINTR) continue;
            m_trace->Error("WSAEnumNetworkEvents ERROR", errno, __FILE__, __LINE__);
            ::close(sock);
            sock = -1;
            m_listening = false;
            if (!BackOff(delay)) break;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)::read(m_control, &count, sizeof count);
            continue;
        }
        if (fds[1].revents & (POLLERR | POLLNVAL)) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size);
            m_trace->Error("READ ERROR", error, __FILE__, __LINE__);
            ::close(sock);
            sock = -1;
            m_listening = false;
            if (!BackOff(delay)) break;
            continue;
        }
        if (fds[1].revents & POLLIN) Receive(sock);
    }
    if (sock >= 0) ::close(sock);
    m_listening = false;
    m_trace->Printf("Closing socket", 0, __FILE__, __LINE__);
    m_trace->Printf("LoopOnUdpSocketReception - end", 0, __FILE__, __LINE__);
}

void CUdpConnector::Receive(int sock) {
    SpsUdpPacket packet{};
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    // MSG_TRUNC answers the datagram's whole length; nothing beyond the packet is read.
    const ssize_t length =
        ::recvfrom(sock, &packet, sizeof packet, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (length < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_trace->Error("READ ERROR", errno, __FILE__, __LINE__);
        }
        return;
    }
    if (static_cast<std::size_t>(length) != sizeof packet) {
        m_trace->Debug("LoopOnUdpSocketReception - datagram of another size dropped", static_cast<int>(length),
                       __FILE__, __LINE__);
        return;
    }
    if (!m_deliver) {
        m_trace->Debug("LoopOnUdpSocketReception - packet dropped, delivery off", 0, __FILE__, __LINE__);
        return;
    }
    if (!Admits(sender.sin_addr.s_addr)) return;
    for (std::uint32_t* field : {&packet.MagicNb, &packet.Version, &packet.TransportID, &packet.SpsId,
                                 &packet.StationID, &packet.RAStartTime, &packet.SeqNumber}) {
        *field = ntohl(*field);
    }
    m_observer->NetworkActivityUpdate(packet);
}

bool CUdpConnector::Admits(std::uint32_t sender) {
    if (m_allowed.empty()) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "LoopOnUdpSocketReception - packet from %s",
                       Dotted(sender).c_str());
        return true;
    }
    if (std::find(m_allowed.begin(), m_allowed.end(), sender) != m_allowed.end()) return true;
    const auto now = std::chrono::steady_clock::now();
    const auto warned = m_refusedWarned.find(sender);
    if (warned == m_refusedWarned.end() || now - warned->second >= m_timing.warningPeriod) {
        if (m_refusedWarned.size() >= 1024) m_refusedWarned.clear();  // many senders: forget the old ones
        m_refusedWarned[sender] = now;
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "LoopOnUdpSocketReception - packet from %s dropped: not in CentralAddresses",
                       Dotted(sender).c_str());
    }
    return false;
}
