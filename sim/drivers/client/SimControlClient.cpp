/*
 * Sends one command line over a Unix stream socket and waits for one answer line. Send connects
 * through Connect when no socket is open, and later calls reuse that connection. Bytes read past
 * an answer's newline stay in m_pending for the next call, so callers must take turns: nothing
 * here locks the socket or the buffer.
 */
#include "sim/drivers/client/SimControlClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/PathMap.h"

SimControlClient::SimControlClient(std::string instance, ESimLibrary library) : m_path(SocketPath(instance, library)) {}

SimControlClient::~SimControlClient() {
    if (m_socket >= 0) ::close(m_socket);
}

std::string SimControlClient::SocketPath(const std::string& instance, ESimLibrary library) {
    std::string safe;
    for (char c : instance)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') safe += c;
    // With the default library, the instance "door/1" gives the file name "sim-door1.sock".
    const char* prefix = library == ESimLibrary::Cash ? "SimCash-" : "sim-";
    return (platform::InstallRoot() / "Run" / (prefix + safe.substr(0, 64) + ".sock")).string();
}

bool SimControlClient::Connect() {
    if (m_socket >= 0) return true;
    sockaddr_un address{};
    // The equal case is refused too, because the copy below includes the terminating zero.
    if (m_path.size() >= sizeof address.sun_path) return false;
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    return true;
}

std::string SimControlClient::Send(const std::string& command) {
    if (!Connect()) return "ERR no simulator at " + m_path;
    const std::string line = command + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        // send may take only part of the line, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error return instead of a SIGPIPE, which would end the process by default.
        const ssize_t n = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return "ERR connection lost";
        sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    for (;;) {
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            std::string answer = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return answer;
        }
        const ssize_t n = ::read(m_socket, buffer, sizeof buffer);
        if (n <= 0) return "ERR connection lost";
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}
