/*
 * Runs the tagboardsim program as a child process and talks to it over its control socket for as
 * long as one object lives. The constructor spawns the child and opens a client on the socket path
 * that carries the COM number. Commands and their answers go through that client, and the
 * destructor drops it before it ends and reaps the child. A failed spawn shows only in Running, so
 * ask that first.
 */
#pragma once
// tagboardsim run for one test: started on COM<n> of the test's root, ended
// (by its pid) when the test ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/serial/ControlServer.h"

extern char** environ;

namespace tagtest {

class BoardSimulator {
public:
    BoardSimulator(const std::filesystem::path& root, int com, bool hopper) {
        std::vector<std::string> args{KIV_TAGBOARDSIM};
        if (hopper) args.push_back("--hopper");
        args.push_back(std::to_string(com));
        // These pointers go into the strings of args, so args must be complete by now and must
        // outlive the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, KIV_TAGBOARDSIM, nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
        m_control =
            std::make_unique<sim::ControlClient>(root / "Run" / ("tagboard-COM" + std::to_string(com) + ".sock"));
    }
    ~BoardSimulator() {
        m_control.reset();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Without the wait the ended child would stay behind as a zombie.
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    bool Running() const { return m_pid > 0 && m_control->Connected(); }
    std::string Send(const std::string& command) { return m_control->Send(command); }
    // The request frames the board received, as hex texts.
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        const std::string answer = Send("frames");
        // Skips a three-character prefix; behind it "A|B" gives A and B, and an answer with
        // nothing there gives no frames.
        std::size_t start = 3;
        while (start < answer.size()) {
            const std::size_t end = answer.find('|', start);
            frames.push_back(answer.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return frames;
    }

private:
    pid_t m_pid = -1;
    std::unique_ptr<sim::ControlClient> m_control;
};

}  // namespace tagtest
