// esm2500sim: the coin change module on a pty.
//   esm2500sim [--baud <rate> [--bits <per byte>]] <COM number>
// Links $KIV_ROOT/Run/COM<n> to its pty and takes control commands on
// $KIV_ROOT/Run/esm2500-COM<n>.sock (see Esm2500Module::Control). With --baud
// every byte it sends takes its wire time (11 bits for 8E1 by default).
// Ends on SIGTERM, SIGINT or SIGHUP.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/PathMap.h"
#include "sim/control/ControlServer.h"
#include "sim/esm2500/Esm2500Line.h"
#include "sim/esm2500/Esm2500Module.h"
#include "sim/serial/PtyEndpoint.h"
#include "sim/serial/StopSignals.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: esm2500sim [--baud <rate> [--bits <per byte>]] <COM number>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long baud = 0;
    unsigned long bits = 11;
    int com = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--baud" || arg == "--bits") && i + 1 < argc) {
            (arg == "--baud" ? baud : bits) = std::strtoul(argv[++i], nullptr, 10);
        } else {
            com = std::atoi(argv[i]);
        }
    }
    if (com < 1 || bits == 0) return Usage();

    const std::atomic<bool>& stop = sim::InstallStopSignals();

    const auto root = platform::InstallRoot();
    auto endpoint = sim::PtyEndpoint::Create(root, com);
    if (!endpoint) {
        std::fprintf(stderr, "esm2500sim: cannot make the pty for COM%d\n", com);
        return 1;
    }
    endpoint->SetPacing(static_cast<std::uint32_t>(baud), static_cast<unsigned>(bits));
    sim::esm2500::Esm2500Module module;
    sim::esm2500::Esm2500Line line(*endpoint, module);
    // The socket comes last: once it answers, the line is there.
    sim::ControlServer control;
    if (!control.Start(sim::ControlSocketPath("esm2500-COM" + std::to_string(com) + ".sock"),
                       [&module](const std::string& text) { return module.Control(text); })) {
        std::fprintf(stderr, "esm2500sim: cannot make the control socket for COM%d\n", com);
        return 1;
    }
    line.Run(stop);
    return 0;
}
