#pragma once
// FTP helpers of the tests: running a client program and reading its output,
// and a control connection driven line by line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// Runs the program with its arguments (no shell reads them) and answers what it printed.
inline std::string RunProgram(const std::vector<std::string>& arguments, int* exitCode = nullptr) {
    std::string command;
    for (const std::string& argument : arguments) {
        command += " '";
        for (char c : argument) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    command += " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
        const int status = ::pclose(pipe);
        if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

// Runs the ftplib client of tests/support with the steps given; one line per step.
inline std::vector<std::string> RunFtplib(std::uint16_t port, const std::vector<std::string>& steps) {
    std::vector<std::string> arguments{KIV_TEST_PYTHON, std::string(KIV_TEST_SUPPORT_DIR) + "/ftp_client.py",
                                       "127.0.0.1", std::to_string(port)};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    const std::string out = RunProgram(arguments);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

// A control connection; each reply is read whole (multi-line replies included).
class RawFtpClient {
public:
    explicit RawFtpClient(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawFtpClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawFtpClient(const RawFtpClient&) = delete;
    RawFtpClient& operator=(const RawFtpClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // The reply's first line, or "" when the connection closed or stayed silent for 20 s.
    std::string Reply() {
        for (;;) {
            const std::size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                if (line.size() >= 4 && line[3] == '-') {
                    m_first = m_first.empty() ? line : m_first;
                    continue;
                }
                std::string first = m_first.empty() ? line : m_first;
                m_first.clear();
                return first;
            }
            pollfd fd{m_fd, POLLIN, 0};
            if (m_fd < 0 || ::poll(&fd, 1, 20000) <= 0) return {};
            char chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0) return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    std::string Command(const std::string& line) {
        const std::string out = line + "\r\n";
        if (m_fd < 0 || ::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return {};
        return Reply();
    }
    std::string Code(const std::string& line) { return Command(line).substr(0, 3); }
    bool Send(const std::string& bytes) {
        return m_fd >= 0 &&
               ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Closes with a reset, as a peer that fails mid-transfer.
    void Abort() {
        const linger reset{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::string m_buffer;
    std::string m_first;
};

}  // namespace testsupport
