#pragma once
// The user-interface program's stand-in, started by a test on a free loopback
// port, with its control channel and the payloads it logged.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/control/ControlClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestRoot.h"

namespace mmitest {

inline std::uint16_t FreePort() { return testsupport::FreeLoopbackPort(); }

// A listening socket of this process on a free loopback port.
struct OwnListener {
    OwnListener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~OwnListener() { close(fd); }
    OwnListener(const OwnListener&) = delete;
    OwnListener& operator=(const OwnListener&) = delete;
    int fd = -1;
    std::uint16_t port = 0;
};

inline std::filesystem::path PeerLog(const testsupport::TestRoot& root) { return root.Path() / "Run/mmi-payloads.log"; }

// The lines the peer logged.
inline std::vector<std::string> LoggedLines(const testsupport::TestRoot& root) {
    std::vector<std::string> lines;
    std::ifstream in(PeerLog(root));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The payload lines (without the peer's own "# " lines).
inline std::vector<std::string> LoggedPayloads(const testsupport::TestRoot& root) {
    std::vector<std::string> payloads;
    for (const std::string& line : LoggedLines(root))
        if (line.rfind("# ", 0) != 0) payloads.push_back(line);
    return payloads;
}

// The peer on `port` with `script` lines ("pattern<TAB>answer"), and its control channel.
class PeerProcess {
public:
    PeerProcess(const testsupport::TestRoot& root, std::uint16_t port, const std::string& script = {}) {
        const auto scriptFile = root.WriteFile("peer.script", script);
        m_process = std::make_unique<testsupport::SimProcess>(
            KIV_MMI_PEER, std::vector<std::string>{"--port", std::to_string(port), "--script", scriptFile.string()});
        m_ready = m_control.Connect(root.Path() / "Run/mmi.sock");
    }
    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_process->Pid(); }
    std::string Control(const std::string& command) { return m_control.Send(command); }

private:
    std::unique_ptr<testsupport::SimProcess> m_process;
    sim::ControlClient m_control;
    bool m_ready = false;
};

}  // namespace mmitest
