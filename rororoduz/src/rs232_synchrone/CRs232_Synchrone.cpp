/*
 * Passes reads and writes to the base link with tracing always on, under port timeouts fixed at
 * construction.
 */
#include "rororoduz/src/rs232_synchrone/CRs232_Synchrone.h"

namespace {

constexpr COMMTIMEOUTS kTimeouts{65535, 0, 1000, 0, 1000};

}  // namespace

CRs232_Synchrone::CRs232_Synchrone() : CRs232_Synchrone(Waits{}) {}

CRs232_Synchrone::CRs232_Synchrone(Waits waits) : CRs232Link(OpenStyle{kTimeouts}), m_waits(waits) {}

BOOL CRs232_Synchrone::ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read) {
    return ReadAllWaiting(buffer, read, m_waits.queue, true);
}

BOOL CRs232_Synchrone::WritePort(std::span<const std::uint8_t> buffer) {
    // Traced before the lock and the write, so the bytes are logged even if the write fails.
    Trace(HexLine(buffer));
    std::lock_guard lock(m_csPort);
    return WriteBytes(buffer);
}
