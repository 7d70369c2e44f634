#pragma once
// The coin module's side of the serial line: takes the host's polls, command
// frames, ACK and EOT bytes, and answers as the module (and its faults) would.
#include <atomic>
#include <cstdint>
#include <vector>

#include "sim/esm2500/Esm2500Module.h"
#include "sim/serial/PtyEndpoint.h"

namespace sim::esm2500 {

class Esm2500Line {
public:
    Esm2500Line(PtyEndpoint& endpoint, Esm2500Module& module) : m_endpoint(endpoint), m_module(module) {}

    // Serves the line until `stop` is set.
    void Run(const std::atomic<bool>& stop);

private:
    void OnFrameStart();
    void Answer(bool isPoll, bool commandOk);
    void SendBlock(const Outgoing& message, Fault fault);
    void Send(std::vector<std::uint8_t> bytes);

    PtyEndpoint& m_endpoint;
    Esm2500Module& m_module;
    bool m_awaitingAck = false;  // a data block went out and its ACK is due
};

}  // namespace sim::esm2500
