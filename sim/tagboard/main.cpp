// tagboardsim: the tag reader board or the hopper dispenser board on a pty.
//   tagboardsim [--hopper] <COM number>
// Links $KIV_ROOT/Run/COM<n> to its pty and takes control commands on
// $KIV_ROOT/Run/tagboard-COM<n>.sock (see TagBoard). Ends on SIGTERM, SIGINT or SIGHUP.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PathMap.h"
#include "sim/control/ControlServer.h"
#include "sim/serial/PtyEndpoint.h"
#include "sim/serial/StopSignals.h"
#include "sim/tagboard/TagBoard.h"

namespace {

// Serves request frames until stopped: STX, LEN, then the rest of the frame.
// A stray byte, a LEN below 5 or a frame cut short goes to the board as it
// came, which counts it as a bad frame.
void Serve(sim::PtyEndpoint& endpoint, sim::tagboard::TagBoard& board, const std::atomic<bool>& stop) {
    using namespace std::chrono_literals;
    while (!stop) {
        const auto first = endpoint.ReadByte(100ms);
        if (!first) continue;
        std::vector<std::uint8_t> frame{*first};
        if (*first == 0x02) {
            if (const auto length = endpoint.ReadByte(200ms)) {
                frame.push_back(*length);
                while (*length >= 5 && frame.size() < *length) {
                    const auto byte = endpoint.ReadByte(200ms);
                    if (!byte) break;
                    frame.push_back(*byte);
                }
            }
        }
        board.Handle(frame);
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto kind = sim::tagboard::TagBoard::Kind::Tag;
    int com = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hopper")
            kind = sim::tagboard::TagBoard::Kind::Hopper;
        else
            com = std::atoi(argv[i]);
    }
    if (com < 1) {
        std::fprintf(stderr, "usage: tagboardsim [--hopper] <COM number>\n");
        return 2;
    }
    const std::atomic<bool>& stop = sim::InstallStopSignals();

    const auto root = platform::InstallRoot();
    auto endpoint = sim::PtyEndpoint::Create(root, com);
    if (!endpoint) {
        std::fprintf(stderr, "tagboardsim: cannot make the pty for COM%d\n", com);
        return 1;
    }
    sim::PtyEndpoint& line = *endpoint;
    sim::tagboard::TagBoard board(kind, [&line](const std::vector<std::uint8_t>& reply) { line.Write(reply); });
    // The socket comes last: once it answers, the line is there.
    sim::ControlServer control;
    if (!control.Start(sim::ControlSocketPath("tagboard-COM" + std::to_string(com) + ".sock"),
                       [&board](const std::string& text) { return board.Control(text); })) {
        std::fprintf(stderr, "tagboardsim: cannot make the control socket for COM%d\n", com);
        return 1;
    }
    Serve(*endpoint, board, stop);
    return 0;
}
