#pragma once
// The central system simulator started by a test, with its control channel.
#include <string>

#include <gtest/gtest.h>

#include "platform/PathMap.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace testsupport {

class CentralSim {
public:
    explicit CentralSim(const std::vector<std::string>& arguments = {}) : m_process(KIV_CENTRALSIM_PATH, arguments) {
        EXPECT_TRUE(m_control.Connect(platform::InstallRoot() / "Run" / "centralsim.sock", 30000))
            << "centralsim did not start";
    }
    std::string Control(const std::string& line) { return m_control.Send(line); }
    // A command that must answer "ok" (with what follows it).
    void Send(const std::string& line) { EXPECT_EQ(Control(line).rfind("ok", 0), 0u) << line; }

private:
    SimProcess m_process;
    sim::ControlClient m_control;
};

}  // namespace testsupport
