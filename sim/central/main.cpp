// centralsim: the station's central system as the machine meets it. Takes
// commands on $KIV_ROOT/Run/centralsim.sock, one a line:
//   presence ...   see PresenceSender.h
//   ntp ...        see NtpResponder.h
//   sethandler, read, bulkread, write, notifies: see CentralOrb.h
//   sequence, ftpcontext: see TelecommandScript.h
//   quit           ends the program
// Ends on SIGTERM, SIGINT or SIGHUP. "--unix PATH": the ORB listens on that Unix socket only.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "sim/central/CentralOrb.h"
#include "sim/central/NtpResponder.h"
#include "sim/central/PresenceSender.h"
#include "sim/central/TelecommandScript.h"
#include "sim/control/ControlServer.h"
#include "sim/serial/StopSignals.h"

int main(int argc, char** argv) {
    const std::atomic<bool>& stop = sim::InstallStopSignals();
    std::atomic<bool> quit{false};
    sim::central::PresenceSender presence;
    sim::central::NtpResponder ntp;
    const std::string unixPath = argc == 3 && std::string(argv[1]) == "--unix" ? argv[2] : "";
    sim::central::CentralOrb orb(unixPath);
    sim::ControlServer control;
    const bool started = control.Start(sim::ControlSocketPath("centralsim.sock"), [&](const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (verb == "presence") return presence.Command(rest);
        if (verb == "ntp") return ntp.Command(rest);
        if (std::string answer = orb.Command(verb, rest); !answer.empty()) return answer;
        const auto call = [&](const std::string& v, const std::string& a) { return orb.Command(v, a); };
        if (std::string answer = sim::central::TelecommandScriptCommand(verb, rest, call); !answer.empty())
            return answer;
        if (verb == "quit") {
            quit = true;
            return std::string("ok");
        }
        return "error unknown command " + verb;
    });
    if (!started) {
        std::fprintf(stderr, "centralsim: cannot make the control socket\n");
        return 1;
    }
    while (!stop && !quit) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    control.Stop();
    presence.Stop();
    ntp.Stop();
    return 0;
}
