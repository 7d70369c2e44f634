/*
 * Runs the listening side of the FTP server and keeps what its sessions share: the accounts, the
 * count of open sessions per account and the logged-on state. StartListening must succeed before
 * StartAccepting, which starts the thread that hands connections to CFtpSession objects. Session
 * threads call back to find accounts, take and return session slots and report log-on and log-off,
 * all under m_mutex. Stop is final: m_stopping is not cleared again, and the eventfd stays
 * readable, which wakes the polls of all these threads.
 */
#include "Appli/src/ftp/CFtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "Appli/src/ftp/CFtpSession.h"
#include "kivtools/CTrace.h"

bool CFtpUser::PasswordMatches(const std::string& given) const {
    // A length mismatch sets the first bit, and the loop still runs over the whole given text,
    // wrapping around the stored password. With "abc" stored, "abcabc" differs in no character yet
    // fails by its length.
    unsigned char difference = given.size() == m_password.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |=
            static_cast<unsigned char>(given[i] ^ m_password[i % std::max<std::size_t>(m_password.size(), 1)]);
    return difference == 0 && !m_password.empty();
}

CFtpServer::CFtpServer(CTrace* trace) : m_trace(trace), m_stopFd(::eventfd(0, EFD_CLOEXEC)) {}

CFtpServer::~CFtpServer() { Stop(); }

void CFtpServer::SetDataPortRange(std::uint16_t first, std::uint16_t count) {
    m_dataFirst = first;
    // A count of 0 becomes 1, so HandlePassive has a port to try.
    m_dataCount = std::max<std::uint16_t>(count, 1);
}

CFtpUser* CFtpServer::AddUser(const std::string& name, const std::string& password, const std::string& home) {
    std::error_code error;
    if (name.empty() || password.empty() || home.empty() || !std::filesystem::is_directory(home, error)) return nullptr;
    std::lock_guard guard(m_mutex);
    for (const auto& user : m_users)
        if (user->Name() == name) return nullptr;
    // Accounts are held by pointer and not removed here, so the address handed out stays good for
    // the sessions that keep it.
    m_users.push_back(std::make_unique<CFtpUser>(name, password, home));
    return m_users.back().get();
}

bool CFtpServer::StartListening() {
    if (!m_stopFd) return false;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!fd || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(m_port);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.Get(), 8) != 0)
        return false;
    socklen_t length = sizeof address;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    // Read back from the socket, since a configured port 0 lets the system choose.
    m_boundPort = ntohs(address.sin_port);
    m_listenFd = std::move(fd);
    return true;
}

bool CFtpServer::StartAccepting() {
    std::lock_guard guard(m_mutex);
    // Needs a listening socket and no earlier accept thread. The lock orders this with Stop, which
    // either finds the thread to join or has already set the flag that refuses the start.
    if (!m_listenFd || m_acceptThread.joinable() || m_stopping) return false;
    try {
        m_acceptThread = std::thread(&CFtpServer::AcceptLoop, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CFtpServer::Stop() {
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping.exchange(true)) return;
    }
    const std::uint64_t one = 1;
    if (m_stopFd) (void)!::write(m_stopFd.Get(), &one, sizeof one);
    // The accept thread goes first, so no session can be added after the list is emptied.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::list<std::unique_ptr<CFtpSession>> sessions;
    {
        std::lock_guard guard(m_mutex);
        // Swapped out so that the joins run without the lock: an ending session takes it in
        // CloseSessionOf, and joining under it would deadlock.
        sessions.swap(m_sessions);
    }
    sessions.clear();  // each joins its thread, which the stop woke
    m_listenFd.Reset();
    { std::lock_guard guard(m_mutex); }  // a waiter sees the stop before it waits, or is woken
    m_changed.notify_all();
}

void CFtpServer::ReapFinished() {
    // Declared before the guard, so it is destroyed after the unlock and the joins do not hold up
    // others.
    std::list<std::unique_ptr<CFtpSession>> finished;
    std::lock_guard guard(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        auto next = std::next(it);
        if ((*it)->Finished()) finished.splice(finished.end(), m_sessions, it);
        it = next;
    }
}

void CFtpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd.Get(), POLLIN, 0}, {m_stopFd.Get(), POLLIN, 0}};
        // Wakes now and then to join the threads of ended sessions.
        const int ready = ::poll(fds, 2, 1000);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
        ReapFinished();
        if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd control(::accept4(m_listenFd.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!control) continue;
        std::lock_guard guard(m_mutex);
        if (static_cast<int>(m_sessions.size()) >= kMaxConnections) {
            // Sent without waiting, because the lock is held and a slow client must not stall the
            // server.
            static constexpr char busy[] = "421 Too many connections, try later.\r\n";
            (void)!::send(control.Get(), busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (m_trace)
                m_trace->Warning("FTP server refused a connection over its limit", kMaxConnections, __FILE__, __LINE__);
            continue;
        }
        m_sessions.push_back(std::make_unique<CFtpSession>(*this, std::move(control), peer));
        m_sessions.back()->Start();
    }
}

CFtpUser* CFtpServer::FindUser(const std::string& name) const {
    std::lock_guard guard(m_mutex);
    for (const auto& user : m_users)
        if (user->Name() == name) return user.get();
    return nullptr;
}

bool CFtpServer::OpenSessionOf(const CFtpUser& user) {
    std::lock_guard guard(m_mutex);
    auto it = std::find_if(m_openCounts.begin(), m_openCounts.end(), [&](const auto& p) { return p.first == &user; });
    if (it == m_openCounts.end()) it = m_openCounts.insert(m_openCounts.end(), {&user, 0});
    // With the default limit of 1, the first log-on raises the count from 0 to 1 and a second is
    // refused until CloseSessionOf lowers it.
    if (it->second >= user.MaxSessions()) return false;
    ++it->second;
    return true;
}

void CFtpServer::CloseSessionOf(const CFtpUser& user) {
    std::lock_guard guard(m_mutex);
    for (auto& [owner, count] : m_openCounts)
        if (owner == &user && count > 0) --count;
}

void CFtpServer::SetLoggedOn() {
    {
        std::lock_guard guard(m_mutex);
        m_state.loggedOn = true;
    }
    m_changed.notify_all();
}

void CFtpServer::LoggedOff() {
    {
        std::lock_guard guard(m_mutex);
        m_state.loggedOn = false;
        // The counter keeps a quick log-off and log-on visible: a waiter that saw {true, 0} finds
        // {true, 1} and still wakes.
        ++m_state.logOffs;
    }
    m_changed.notify_all();
}

bool CFtpServer::IsLoggedOn() const { return GetLogState().loggedOn; }

SFtpLogState CFtpServer::GetLogState() const {
    std::lock_guard guard(m_mutex);
    return m_state;
}

std::optional<SFtpLogState> CFtpServer::WaitForChange(const SFtpLogState& seen) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopping.load() || !(m_state == seen); });
    if (m_stopping) return std::nullopt;
    return m_state;
}
