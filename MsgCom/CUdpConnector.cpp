/*
 * Runs a UDP listener as a replaceable worker: a thread, an eventfd that wakes it and flags that
 * tell how far it has come. The thread polls the eventfd and its socket together, and a datagram
 * passes the size, delivery and sender checks before the observer gets it on that same thread.
 * Changing the port retires the current worker and starts another, so two can exist for a while.
 * Retired workers wait in a list until they are joined, outside the lock that guards it.
 */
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

// Takes the address in network byte order, as recvfrom stores it, so no conversion is needed
// before inet_ntop.
std::string Dotted(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// One read takes the eventfd's whole count and resets it, so three signals sent before a wakeup
// cost a single pass. The loop ends because the descriptor is non-blocking and the next read
// fails; a blocking one would hang here.
void Drain(int control) {
    std::uint64_t count = 0;
    while (::read(control, &count, sizeof count) > 0) {
    }
}

}  // namespace

// The join comes before the close because the thread polls and drains this descriptor until it
// ends. A worker whose eventfd could not be made has no thread, hence both tests.
CUdpConnector::Worker::~Worker() {
    if (thread.joinable()) thread.join();
    if (control >= 0) ::close(control);
}

// Delivery starts off, so packets are dropped until NotifyOnNetworkActivity(true). The observer
// and trace are kept as plain pointers and must outlive the connector. The thread is started in
// the body, when the members it uses are already built.
CUdpConnector::CUdpConnector(IUdpObserver* observer, std::uint16_t port, CTrace* trace,
                             std::vector<std::uint32_t> allowed, Timing timing)
    : m_port(port), m_observer(observer), m_trace(trace), m_allowed(std::move(allowed)), m_timing(timing) {
    m_trace->Info("CUdpConnector - begin", port, __FILE__, __LINE__);
    Start();
    m_trace->Info("CUdpConnector - end", 0, __FILE__, __LINE__);
}

// Waits for every worker, including one still inside the observer's call. It must therefore not
// run on a listening thread, nor under a lock which that call needs.
CUdpConnector::~CUdpConnector() {
    m_trace->Info("~CUdpConnector - begin", 0, __FILE__, __LINE__);
    Retire();
    JoinEnded(true);
    m_trace->Info("~CUdpConnector - end", 0, __FILE__, __LINE__);
}

void CUdpConnector::Start() {
    auto worker = std::make_unique<Worker>();
    worker->control = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker->control < 0) {
        m_trace->Error("Start unable to create event_0", errno, __FILE__, __LINE__);
        return;
    }
    // The reference stays valid when the unique_ptr moves into m_current and later into m_retired,
    // since the Worker itself stays in place. The port is copied so that a later change of m_port
    // cannot reach this thread.
    Worker& started = *worker;
    const std::uint16_t port = m_port;
    {
        std::lock_guard guard(m_workersLock);
        m_current = std::move(worker);
    }
    started.thread = std::thread([this, &started, port] { LoopOnUdpSocketReception(started, port); });
}

void CUdpConnector::Retire() {
    std::lock_guard guard(m_workersLock);
    if (!m_current) return;
    // Cleared before the signal: a thread woken while the flag was still set would drain the event
    // and go back to an endless poll.
    m_current->running = false;
    Signal(*m_current, *m_trace);
    m_retired.push_back(std::move(m_current));
}

// With `all` false, takes just the workers that have set `ended`, the last step of their loop, so
// the join is brief. With `all` true it waits as long as the slowest one needs.
void CUdpConnector::JoinEnded(bool all) {
    std::vector<std::unique_ptr<Worker>> done;
    {
        std::lock_guard guard(m_workersLock);
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if (all || (*it)->ended) {
                done.push_back(std::move(*it));
                it = m_retired.erase(it);
            } else {
                ++it;
            }
        }
    }
    done.clear();  // joins, outside the lock
}

void CUdpConnector::Signal(Worker& worker, CTrace& trace) {
    const std::uint64_t one = 1;
    if (worker.control < 0 || ::write(worker.control, &one, sizeof one) != sizeof one) {
        trace.Error("WSASetEvent Error", errno, __FILE__, __LINE__);
    }
}

bool CUdpConnector::IsListening() const {
    std::lock_guard guard(m_workersLock);
    return m_current && m_current->listening;
}

void CUdpConnector::NotifyOnNetworkActivity(bool deliver) {
    m_trace->Info("NotifyOnNetworkActivity - begin", deliver ? 1 : 0, __FILE__, __LINE__);
    // The flag is read for each datagram, and those arriving while it is off are read and
    // discarded, not kept for later. Switching it off does not wait for an observer call already
    // under way.
    m_deliver = deliver;
    {
        std::lock_guard guard(m_workersLock);
        if (m_current) Signal(*m_current, *m_trace);
    }
    m_trace->Info("NotifyOnNetworkActivity - end", 0, __FILE__, __LINE__);
}

void CUdpConnector::SetNewUdpPort(std::uint16_t port) {
    m_trace->Info("SetNewUdpPort - begin", port, __FILE__, __LINE__);
    // The same port changes nothing, delivery included. Otherwise m_port must be set before Start,
    // which copies it for the new thread.
    if (port != m_port) {
        NotifyOnNetworkActivity(false);
        Retire();
        JoinEnded(false);
        m_port = port;
        Start();
        NotifyOnNetworkActivity(true);
    }
    m_trace->Info("CUdpConnector::SetNewUdpPort - end", port, __FILE__, __LINE__);
}

