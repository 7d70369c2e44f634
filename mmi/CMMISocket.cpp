/*
 * Keeps a TCP connection to the user-interface program, with one thread for each direction. Send
 * puts a length-prefixed frame in m_queue, SendMain writes the frames out one by one, and
 * ReceiveMain cuts the incoming bytes into answers and hands them to m_receiver on its own thread.
 * A thread that fails calls Broken, which marks the link down and shuts the socket so that the
 * other thread ends too. The descriptor is closed only after both threads are joined, by the next
 * Connect or by Close. Close sets m_stopping, after which Connect refuses.
 */
#include "mmi/CMMISocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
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

// The whole text has to be a number from 1 to 65535: "8080x" and "70000" both fall back to
// kDefaultPort.
std::uint16_t CMMISocket::DefaultPort() {
    if (const char* text = std::getenv("KIV_MMI_PORT"); text && *text) {
        char* end = nullptr;
        const long port = std::strtol(text, &end, 10);
        if (*end == '\0' && port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
    }
    return kDefaultPort;
}

CMMISocket::CMMISocket(IMMIResponse* receiver) : CMMISocket(receiver, Options{}) {}

// If eventfd fails, m_wakeFd is -1. poll skips a negative descriptor, so connecting still works,
// but Close can then no longer cut the wait short.
CMMISocket::CMMISocket(IMMIResponse* receiver, Options options)
    : m_receiver(receiver),
      m_options(std::move(options)),
      m_trace(std::make_unique<CTrace>("MMI_SOCKET", 5)),
      m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CMMISocket::~CMMISocket() {
    Close();
    // Comes after Close, which still writes to this descriptor.
    if (m_wakeFd >= 0) close(m_wakeFd);
}

// Returns a connected, blocking descriptor that the caller must close, or -1 with nothing left
// open. The socket starts non-blocking so that the wait for the connection can be bounded and
// interrupted.
int CMMISocket::Open() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    // Takes a numeric IPv4 address only; a host name such as "localhost" fails here.
    if (inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1) {
        close(fd);
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        // Until the listener takes it, the deadline passes or Close wakes us.
        const auto deadline = std::chrono::steady_clock::now() + m_options.connectTimeout;
        pollfd waits[2] = {{fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
        while (true) {
            // Worked out anew on each pass, so interrupted polls do not extend the deadline.
            // Rounding up turns a remaining 0.3 ms into 1 ms instead of giving up early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                m_trace->Warning("Connect - the listener did not take the connection in time, given up",
                                 static_cast<int>(m_options.connectTimeout.count()), __FILE__, __LINE__);
                close(fd);
                return -1;
            }
            const int ready = poll(waits, 2, static_cast<int>(std::min<long long>(left, 1 << 30)));
            if (ready < 0 && errno == EINTR) continue;
            // Tested before the connection itself, so a Close wins when both are ready.
            if (ready < 0 || waits[1].revents != 0) {
                close(fd);
                return -1;
            }
            if (ready > 0 && waits[0].revents != 0) break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A ready socket only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded or was refused, for example.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    // The link's threads use blocking calls.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Returns true at once when the link is up. Otherwise it clears away the broken connection before
// opening a new one, and no frame is carried over.
bool CMMISocket::Connect() {
    std::thread sender;
    std::thread receiver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return false;
        if (m_connected) return true;
        // The threads are moved out and joined without the lock, because they need m_mutex
        // themselves to finish; joining under it would deadlock.
        sender = std::move(m_sendThread);
        receiver = std::move(m_receiveThread);
    }
    // The threads of a connection that broke end by themselves.
    if (sender.joinable()) sender.join();
    if (receiver.joinable()) receiver.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only now is nobody using the old descriptor. Closed earlier, its number could be reused
        // while a thread still read from it.
        if (const int old = m_socket.exchange(-1); old >= 0) close(old);
    }
    // Runs without the lock, so that Close can get in and interrupt the wait.
    const int fd = Open();
    if (fd < 0) return false;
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
        // Close may have run during Open. Starting the threads now would leave them with nobody to
        // join them.
        if (m_stopping) {
            close(fd);
            return false;
        }
        // What was queued for the connection that broke is not for this one.
        m_queue.clear();
        // Set before the threads start, as ReceiveMain reads m_socket without taking the lock.
        m_socket = fd;
        m_connected = true;
        m_sendThread = std::thread(&CMMISocket::SendMain, this);
        m_receiveThread = std::thread(&CMMISocket::ReceiveMain, this);
    }
    m_trace->Info("Connect - connected", m_options.port, __FILE__, __LINE__);
    return true;
}

