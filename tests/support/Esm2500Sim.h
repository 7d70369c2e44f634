#pragma once
// The coin change module simulator on COM<n> of the test's installation root,
// with its control channel.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PathMap.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace testsupport {

inline std::filesystem::path Esm2500SocketPath(int com) {
    return platform::InstallRoot() / "Run" / ("esm2500-COM" + std::to_string(com) + ".sock");
}

class Esm2500Sim {
public:
    // `program`: the esm2500sim executable; `arguments` go before the COM number.
    Esm2500Sim(const std::string& program, int com, std::vector<std::string> arguments = {})
        : m_process(program, WithCom(std::move(arguments), com)) {
        EXPECT_TRUE(m_control.Connect(Esm2500SocketPath(com), 30000)) << "esm2500sim did not start";
    }

    // One control command; its answer.
    std::string Control(const std::string& line) { return m_control.Send(line); }
    // A command that must answer "ok".
    void Set(const std::string& line) { EXPECT_EQ(Control(line), "ok") << line; }
    int Number(const std::string& query) { return std::stoi("0" + Control(query)); }

private:
    static std::vector<std::string> WithCom(std::vector<std::string> arguments, int com) {
        arguments.push_back(std::to_string(com));
        return arguments;
    }
    SimProcess m_process;
    sim::ControlClient m_control;
};

}  // namespace testsupport