int CUdpConnector::MakeSocket(std::uint16_t port) {
    // Non-blocking, because poll can report a datagram that the kernel then discards; a blocking
    // recvfrom would hold the thread where the control event cannot wake it.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) {
        m_trace->Error("INVALID SOCKET - CREATE_SOCKET_ERROR", errno, __FILE__, __LINE__);
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_trace->Error("In LoopOnUdpSocketReception - bind function failed !", errno, __FILE__, __LINE__);
        ::close(sock);
        return -1;
    }
    return sock;
}

bool CUdpConnector::BackOff(Worker& worker, std::chrono::milliseconds& delay) {
    m_trace->Warning("LoopOnUdpSocketReception - socket made again after (ms)", static_cast<int>(delay.count()),
                     __FILE__, __LINE__);
    const auto until = std::chrono::steady_clock::now() + delay;
    // Affects the next wait, as `until` is already fixed. With the default timing the waits are 1,
    // 2, 4, 8, 16 and then 30 s, where doubling would give 32.
    delay = std::min(delay * 2, m_timing.lastBackOff);
    while (worker.running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd wake{worker.control, POLLIN, 0};
        // The cast cut off part of a millisecond, so one is added to avoid waking early. A signal
        // that does not stop the worker, such as a delivery change, is drained and the remaining
        // time is waited out.
        if (::poll(&wake, 1, static_cast<int>(left.count()) + 1) > 0) Drain(worker.control);
    }
    return false;
}

void CUdpConnector::LoopOnUdpSocketReception(Worker& worker, std::uint16_t port) {
    m_trace->Printf("LoopOnUdpSocketReception - begin", port, __FILE__, __LINE__);
    std::chrono::milliseconds delay = m_timing.firstBackOff;
    int sock = -1;
    while (worker.running) {
        if (sock < 0) {
            sock = MakeSocket(port);
            if (sock < 0) {
                if (!BackOff(worker, delay)) break;
                continue;
            }
            delay = m_timing.firstBackOff;
            worker.listening = true;
        }
        pollfd fds[2] = {{worker.control, POLLIN, 0}, {sock, POLLIN, 0}};
        const int woken = ::poll(fds, 2, -1);
        m_trace->Printf("LoopOnUdpSocketReception - wakeup on event", woken, __FILE__, __LINE__);
        const bool failed = woken < 0 && errno != EINTR;
        if (failed || (woken > 0 && (fds[1].revents & (POLLERR | POLLNVAL)))) {
            int error = errno;
            socklen_t size = sizeof error;
            // When poll itself succeeded, errno says nothing about the socket; its pending error
            // has to be fetched with SO_ERROR.
            if (!failed) ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size);
            m_trace->Error(failed ? "WSAEnumNetworkEvents ERROR" : "READ ERROR", error, __FILE__, __LINE__);
            ::close(sock);
            sock = -1;
            worker.listening = false;
            if (!BackOff(worker, delay)) break;
            continue;
        }
        if (woken <= 0) continue;
        // The control event goes first so that `running` is tested again before any datagram is
        // read. A datagram that arrived along with it stays queued, and the next poll reports it.
        if (fds[0].revents & POLLIN) {
            Drain(worker.control);
            continue;
        }
        if (fds[1].revents & POLLIN) Receive(worker, sock);
    }
    if (sock >= 0) ::close(sock);
    worker.listening = false;
    m_trace->Printf("Closing socket", 0, __FILE__, __LINE__);
    m_trace->Printf("LoopOnUdpSocketReception - end", 0, __FILE__, __LINE__);
    worker.ended = true;
}

void CUdpConnector::Receive(Worker& worker, int sock) {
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
    // A 1053-byte datagram reports 1053 and is dropped, though its first 1052 bytes filled the
    // packet.
    if (static_cast<std::size_t>(length) != sizeof packet) {
        m_trace->Debug("LoopOnUdpSocketReception - datagram of another size dropped", static_cast<int>(length),
                       __FILE__, __LINE__);
        return;
    }
    // `running` belongs to the worker, so a retired thread stays silent even after SetNewUdpPort
    // has switched delivery on again for its successor.
    if (!m_deliver || !worker.running) {
        m_trace->Debug("LoopOnUdpSocketReception - packet dropped, delivery off", 0, __FILE__, __LINE__);
        return;
    }
    if (!Admits(sender.sin_addr.s_addr)) return;
    // These seven fields are turned to host order in place; the rest of the packet reaches the
    // observer as received.
    for (std::uint32_t* field : {&packet.MagicNb, &packet.Version, &packet.TransportID, &packet.SpsId,
                                 &packet.StationID, &packet.RAStartTime, &packet.SeqNumber}) {
        *field = ntohl(*field);
    }
    // Called without any connector lock held. After a port change, a retired thread may still be
    // in this call when the new one enters it.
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
    bool warn = false;
    {
        // A retired and a current worker can both be here, so the map has its own lock. With the
        // default 60 s period, a sender refused at 0, 30 and 60 s is warned about at 0 and 60. At
        // 1024 entries the whole map is emptied, so a recent sender may be warned about again
        // sooner.
        std::lock_guard guard(m_warnedLock);
        const auto warned = m_refusedWarned.find(sender);
        if (warned == m_refusedWarned.end() || now - warned->second >= m_timing.warningPeriod) {
            if (m_refusedWarned.size() >= 1024) m_refusedWarned.clear();  // many senders: forget the old ones
            m_refusedWarned[sender] = now;
            warn = true;
        }
    }
    if (warn) {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                       "LoopOnUdpSocketReception - packet from %s dropped: not in CentralAddresses",
                       Dotted(sender).c_str());
    }
    return false;
}
