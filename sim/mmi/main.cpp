// KIV_MMI: the user-interface program's stand-in.
//   KIV_MMI [--port N] [--script FILE]
// Listens on 127.0.0.1 at the port (default: KIV_MMI_PORT, else 12580),
// serves one client and ends when it leaves (or on SIGTERM, SIGINT, SIGHUP).
// Logs each payload as one line to $KIV_ROOT/Run/mmi-payloads.log ("# " lines
// for the connection and for a frame whose length field is not six digits),
// answers from the script (default: KIV_MMI.script beside the program) and
// takes control commands on $KIV_ROOT/Run/mmi.sock.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/PathMap.h"
#include "sim/control/ControlServer.h"
#include "sim/mmi/MmiPeer.h"
#include "sim/serial/StopSignals.h"

namespace {

std::uint16_t PortSetting() {
    const char* text = std::getenv("KIV_MMI_PORT");
    const long port = text ? std::strtol(text, nullptr, 10) : 0;
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 12580;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = PortSetting();
    std::filesystem::path script = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "KIV_MMI.script";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
        else if (option == "--script")
            script = argv[i + 1];
    }
    const std::atomic<bool>& stop = sim::InstallStopSignals();
    sim::mmi::MmiPeer peer(platform::InstallRoot() / "Run" / "mmi-payloads.log", sim::mmi::ReadScript(script));
    if (!peer.Listen(port)) {
        std::fprintf(stderr, "KIV_MMI: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    sim::ControlServer control;
    if (!control.Start(sim::ControlSocketPath("mmi.sock"), [&peer](const std::string& c) { return peer.Control(c); })) {
        std::fprintf(stderr, "KIV_MMI: cannot make the control socket\n");
        return 1;
    }
    peer.Serve(stop);
    return 0;
}
