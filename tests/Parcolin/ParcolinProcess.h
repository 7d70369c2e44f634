#pragma once
// Runs the real parcolin binary with a shortened cycle, in the current
// KIV_ROOT, and ends it (only it) when destroyed.
#include <sys/types.h>
#include <chrono>

class ParcolinProcess {
public:
    explicit ParcolinProcess(std::chrono::milliseconds cycle);
    ~ParcolinProcess();
    ParcolinProcess(const ParcolinProcess&) = delete;
    ParcolinProcess& operator=(const ParcolinProcess&) = delete;

    bool Running();
    void Stop();

private:
    pid_t m_pid = -1;
};
