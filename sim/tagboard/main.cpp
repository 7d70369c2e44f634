// tagboardsim: the tag reader board or the hopper dispenser board on a pty.
//   tagboardsim [--hopper] <COM number>
// Links $KIV_ROOT/Run/COM<n> to its pty and takes control commands on
// $KIV_ROOT/Run/tagboard-COM<n>.sock (see TagBoard). Ends on SIGTERM, SIGINT or SIGHUP.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PathMap.h"
#include "sim/serial/ControlServer.h"
#include "sim/serial/PtyEndpoint.h"
#include "sim/tagboard/TagBoard.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

// Serves request frames until stopped: STX, LEN, then the rest of the frame.
void Serve(sim::PtyEndpoint& endpoint, sim::tagboard::TagBoard& board) {
    using namespace std::chrono_literals;
    while (!g_stop) {
        const auto first = endpoint.ReadByte(100ms);
        if (!first || *first != 0x02) continue;
        const auto length = endpoint.ReadByte(200ms);
        if (!length || *length < 5) continue;
        std::vector<std::uint8_t> frame{*first, *length};
        while (frame.size() < *length) {
            const auto byte = endpoint.ReadByte(200ms);
            if (!byte) break;
            frame.push_back(*byte);
        }
        if (frame.size() < *length) continue;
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
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const auto root = platform::InstallRoot();
    auto endpoint = sim::PtyEndpoint::Create(root, com);
    if (!endpoint) {
        std::fprintf(stderr, "tagboardsim: cannot make the pty for COM%d\n", com);
        return 1;
    }
    sim::PtyEndpoint& line = *endpoint;
    sim::tagboard::TagBoard board(kind, [&line](const std::vector<std::uint8_t>& reply) { line.Write(reply); });
    // The socket comes last: once it answers, the line is there.
    auto control = sim::ControlServer::Create(root / "Run" / ("tagboard-COM" + std::to_string(com) + ".sock"),
                                              [&board](const std::string& line) { return board.Control(line); });
    if (!control) {
        std::fprintf(stderr, "tagboardsim: cannot make the control socket for COM%d\n", com);
        return 1;
    }
    Serve(*endpoint, board);
    return 0;
}
