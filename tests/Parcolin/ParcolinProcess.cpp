/*
 * Starts the binary as a child process and tracks it by its pid alone. The pid is positive until
 * Running or Stop has reaped the child and -1 afterwards, so both may be called again in any
 * order.
 */
#include "tests/Parcolin/ParcolinProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

ParcolinProcess::ParcolinProcess(std::chrono::milliseconds cycle) {
    std::vector<std::string> env;
    // An inherited cycle setting is dropped, so the one added below is the only one. 18 is the
    // length of the prefix with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PARCOLIN_CYCLE_MS=", 18) != 0) env.emplace_back(*e);
    env.push_back("PARCOLIN_CYCLE_MS=" + std::to_string(cycle.count()));
    // These pointers lead into the strings of env, which must not change until the spawn is done.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = PARCOLIN_BINARY;
    char* argv[] = {program, nullptr};
    const int rc = posix_spawn(&m_pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + std::string(program));
}

ParcolinProcess::~ParcolinProcess() { Stop(); }

bool ParcolinProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // Zero means the child still runs. Otherwise the pid is cleared, so a later Stop cannot kill a
    // process that has been given the same number.
    if (waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
}

void ParcolinProcess::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    // Waiting reaps the child and makes sure that it writes nothing more once Stop returns.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}
