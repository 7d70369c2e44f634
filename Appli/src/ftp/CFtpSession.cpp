/*
 * Serves one FTP client on a thread of its own. Run reads command lines and passes them to Handle
 * until that answers false, the client goes silent or away, or the server stops. USER and PASS
 * come first; a log-on sets the account, the root folder and the current folder that later
 * commands work on. PORT or PASV picks how the next transfer gets its data connection, which
 * OpenData then opens and uses up. Socket waits also watch the server's stop descriptor, so that
 * the server can join the thread soon after a stop.
 */
#include "Appli/src/ftp/CFtpSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "Appli/src/ftp/CFtpServer.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"

namespace fs = std::filesystem;

namespace {

enum class EWait { Ready, TimedOut, Stopped };

// Waits for the descriptor or the server's stop, the stop winning when both are there; a failed
// poll counts as a stop too. Ready also covers a hang-up or socket error, which the caller's next
// call on the socket reports. An interrupted poll starts again with the full timeout.
EWait WaitOn(int fd, short events, int stopFd, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN)) return EWait::Stopped;
        return ready == 0 ? EWait::TimedOut : EWait::Ready;
    }
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string QuotedPath(const std::string& path) {
    std::string out = "\"";
    // A quote inside the path is doubled, so a"b is sent as "a""b".
    for (char c : path) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "h1,h2,h3,h4,p1,p2" (PORT) or "|1|a.b.c.d|port|" (EPRT) into an IPv4 address.
std::optional<sockaddr_in> ParseAddress(const std::string& verb, const std::string& argument) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (verb == "PORT") {
        unsigned v[6];
        char tail = 0;
        // The trailing %c catches text after the sixth number: "1,2,3,4,5,6x" fills seven items
        // and is refused.
        if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
            return std::nullopt;
        for (unsigned n : v)
            if (n > 255) return std::nullopt;
        address.sin_addr.s_addr = htonl((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
        address.sin_port = htons(static_cast<std::uint16_t>((v[4] << 8) | v[5]));
        return address;
    }
    if (argument.size() < 7) return std::nullopt;
    // The client picks the delimiter by its first character. "|1|a.b.c.d|1025|" splits into three
    // fields; without the last delimiter there would be two and a refusal. Protocol 1 is IPv4.
    const char delimiter = argument[0];
    std::vector<std::string> fields;
    std::size_t start = 1;
    for (std::size_t end; (end = argument.find(delimiter, start)) != std::string::npos; start = end + 1)
        fields.push_back(argument.substr(start, end - start));
    if (fields.size() != 3 || fields[0] != "1" || inet_pton(AF_INET, fields[1].c_str(), &address.sin_addr) != 1)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long port = std::strtoul(fields[2].c_str(), &end, 10);
    if (fields[2].empty() || *end || port > 65535) return std::nullopt;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

}  // namespace

CFtpSession::CFtpSession(CFtpServer& server, UniqueFd control, const sockaddr_in& peer)
    : m_server(server), m_control(std::move(control)), m_peer(peer) {}

CFtpSession::~CFtpSession() {
    // Blocks until Run has returned, so the owner destroys a session once it has finished or the
    // server's stop has been raised.
    if (m_thread.joinable()) m_thread.join();
}

void CFtpSession::Start() {
    m_thread = std::thread([this] {
        Run();
        m_finished = true;
    });
}

void CFtpSession::Trace(int level, const char* text, const std::string& detail) {
    if (CTrace* trace = m_server.Trace())
        trace->Trace(level, 0, __FILE__, __LINE__, "FTP session %s: %s", text, detail);
}

bool CFtpSession::Reply(std::string_view text) {
    const std::string line = std::string(text) + "\r\n";
    return SendData(m_control.Get(), line);
}

bool CFtpSession::SendData(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take part of the bytes, so the loop goes on with the rest. The timeout counts
        // anew for each round, so a slow client that keeps reading is not cut off.
        if (WaitOn(fd, POLLOUT, m_server.StopFd(), m_server.Timeouts().data) != EWait::Ready) return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Takes one line from m_buffer, receiving more as needed. What follows the newline stays buffered
// for the next call, so commands sent together are answered in order. Text without its newline is
// dropped when the connection closes.
CFtpSession::ELine CFtpSession::ReadLine(std::string& line) {
    bool tooLong = false;
    for (;;) {
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (tooLong || line.size() > CFtpServer::kMaxLine) return ELine::TooLong;
            return ELine::Ok;
        }
        // Keeps the buffer bounded when no newline comes: past 4096 bytes it is emptied, and the
        // rest of the line is still read so that it is not taken for a new command.
        if (m_buffer.size() > CFtpServer::kMaxLine) {
            tooLong = true;  // drop what came so far; the line ends at the next newline
            m_buffer.clear();
        }
        if (WaitOn(m_control.Get(), POLLIN, m_server.StopFd(), m_server.Timeouts().idle) != EWait::Ready)
            return ELine::Closed;
        char chunk[4096];
        const ssize_t got = ::recv(m_control.Get(), chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return ELine::Closed;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

void CFtpSession::Run() {
    char peer[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &m_peer.sin_addr, peer, sizeof peer);
    Trace(CTrace::kInfo, "opened from", peer);
    if (Reply("220 FTP server ready.")) {
        for (;;) {
            std::string line;
            const ELine read = ReadLine(line);
            if (read == ELine::Closed) break;
            if (read == ELine::TooLong) {
                Trace(CTrace::kWarning, "refused a line over 4096 bytes from", peer);
                if (!Reply("500 Line too long.")) break;
                continue;
            }
            const std::size_t space = line.find(' ');
            // Without a space find gives npos, and substr then takes the whole line as the verb.
            // Further spaces stay in the argument: "STOR my file.txt" names "my file.txt".
            const std::string verb = Upper(line.substr(0, space));
            const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
            if (!Handle(verb, argument)) break;
        }
    }
    m_control.Reset();
    m_passiveFd.Reset();
    // The slot is given back however the session ended, while the logged-on state is cleared by
    // QUIT alone. A session that never logged on holds none.
    if (m_holdsSlot) m_server.CloseSessionOf(*m_user);
    Trace(CTrace::kInfo, "closed from", peer);
}

bool CFtpSession::HandlePass(const std::string& argument) {
    if (m_pendingUser.empty()) return Reply("503 Send USER first.");
    const CFtpUser* user = m_server.FindUser(m_pendingUser);
    const std::string name = std::exchange(m_pendingUser, std::string());
    // An unknown name and a wrong password share one path, with the same wait and the same
    // replies, so the answer does not tell which names exist.
    if (!user || !user->PasswordMatches(argument)) {
        Trace(CTrace::kWarning, "refused the log-on of", name);
        // Waits before answering, so guessing passwords is slow; the stop cuts the wait.
        pollfd stop{m_server.StopFd(), POLLIN, 0};
        if (::poll(&stop, 1, static_cast<int>(m_server.Timeouts().failedLogOn.count())) != 0) return false;
        // The first two refusals get 530; the third gets 421 and closes the session.
        if (++m_failedLogOns >= CFtpServer::kMaxFailedLogOns) {
            Reply("421 Too many failed log-ons, closing.");
            return false;
        }
        return Reply("530 Login incorrect.");
    }
    if (!m_server.OpenSessionOf(*user)) {
        Trace(CTrace::kWarning, "refused a session over the account's limit for", name);
        return Reply("530 Too many sessions of this account.");
    }
    // The slot is held from here on, and m_user marks the session as logged on: Handle lets the
    // file commands through once it is set, and they rely on m_root.
    m_user = user;
    m_holdsSlot = true;
    m_root.emplace(user->Home());
    m_current = "/";
    m_server.SetLoggedOn();
    Trace(CTrace::kInfo, "logged on", name);
    return Reply("230 Logged on.");
}

// Sends the refusal itself, so a caller that gets false must not reply again. Needs a logged-on
// session, since it reads m_user.
bool CFtpSession::Allowed(unsigned privilege) {
    if (m_user->Privileges() & privilege) return true;
    Reply("550 Permission denied.");
    return false;
}

// Turns the client's path into a real one: it is first normalised against the current folder, then
// resolved under the account's root. A failure in either step gives the same 550, sent from here,
// so callers just return. clientPath, when wanted, receives the path as the client sees it.
std::optional<fs::path> CFtpSession::Target(const std::string& argument, std::string* clientPath) {
    const std::optional<std::string> normal = CFtpRoot::Normalise(m_current, argument);
    std::optional<fs::path> real = normal ? m_root->Resolve(*normal) : std::nullopt;
    if (!real) {
        Trace(CTrace::kWarning, "refused a path outside its folder", argument);
        Reply("550 No such file or folder.");
        return std::nullopt;
    }
    if (clientPath) *clientPath = *normal;
    return real;
}

// Answers one command; false makes Run close the session. The order of the checks matters: what is
// allowed before a log-on comes first, and past the 530 check m_user and m_root are set.
bool CFtpSession::Handle(const std::string& verb, const std::string& argument) {
    if (verb == "QUIT") {
        Reply("221 Goodbye.");
        if (m_user) m_server.LoggedOff();
        return false;
    }
    if (verb == "USER") {
        if (m_user) return Reply("503 Already logged on.");
        m_pendingUser = argument.substr(0, 255);
        return Reply("331 Password required.");
    }
    if (verb == "PASS") {
        if (m_user) return Reply("503 Already logged on.");
        return HandlePass(argument);
    }
    if (verb == "NOOP") return Reply("200 OK.");
    if (!m_user) return Reply("530 Please log on with USER and PASS.");
    // RNTO must follow its RNFR: another command that gets this far drops the remembered name,
    // while NOOP, answered above, leaves it.
    if (verb != "RNTO") m_renameFrom.reset();

    if (verb == "SYST") return Reply("215 UNIX Type: L8");
    if (verb == "TYPE") {
        const std::string type = Upper(argument);
        if (type == "I" || type == "A" || type == "L 8" || type == "A N") return Reply("200 Type set to " + type + ".");
        return Reply("504 Type not supported.");
    }
    if (verb == "MODE") return Reply(Upper(argument) == "S" ? "200 Mode S." : "504 Mode not supported.");
    if (verb == "STRU") return Reply(Upper(argument) == "F" ? "200 Structure F." : "504 Structure not supported.");
    if (verb == "PWD" || verb == "XPWD") return Reply("257 " + QuotedPath(m_current) + " is the current folder.");
    if (verb == "CWD" || verb == "XCWD" || verb == "CDUP" || verb == "XCUP") {
        std::string clientPath;
        const auto real = Target(verb == "CDUP" || verb == "XCUP" ? std::string("..") : argument, &clientPath);
        if (!real) return true;
        std::error_code error;
        if (!fs::is_directory(*real, error)) return Reply("550 Not a folder.");
        // Changed once the folder is known to exist, so a failed CWD leaves the client where it
        // was.
        m_current = clientPath;
        return Reply("250 Folder changed to " + QuotedPath(m_current) + ".");
    }
    if (verb == "PORT" || verb == "EPRT") {
        HandlePort(verb, argument);
        return true;
    }
    if (verb == "PASV" || verb == "EPSV") {
        HandlePassive(verb == "EPSV");
        return true;
    }
    if (verb == "LIST" || verb == "NLST" || verb == "RETR" || verb == "STOR") return HandleTransfer(verb, argument);
    if (verb == "DELE" || verb == "MKD" || verb == "XMKD" || verb == "RMD" || verb == "XRMD" || verb == "RNFR" ||
        verb == "RNTO" || verb == "SIZE") {
        HandleFileCommand(verb, argument);
        return true;
    }
    Trace(CTrace::kWarning, "answered an unknown command", verb.substr(0, 16));
    return Reply("502 Command not implemented.");
}

void CFtpSession::HandlePort(const std::string& verb, const std::string& argument) {
    const std::optional<sockaddr_in> address = ParseAddress(verb, argument);
    if (!address) {
        Reply("501 Syntax error in the address.");
        return;
    }
    // Data goes only back to the client itself, never to a third host or a privileged port.
    if (address->sin_addr.s_addr != m_peer.sin_addr.s_addr || ntohs(address->sin_port) < 1024) {
        Trace(CTrace::kWarning, "refused a data address that is not the client's", argument.substr(0, 64));
        Reply("504 Data connections go only to the client's own address and a port of 1024 or more.");
        return;
    }
    // The latest choice wins: an earlier passive listener is closed. A refused address has
    // returned above and leaves the former choice in force.
    m_passiveFd.Reset();
    m_activeAddress = *address;
    m_dataMode = EDataMode::Active;
    Reply("200 " + verb + " command successful.");
}

void CFtpSession::HandlePassive(bool extended) {
    // Closed first, so its port is free again for the search below. If that finds none, the mode
    // stays None and the next transfer is answered 425.
    m_passiveFd.Reset();
    m_dataMode = EDataMode::None;
    // The local end of the control connection gives the address to listen on, one the client has
    // already reached.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(m_control.Get(), reinterpret_cast<sockaddr*>(&local), &length);
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const std::uint16_t first = m_server.DataPortFirst();
    const int count = first == 0 ? 1 : m_server.DataPortCount();
    bool bound = false;
    // Tries the ports in turn on the one socket. With first 100 and count 199 these are 100 to
    // 298; with first 0 there is one try, and the system picks the port.
    for (int i = 0; fd && i < count && !bound; ++i) {
        local.sin_port = htons(static_cast<std::uint16_t>(first == 0 ? 0 : first + i));
        bound = ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    if (!bound || ::listen(fd.Get(), 1) != 0) {
        Trace(CTrace::kError, "found no free passive data port", std::to_string(first));
        Reply("425 Cannot open a data port.");
        return;
    }
    length = sizeof local;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &length);
    m_passiveFd = std::move(fd);
    m_dataMode = EDataMode::Passive;
    const unsigned port = ntohs(local.sin_port);
    if (extended) {
        Reply(platform::Format("229 Entering Extended Passive Mode (|||%u|).", port));
        return;
    }
    const unsigned ip = ntohl(local.sin_addr.s_addr);
    // The port is split into two bytes: 298 becomes 1,42, as 1 * 256 + 42 = 298.
    Reply(platform::Format("227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", ip >> 24, (ip >> 16) & 255,
                           (ip >> 8) & 255, ip & 255, port >> 8, port & 255));
}

UniqueFd CFtpSession::OpenData() {
    // Resetting the mode makes a PORT or PASV good for one transfer, successful or not.
    const EDataMode mode = std::exchange(m_dataMode, EDataMode::None);
    const auto timeout = m_server.Timeouts().data;
    if (mode == EDataMode::Passive) {
        UniqueFd listener = std::move(m_passiveFd);
        if (WaitOn(listener.Get(), POLLIN, m_server.StopFd(), timeout) != EWait::Ready) return {};
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd data(::accept4(listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        // Only the client of this session may take its data connection.
        if (data && peer.sin_addr.s_addr != m_peer.sin_addr.s_addr) {
            Trace(CTrace::kWarning, "refused a data connection from another host", "");
            return {};
        }
        return data;
    }
    if (mode != EDataMode::Active) return {};
    // Non-blocking, so that connect returns at once and the wait for it obeys the timeout and the
    // stop.
    UniqueFd data(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!data) return {};
    if (::connect(data.Get(), reinterpret_cast<const sockaddr*>(&m_activeAddress), sizeof m_activeAddress) != 0) {
        if (errno != EINPROGRESS) return {};
        if (WaitOn(data.Get(), POLLOUT, m_server.StopFd(), timeout) != EWait::Ready) return {};
        // Writable means that the attempt is over, not that it worked; SO_ERROR tells which.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(data.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) return {};
    }
    return data;
}

// Fills out with one line per entry of a folder, or a single line for a file; false if the path
// does not exist or the folder cannot be read.
bool CFtpSession::Listing(const fs::path& folder, bool namesOnly, std::string& out) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    if (fs::is_directory(folder, error)) {
        for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry);
        if (error) return false;
    } else if (fs::exists(folder, error)) {
        entries.emplace_back(folder);
    } else {
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (namesOnly) {
            out += name + "\r\n";
            continue;
        }
        struct stat info {};
        // An entry that vanished meanwhile, or a link without a target, is left out.
        if (::stat(entry.path().c_str(), &info) != 0) continue;
        std::tm when{};
        const std::time_t modified = info.st_mtime;
        gmtime_r(&modified, &when);
        char date[32];
        std::strftime(date, sizeof date, "%b %d %H:%M", &when);
        // The permission text just tells folders from files; the real mode bits and owner are not
        // shown.
        out += platform::Format("%s 1 ftp ftp %13llu %s %s\r\n", S_ISDIR(info.st_mode) ? "drwxr-xr-x" : "-rw-r--r--",
                                static_cast<unsigned long long>(info.st_size), date, name);
    }
    return true;
}

// Checks the privilege, the path and the file before the 150 reply, so these refusals leave a
// prepared PORT or PASV usable. From 150 on, OpenData uses it up. False is returned when a reply
// cannot be sent.
bool CFtpSession::HandleTransfer(const std::string& verb, const std::string& argument) {
    const bool listing = verb == "LIST" || verb == "NLST";
    if (!Allowed(listing ? FTP_PRIV_LIST : verb == "RETR" ? FTP_PRIV_READ : FTP_PRIV_WRITE)) return true;
    // Listing options ("-la") are not paths.
    const std::string path = listing && !argument.empty() && argument.front() == '-' ? std::string() : argument;
    if (!listing && path.empty()) return Reply("501 A file name is needed.");
    const std::optional<fs::path> real = Target(path);
    if (!real) return true;
    std::error_code error;
    std::string payload;
    // Listings and files are built whole in memory before the data connection opens, so a missing
    // file or one that cannot be opened is still answered with 550.
    if (listing && !Listing(*real, verb == "NLST", payload)) return Reply("550 No such file or folder.");
    if (verb == "RETR") {
        if (!fs::is_regular_file(*real, error)) return Reply("550 Not a file.");
        std::ifstream in(*real, std::ios::binary);
        payload.assign(std::istreambuf_iterator<char>(in), {});
        if (!in && !in.eof()) return Reply("550 Cannot read the file.");
    }
    if (verb == "STOR" && fs::is_directory(*real, error)) return Reply("550 A folder has that name.");
    if (m_dataMode == EDataMode::None) return Reply("425 Use PORT or PASV first.");
    if (!Reply("150 Opening the data connection.")) return false;
    UniqueFd data = OpenData();
    if (!data) {
        Trace(CTrace::kWarning, "could not open the data connection for", verb);
        return Reply("425 Cannot open the data connection.");
    }
    if (verb != "STOR") {
        const bool sent = SendData(data.Get(), payload);
        // Closed before the reply, since the close tells the client that the data has ended.
        data.Reset();
        return Reply(sent ? "226 Transfer complete." : "426 Transfer aborted.");
    }
    // The upload lands under a hidden name and takes its own name only once complete.
    const fs::path partial = real->parent_path() / ("." + real->filename().string() + ".part");
    // An upload of "a.txt" is written as ".a.txt.part" beside its target, so the final rename
    // stays within one folder and a former file keeps its content until then.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    bool complete = static_cast<bool>(out);
    while (complete) {
        if (WaitOn(data.Get(), POLLIN, m_server.StopFd(), m_server.Timeouts().data) != EWait::Ready) {
            complete = false;
            break;
        }
        char chunk[65536];
        const ssize_t got = ::recv(data.Get(), chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // A negative result is a broken connection and spoils the upload; 0 is the client's
        // orderly close, the normal end of the file.
        if (got < 0) complete = false;
        if (got <= 0) break;
        complete = static_cast<bool>(out.write(chunk, got));
    }
    // Closing flushes the last bytes, and a failure shows in the stream's state, tested before the
    // rename.
    out.close();
    data.Reset();
    // The tests run left to right, so the rename happens only for a complete, written file; the
    // comma makes its error code the last test. A failed rename also drops the partial file.
    if (!complete || !out || (fs::rename(partial, *real, error), error)) {
        fs::remove(partial, error);
        Trace(CTrace::kWarning, "dropped an incomplete upload of", argument);
        return Reply("426 Transfer aborted, nothing stored.");
    }
    return Reply("226 Transfer complete.");
}

// Carries out the commands that change or measure files without a data connection. It sends the
// reply itself, and Handle goes on with the session whatever the outcome.
void CFtpSession::HandleFileCommand(const std::string& verb, const std::string& argument) {
    const unsigned privilege = verb == "SIZE"                    ? FTP_PRIV_READ
                               : verb == "MKD" || verb == "XMKD" ? FTP_PRIV_CREATE_DIR
                               : verb == "RMD" || verb == "XRMD" ? FTP_PRIV_REMOVE_DIR
                                                                 : FTP_PRIV_DELETE;
    if (!Allowed(privilege)) return;
    if (verb == "RNTO" && !m_renameFrom) {
        Reply("503 Send RNFR first.");
        return;
    }
    std::string clientPath;
    const std::optional<fs::path> real = Target(argument, &clientPath);
    if (!real) {
        m_renameFrom.reset();
        return;
    }
    std::error_code error;
    // The account's home itself must not be created, removed or renamed, nor be the target of a
    // rename.
    const bool isRoot = *real == m_root->Home();
    if (verb == "SIZE") {
        if (!fs::is_regular_file(*real, error)) {
            Reply("550 Not a file.");
            return;
        }
        Reply("213 " + std::to_string(fs::file_size(*real, error)));
    } else if (verb == "DELE") {
        Reply(fs::is_regular_file(*real, error) && fs::remove(*real, error) ? "250 Deleted." : "550 Cannot delete.");
    } else if (verb == "MKD" || verb == "XMKD") {
        // create_directory makes one level and answers false for a folder that exists already,
        // which gives 550. The reply names the client's path, not the real one.
        Reply(!isRoot && fs::create_directory(*real, error) ? "257 " + QuotedPath(clientPath) + " created."
                                                            : std::string("550 Cannot create the folder."));
    } else if (verb == "RMD" || verb == "XRMD") {
        // remove takes a folder only when it is empty; otherwise it sets the error and the answer
        // is 550.
        Reply(!isRoot && fs::is_directory(*real, error) && fs::remove(*real, error) ? "250 Folder removed."
                                                                                    : "550 Cannot remove the folder.");
    } else if (verb == "RNFR") {
        if (isRoot || !fs::exists(*real, error)) {
            Reply("550 No such file or folder.");
            return;
        }
        m_renameFrom = *real;
        Reply("350 Ready for RNTO.");
    } else {
        // The check at the top made sure there is a name; taking it out makes it good for one
        // RNTO, even if the rename fails.
        const fs::path from = *std::exchange(m_renameFrom, std::nullopt);
        if (!isRoot) fs::rename(from, *real, error);
        Reply(!isRoot && !error ? "250 Renamed." : "550 Cannot rename.");
    }
}
