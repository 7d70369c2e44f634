#include "mmi/CMMISocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kivtools/CTrace.h"
#include "mmi/AnswerSplitter.h"
#include "mmi/IMMIResponse.h"

namespace {

// How long one send call may block before the thread looks at the stop flag again.
constexpr timeval kSendSlice{0, 200 * 1000};

}  // namespace

std::uint16_t CMMISocket::DefaultPort() {
    if (const char* text = std::getenv("KIV_MMI_PORT"); text && *text) {
        char* end = nullptr;
        const long port = std::strtol(text, &end, 10);
        if (*end == '\0' && port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
    }
    return kDefaultPort;
}

CMMISocket::CMMISocket(IMMIResponse* receiver) : CMMISocket(receiver, Options{}) {}

CMMISocket::CMMISocket(IMMIResponse* receiver, Options options)
    : m_receiver(receiver), m_options(std::move(options)), m_trace(std::make_unique<CTrace>("MMI_SOCKET", 5)) {}

CMMISocket::~CMMISocket() { Close(); }

bool CMMISocket::Connect() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started) return m_connected.load();
        if (m_stopping) return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    if (inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    if (m_options.acceptPeer && !m_options.acceptPeer(m_options.port)) {
        m_trace->Warning("Connect - the listener on the port is not the user-interface program started here",
                         m_options.port, __FILE__, __LINE__);
        close(fd);
        return false;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendSlice, sizeof kSendSlice);
    // Each frame is a whole screen: out at once.
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started || m_stopping) {
            close(fd);
            return m_connected.load();
        }
        m_socket = fd;
        m_connected = true;
        m_started = true;
        m_sendThread = std::thread(&CMMISocket::SendMain, this);
        m_receiveThread = std::thread(&CMMISocket::ReceiveMain, this);
    }
    m_trace->Info("Connect - connected", m_options.port, __FILE__, __LINE__);
    return true;
}

int CMMISocket::Send(std::string_view text) {
    if (!m_connected) return -1;
    if (text.size() > kMaxPayload) {
        m_trace->Error("Send - a payload of a million bytes or more does not fit a frame, refused",
                       static_cast<int>(text.size() > 0x7FFFFFFF ? 0x7FFFFFFF : text.size()), __FILE__, __LINE__);
        return -1;
    }
    char length[8];
    std::snprintf(length, sizeof length, "%06zu", text.size());
    std::string frame;
    frame.reserve(6 + text.size());
    frame.append(length, 6).append(text);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_connected) return -1;
        m_queue.push_back(std::move(frame));
    }
    m_wake.notify_all();
    return 1;
}

void CMMISocket::Close() {
    std::thread sender;
    std::thread receiver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_connected = false;
        sender = std::move(m_sendThread);
        receiver = std::move(m_receiveThread);
    }
    m_wake.notify_all();
    // Wakes a receive or send that blocks on the connection.
    if (const int fd = m_socket.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
    if (sender.joinable()) sender.join();
    if (receiver.joinable()) receiver.join();
    if (const int fd = m_socket.exchange(-1); fd >= 0) close(fd);
}

void CMMISocket::Broken(const char* why) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = false;
    }
    m_wake.notify_all();
    if (!m_stopping) m_trace->Info(why, 0, __FILE__, __LINE__);
}

bool CMMISocket::SendAll(const std::string& frame) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        if (m_stopping) return false;
        const ssize_t n = send(m_socket.load(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;  // the peer reads slowly: go on with the rest
        } else {
            return false;
        }
    }
    return true;
}

void CMMISocket::SendMain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        // After a break the frames stay queued: nothing connects again.
        m_wake.wait(lock, [&] { return m_stopping || (m_connected && !m_queue.empty()); });
        if (m_stopping) return;
        const std::string frame = m_queue.front();
        lock.unlock();
        const bool ok = SendAll(frame);
        lock.lock();
        if (!ok) {
            lock.unlock();
            Broken("SendMain - the frame could not be sent, the link is down");
            lock.lock();
            continue;
        }
        m_queue.pop_front();
        m_wake.wait_for(lock, m_options.framePause, [&] { return m_stopping.load(); });
    }
}

void CMMISocket::ReceiveMain() {
    CAnswerSplitter splitter;
    std::vector<char> buffer(4096);
    std::vector<std::string> answers;
    while (!m_stopping) {
        const ssize_t n = recv(m_socket.load(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Broken(n == 0 ? "ReceiveMain - the user-interface program closed the link"
                          : "ReceiveMain - the link could not be read");
            return;
        }
        answers.clear();
        if (!splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), answers))
            m_trace->Error("ReceiveMain - more than 64 KiB without a complete answer, dropped", 0, __FILE__, __LINE__);
        for (const std::string& answer : answers)
            if (m_receiver && !m_stopping) m_receiver->MMIMessage(answer.c_str());
    }
}
