/*
 * Offers a line-based command channel over a Unix socket, with a matching blocking client. Create
 * prepares the socket and the stop descriptor, and the constructor starts a thread that runs
 * Serve, where one poll loop accepts clients, gathers their bytes into lines and sends back the
 * handler's answers. The destructor wakes that loop through the eventfd and joins the thread
 * before it releases the descriptors. ControlClient sends one line and waits for one line back.
 */
#include "sim/serial/ControlServer.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace fs = std::filesystem;

namespace {

bool FillAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path exactly as long as sun_path is refused too, because the terminating zero needs a
    // place.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Sends the whole text despite partial sends and interruptions. MSG_NOSIGNAL turns a vanished peer
// into an error return instead of a SIGPIPE.
bool SendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<ControlServer> ControlServer::Create(const fs::path& socketPath, Handler handler) {
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) return nullptr;
    std::error_code ec;
    fs::create_directories(socketPath.parent_path(), ec);
    // bind fails when the path already exists, so a socket left by an earlier run has to go first.
    fs::remove(socketPath, ec);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // bind creates the socket file under the current umask, so group and others are shut out from
    // the moment it exists. The old mask is put back straight after.
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    if (!bound || ::listen(fd, 8) != 0 || stop < 0) {
        ::close(fd);
        if (stop >= 0) ::close(stop);
        return nullptr;
    }
    return std::unique_ptr<ControlServer>(new ControlServer(fd, stop, socketPath, std::move(handler)));
}

ControlServer::ControlServer(int listenFd, int stopFd, fs::path path, Handler handler)
    : m_listenFd(listenFd), m_stopFd(stopFd), m_path(std::move(path)), m_handler(std::move(handler)) {
    // Started in the body, when every field that Serve reads has been set.
    m_thread = std::thread([this] { Serve(); });
}

// The loop polls without a timeout, so the eventfd write is what wakes it. The join waits for a
// running handler to return, and therefore the handler must not destroy the server itself.
ControlServer::~ControlServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    m_thread.join();
    std::error_code ec;
    fs::remove(m_path, ec);
    ::close(m_listenFd);
    ::close(m_stopFd);
}

void ControlServer::Serve() {
    std::map<int, std::string> clients;  // descriptor -> bytes of an unfinished line
    for (;;) {
        // Rebuilt each round: entry 0 is the stop signal, entry 1 the listener, and clients start
        // at 2. A client accepted in this round is first polled in the next.
        std::vector<pollfd> fds{{m_stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const auto& [fd, text] : clients) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) clients.emplace(client, std::string());
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            // Hang-ups and errors count as well; recv then returns no data and the client is
            // closed below.
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            char chunk[512];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            bool open = got > 0;
            std::string& text = clients[fd];
            if (open) text.append(chunk, static_cast<std::size_t>(got));
            // One read may hold several commands: "a\nb\nc" answers a and b and keeps c until its
            // line end arrives. Handlers run on this thread one at a time, so a slow one delays
            // all clients.
            for (auto end = text.find('\n'); open && end != std::string::npos; end = text.find('\n')) {
                std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                open = SendAll(fd, m_handler(line) + "\n");
            }
            // Finished lines are already gone from the text, so the limit concerns a single
            // unfinished line.
            if (!open || text.size() > 65536) {
                ::close(fd);
                clients.erase(fd);
            }
        }
    }
    for (const auto& [fd, text] : clients) ::close(fd);
}

ControlClient::ControlClient(const fs::path& socketPath, std::chrono::milliseconds patience) {
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) return;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Each attempt uses a new socket, as the state of one whose connect failed is unspecified.
        // The deadline is checked after the attempt, so even zero patience tries once.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_fd = fd;
            return;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ControlClient::~ControlClient() {
    if (m_fd >= 0) ::close(m_fd);
}

// Bytes received after the answer's line end stay in m_pending and are looked at first by the next
// call.
std::string ControlClient::Send(const std::string& line) {
    if (m_fd < 0 || !SendAll(m_fd, line + "\n")) return {};
    for (;;) {
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            std::string answer = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return answer;
        }
        char chunk[512];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        m_pending.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace sim
