/*
 * Starts a program with fork and execv and ends it with a signal, keeping the pid above 0 only
 * while there is a child to reap.
 */
#include "tests/support/SimProcess.h"

#include <csignal>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal will come, so the child
        // checks and leaves.
        if (::getppid() != parent) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    m_pid = pid;
}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Stop() {
    if (m_pid <= 0) return true;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Polls up to 1000 times with 10 ms pauses, about 10 s, before SIGKILL.
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return true;
}

}  // namespace testsupport
