// simctl [--cash] <instance> <command...>: sends one command to a simulated
// driver instance (with --cash, to a cash library stand-in instance) and
// prints its answer; exit status 0 for an "OK" answer.
// simctl --socket <name> <command...>: the same to a device simulator's control
// socket <name> in the installation's Run folder (esm2500-COM1.sock, dio.sock, ...).
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "sim/drivers/client/SimControlClient.h"

namespace {

int SendToSocket(const std::string& name, const std::string& command) {
    sim::ControlClient client;
    if (!client.Connect(sim::ControlSocketPath(name), 2000)) {
        std::fprintf(stderr, "simctl: no simulator answers on %s\n", name.c_str());
        return 1;
    }
    const std::string answer = client.Send(command);
    std::printf("%s\n", answer.c_str());
    return answer.rfind("ok", 0) == 0 || answer.rfind("OK", 0) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--socket") == 0) {
        if (argc < 4) {
            std::fprintf(stderr, "usage: simctl --socket <name> <command...>\n");
            return 2;
        }
        std::string command;
        for (int i = 3; i < argc; ++i) command += (i > 3 ? " " : "") + std::string(argv[i]);
        return SendToSocket(argv[2], command);
    }
    int first = 1;
    ESimLibrary library = ESimLibrary::Peripherals;
    if (argc > 1 && std::strcmp(argv[1], "--cash") == 0) {
        library = ESimLibrary::Cash;
        ++first;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: simctl [--cash] <instance> <command...>\n");
        return 2;
    }
    std::string command;
    for (int i = first + 1; i < argc; ++i) command += (i > first + 1 ? " " : "") + std::string(argv[i]);
    SimControlClient client(argv[first], library);
    const std::string answer = client.Send(command);
    std::printf("%s\n", answer.c_str());
    return answer.rfind("OK", 0) == 0 ? 0 : 1;
}
