#pragma once
// The tests' side of a simulated driver instance's control socket.
#include <string>

#include "sim/drivers/client/SimControlClient.h"

namespace testsupport {

class SimDriverControl {
public:
    explicit SimDriverControl(const std::string& instance) : m_client(instance) {}

    // The answer line.
    std::string Send(const std::string& command) { return m_client.Send(command); }
    // True for an "OK" answer.
    bool Ok(const std::string& command) { return Send(command).rfind("OK", 0) == 0; }

private:
    SimControlClient m_client;
};

}  // namespace testsupport
