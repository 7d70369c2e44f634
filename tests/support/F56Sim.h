#pragma once
// The bill dispenser simulator on COM<n> of the test's installation root,
// with its control channel.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PathMap.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace testsupport {

class F56Sim {
public:
    // `program`: the f56sim executable; `arguments` go before the COM number.
    F56Sim(const std::string& program, int com, std::vector<std::string> arguments = {})
        : m_process(program, WithCom(std::move(arguments), com)) {
        EXPECT_TRUE(
            m_control.Connect(platform::InstallRoot() / "Run" / ("f56-COM" + std::to_string(com) + ".sock"), 30000))
            << "f56sim did not start";
    }

    std::string Control(const std::string& line) { return m_control.Send(line); }
    void Set(const std::string& line) { EXPECT_EQ(Control(line), "ok") << line; }
    int Number(const std::string& query) { return std::stoi("0" + Control(query)); }
    // The command data of the frames received, as hex.
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        std::stringstream all(Control("frames"));
        for (std::string f; std::getline(all, f, ';');) frames.push_back(f);
        return frames;
    }

private:
    static std::vector<std::string> WithCom(std::vector<std::string> arguments, int com) {
        arguments.push_back(std::to_string(com));
        return arguments;
    }
    SimProcess m_process;
    sim::ControlClient m_control;
};

}  // namespace testsupport
