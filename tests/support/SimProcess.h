#pragma once
// A simulator program started by a test: a child of the test process that
// inherits its KIV_ROOT, ends with it, and is ended (SIGTERM, then SIGKILL)
// when the object goes.
#include <sys/types.h>
#include <string>
#include <vector>

namespace testsupport {

class SimProcess {
public:
    SimProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Ends the program now; true when it had exited on its own or ended.
    bool Stop();

private:
    pid_t m_pid = -1;
};

}  // namespace testsupport
