// simctl [--cash] <instance> <command...>: sends one command to a simulated
// driver instance (with --cash, to a cash library stand-in instance) and
// prints its answer; exit status 0 for an "OK" answer.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/drivers/client/SimControlClient.h"

int main(int argc, char** argv) {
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
