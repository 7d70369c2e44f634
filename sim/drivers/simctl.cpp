// simctl <instance> <command...>: sends one command to a simulated driver
// instance and prints its answer; exit status 0 for an "OK" answer.
#include <cstdio>
#include <string>

#include "sim/drivers/client/SimControlClient.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: simctl <instance> <command...>\n");
        return 2;
    }
    std::string command;
    for (int i = 2; i < argc; ++i) command += (i > 2 ? " " : "") + std::string(argv[i]);
    SimControlClient client(argv[1]);
    const std::string answer = client.Send(command);
    std::printf("%s\n", answer.c_str());
    return answer.rfind("OK", 0) == 0 ? 0 : 1;
}
