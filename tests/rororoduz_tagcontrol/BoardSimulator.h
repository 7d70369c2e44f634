/*
 * Runs the board simulator as a child process and talks to it over a control socket, so that a
 * test can script the board with text commands and read back the requests it received. The process
 * is declared before the client and the flag because members are built in that order: the
 * simulator has to be launched before the connect is tried.
 */
#pragma once
// tagboardsim on COM<n> of the test's root, with its control channel; ended
// when the test ends.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PathMap.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace tagtest {

class BoardSimulator {
public:
    BoardSimulator(int com, bool hopper)
        : m_process(KIV_TAGBOARDSIM, Arguments(com, hopper)),
          m_connected(m_control.Connect(
              platform::InstallRoot() / "Run" / ("tagboard-COM" + std::to_string(com) + ".sock"), 30000)) {}

    bool Running() const { return m_process.Started() && m_connected; }
    std::string Send(const std::string& command) { return m_control.Send(command); }
    // The request frames the board received, as hex texts.
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        const std::string answer = Send("frames");
        // Skips the leading "ok " of the answer. "ok 0205|0207" gives two entries; an answer of
        // three characters or fewer gives none.
        std::size_t start = 3;
        while (start < answer.size()) {
            const std::size_t end = answer.find('|', start);
            frames.push_back(answer.substr(start, end - start));
            // The last frame has no separator after it; substr has already clipped its oversized
            // count to the end of the text.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return frames;
    }

private:
    static std::vector<std::string> Arguments(int com, bool hopper) {
        std::vector<std::string> arguments;
        if (hopper) arguments.push_back("--hopper");
        arguments.push_back(std::to_string(com));
        return arguments;
    }

    testsupport::SimProcess m_process;
    sim::ControlClient m_control;
    bool m_connected;
};

}  // namespace tagtest