// Returns 1 once the frame is queued, which does not mean it was sent, and -1 when the link is
// down or the text is too long.
int CMMISocket::Send(std::string_view text) {
    if (!m_connected) return -1;
    if (text.size() > kMaxPayload) {
        m_trace->Error("Send - a payload of a million bytes or more does not fit a frame, refused",
                       static_cast<int>(text.size() > 0x7FFFFFFF ? 0x7FFFFFFF : text.size()), __FILE__, __LINE__);
        return -1;
    }
    char length[8];
    // The prefix is six digits counting bytes, not characters: "hello" becomes "000005hello". A
    // longer length would break the fixed width, hence the limit above.
    std::snprintf(length, sizeof length, "%06zu", text.size());
    std::string frame;
    frame.reserve(6 + text.size());
    frame.append(length, 6).append(text);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Asked again under the lock, since the link can break while the frame is being built.
        if (!m_connected) return -1;
        m_queue.push_back(std::move(frame));
    }
    m_wake.notify_all();
    return 1;
}

// Must not be called from m_receiver's MMIMessage: that runs on the receive thread, which would
// then join itself. A repeated call finds no threads and no socket left.
void CMMISocket::Close() {
    std::thread sender;
    std::thread receiver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_connected = false;
        sender = std::move(m_sendThread);
        receiver = std::move(m_receiveThread);
        // Wakes a receive or send that blocks on the connection.
        if (const int fd = m_socket.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    // Wakes a connection under way, and keeps every later one from waiting.
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0 && write(m_wakeFd, &one, sizeof one) < 0) {
        // Already woken: the counter is full only after many closes.
    }
    m_wake.notify_all();
    if (sender.joinable()) sender.join();
    if (receiver.joinable()) receiver.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const int fd = m_socket.exchange(-1); fd >= 0) close(fd);
}

void CMMISocket::Broken(const char* why) {
    bool was = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The exchange lets just the first caller shut the socket and trace the reason. After
        // Close the flag is already false, so an intended end stays silent.
        was = m_connected.exchange(false);
        // The other thread of the link ends too.
        if (const int fd = m_socket.load(); was && fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    m_wake.notify_all();
    if (was && !m_stopping) m_trace->Info(why, 0, __FILE__, __LINE__);
}

bool CMMISocket::SendAll(const std::string& frame) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        if (m_stopping) return false;
        // send may take only part of the frame, so each pass goes on from sent. MSG_NOSIGNAL turns
        // a closed peer into an error return instead of a SIGPIPE, which by default ends the
        // process.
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
        m_wake.wait(lock, [&] { return m_stopping || !m_connected || !m_queue.empty(); });
        // The thread ends with its connection.
        if (m_stopping || !m_connected) return;
        // Works on a copy with the lock released, so Send can queue more during a slow write. The
        // front is still the same frame afterwards: Send only appends, and Connect clears the
        // queue after joining this thread.
        const std::string frame = m_queue.front();
        lock.unlock();
        const bool ok = SendAll(frame);
        lock.lock();
        if (!ok) {
            lock.unlock();
            Broken("SendMain - the frame could not be sent, the link is down");
            return;
        }
        m_queue.pop_front();
        // Spaces the frames out. The predicate looks at m_stopping alone, so a new frame does not
        // shorten the pause but Close does.
        m_wake.wait_for(lock, m_options.framePause, [&] { return m_stopping.load(); });
    }
}

void CMMISocket::ReceiveMain() {
    // Local to the thread, so half an answer from a broken connection never runs into the next
    // one.
    CAnswerSplitter splitter;
    std::vector<char> buffer(4096);
    std::vector<std::string> answers;
    while (!m_stopping) {
        const ssize_t n = recv(m_socket.load(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the stream has ended, by the peer or by a shutdown made here.
        if (n <= 0) {
            Broken(n == 0 ? "ReceiveMain - the user-interface program closed the link"
                          : "ReceiveMain - the link could not be read");
            return;
        }
        answers.clear();
        // A read need not match an answer: one may span several reads, or several may come in one.
        // After a drop, the loop below still delivers whatever complete answers were returned.
        switch (splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), answers)) {
            case CAnswerSplitter::EFeed::Ok:
                break;
            case CAnswerSplitter::EFeed::TooLong:
                m_trace->Error("ReceiveMain - more than 64 KiB without a complete answer, dropped", 0, __FILE__,
                               __LINE__);
                break;
            case CAnswerSplitter::EFeed::TimedOut:
                m_trace->Error("ReceiveMain - an answer left incomplete too long, dropped", 0, __FILE__, __LINE__);
                break;
        }
        // m_stopping is checked before each answer, so the rest are skipped once Close begins. The
        // pointer handed over is valid only until the answers are cleared at the next read.
        for (const std::string& answer : answers)
            if (m_receiver && !m_stopping) m_receiver->MMIMessage(answer.c_str());
    }
}
