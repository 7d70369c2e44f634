#pragma once
// Client of a simulated driver instance's control socket
// "$KIV_ROOT/Run/sim-<instance>.sock", or of a cash library stand-in
// instance's "$KIV_ROOT/Run/SimCash-<instance>.sock": one command line out,
// one answer line back.
#include <string>

enum class ESimLibrary {
    Peripherals,  // libSimPeripherals.so
    Cash,         // libSimCash.so
};

class SimControlClient {
public:
    explicit SimControlClient(std::string instance, ESimLibrary library = ESimLibrary::Peripherals);
    ~SimControlClient();
    SimControlClient(const SimControlClient&) = delete;
    SimControlClient& operator=(const SimControlClient&) = delete;

    // The socket path of an instance name (letters, digits, '_' and '-' kept, at most 64).
    static std::string SocketPath(const std::string& instance, ESimLibrary library = ESimLibrary::Peripherals);

    // The answer line ("OK ..." or "ERR ..."), or "ERR no simulator at <path>"
    // when the socket cannot be reached. Connects on first use.
    std::string Send(const std::string& command);

private:
    bool Connect();

    const std::string m_path;
    int m_socket = -1;
    std::string m_pending;
};
