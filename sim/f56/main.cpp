// f56sim: the F56 bill dispenser on a pty.
//   f56sim [--baud <rate> [--bits <per byte>]] <COM number>
// Links $KIV_ROOT/Run/COM<n> to its pty and takes control commands on
// $KIV_ROOT/Run/f56-COM<n>.sock (see F56Dispenser). With --baud every byte it
// sends takes its wire time (11 bits for 8E1 by default).
// Ends on SIGTERM, SIGINT or SIGHUP.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PathMap.h"
#include "sim/control/ControlServer.h"
#include "sim/f56/F56Dispenser.h"
#include "sim/f56/F56Line.h"
#include "sim/serial/PtyEndpoint.h"
#include "sim/serial/StopSignals.h"

int main(int argc, char** argv) {
    unsigned long baud = 0;
    unsigned long bits = 11;
    int com = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--baud" || arg == "--bits") && i + 1 < argc)
            (arg == "--baud" ? baud : bits) = std::strtoul(argv[++i], nullptr, 10);
        else
            com = std::atoi(argv[i]);
    }
    if (com < 1 || bits == 0) {
        std::fprintf(stderr, "usage: f56sim [--baud <rate> [--bits <per byte>]] <COM number>\n");
        return 2;
    }
    const std::atomic<bool>& stop = sim::InstallStopSignals();
    auto endpoint = sim::PtyEndpoint::Create(platform::InstallRoot(), com);
    if (!endpoint) {
        std::fprintf(stderr, "f56sim: cannot make the pty for COM%d\n", com);
        return 1;
    }
    sim::PtyEndpoint& pty = *endpoint;
    pty.SetPacing(static_cast<std::uint32_t>(baud), static_cast<unsigned>(bits));
    sim::f56::F56Dispenser dispenser([&pty](std::uint32_t rate, unsigned perByte) { pty.SetPacing(rate, perByte); });
    sim::f56::F56Line line(pty, dispenser);
    // The socket comes last: once it answers, the line is there.
    sim::ControlServer control;
    if (!control.Start(sim::ControlSocketPath("f56-COM" + std::to_string(com) + ".sock"),
                       [&dispenser](const std::string& text) { return dispenser.Control(text); })) {
        std::fprintf(stderr, "f56sim: cannot make the control socket for COM%d\n", com);
        return 1;
    }
    line.Run(stop);
    return 0;
}
