#pragma once
// The dispenser's side of the serial line: acknowledges the host's ENQ and
// frames, and sends each reply as the dispenser does (DLE ENQ, the host's
// DLE ACK, the frame, the host's DLE ACK), with the faults it was asked for.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/f56/F56Dispenser.h"
#include "sim/serial/PtyEndpoint.h"

namespace sim::f56 {

class F56Line {
public:
    F56Line(PtyEndpoint& endpoint, F56Dispenser& dispenser) : m_endpoint(endpoint), m_dispenser(dispenser) {}

    // Serves the line until `stop` is set.
    void Run(const std::atomic<bool>& stop);

private:
    std::optional<std::uint8_t> Next(std::chrono::milliseconds timeout);
    void OnFrame();
    void SendReply(std::vector<std::uint8_t> data, const Faults& faults);
    // Waits for the host's DLE ACK; other bytes are kept for the main loop.
    bool WaitForAck(std::chrono::milliseconds timeout);
    void Send(std::vector<std::uint8_t> bytes);

    PtyEndpoint& m_endpoint;
    F56Dispenser& m_dispenser;
    std::deque<std::uint8_t> m_kept;
};

}  // namespace sim::f56
