#pragma once
// A real FTP server for the tests: pyftpdlib (tests/support/ftp_peer.py) on a
// loopback port of its own choosing, serving a folder, ended with the object.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TestRoot.h"

namespace testsupport {

class FtpPeer {
public:
    // Serves `served` to user/password; `work` holds its port file and command log.
    FtpPeer(const std::filesystem::path& served, const std::filesystem::path& work, const std::string& user,
            const std::string& password, const std::vector<std::string>& faults = {})
        : m_log(work / "peer.log") {
        const std::filesystem::path portFile = work / "peer.port";
        std::filesystem::create_directories(served);
        std::filesystem::remove(portFile);
        std::vector<std::string> arguments{std::string(KIV_TEST_SUPPORT_DIR) + "/ftp_peer.py",
                                           "--port-file",
                                           portFile.string(),
                                           "--root",
                                           served.string(),
                                           "--user",
                                           user,
                                           "--password",
                                           password,
                                           "--log",
                                           m_log.string()};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        m_process = std::make_unique<SimProcess>(KIV_TEST_PYTHON, arguments);
        if (WaitFor([&] { return std::filesystem::exists(portFile); }, std::chrono::seconds(30))) {
            std::ifstream in(portFile);
            in >> m_port;
        }
    }
    std::uint16_t Port() const { return m_port; }
    // The command verbs the server took, in order.
    std::vector<std::string> Commands() const {
        std::vector<std::string> verbs;
        std::ifstream log(m_log);
        for (std::string line; std::getline(log, line);) verbs.push_back(line);
        return verbs;
    }

private:
    std::filesystem::path m_log;
    std::unique_ptr<SimProcess> m_process;
    std::uint16_t m_port = 0;
};

}  // namespace testsupport
