#pragma once
// What the central link's benchmarks share: the message-communication settings on free
// loopback ports with centralsim's address listed, the supervision tags, the context
// folders, and centralsim started with its control channel and its manager's reference.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "kivtools/CContextFile.h"
#include "sim/control/ControlClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"

class CentralBenchSetup {
public:
    // `tags`: lines of [EVENT_SYNTHESIS_RULE]; the installation is `root`, the working folder its bin.
    CentralBenchSetup(const std::filesystem::path& root, const std::string& tags)
        : m_udpPort(Prepare(root, tags)), m_central(KIV_CENTRALSIM_PATH, {}) {
        if (m_control.Connect(root / "Run" / "centralsim.sock", 30000)) m_manager = m_control.Send("manager").substr(3);
    }
    bool Ready() const { return m_manager.rfind("IOR:", 0) == 0; }
    std::uint16_t UdpPort() const { return m_udpPort; }
    const std::string& Manager() const { return m_manager; }
    sim::ControlClient& Control() { return m_control; }

private:
    static std::uint16_t Prepare(const std::filesystem::path& root, const std::string& tags) {
        for (const char* folder : {"Data/Parameters", "Data/Context", "Data/Backup", "Run", "KIV_NTP", "D/KIV/log"})
            std::filesystem::create_directories(root / folder);
        std::filesystem::current_path(root / "bin");
        const std::uint16_t port = testsupport::FreeUdpPort();
        std::ofstream(root / "Data/Parameters/MsgCom.ini")
            << "[MSGCOM]\nTraceLevel=1\nUdpPort=" << port << "\nOrbPort=" << testsupport::FreeLoopbackPort()
            << "\nCentralAddresses=127.0.0.1\nPerformWarmAuthentication=0\n";
        std::ofstream(root / "Data/Parameters/SupervisionTag.ini") << "[EVENT_SYNTHESIS_RULE]\n" << tags;
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("..\\Data\\Backup");
        return port;
    }

    std::uint16_t m_udpPort;
    testsupport::SimProcess m_central;
    sim::ControlClient m_control;
    std::string m_manager;
};
