/*
 * Lets each call choose whether to trace, and reads either what is waiting or a set count.
 */
#include "rororoduz/src/rs232_synchrone_2/CRs232_Synchrone_2.h"

#include <algorithm>

namespace {

constexpr COMMTIMEOUTS kTimeouts{65535, 0, 1000, 0, 1000};

}  // namespace

CRs232_Synchrone_2::CRs232_Synchrone_2() : CRs232_Synchrone_2(Waits{}) {}

CRs232_Synchrone_2::CRs232_Synchrone_2(Waits waits) : CRs232Link(OpenStyle{kTimeouts}), m_waits(waits) {}

BOOL CRs232_Synchrone_2::ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read, bool trace) {
    return ReadAllWaiting(buffer, read, m_waits.queue, trace);
}

BOOL CRs232_Synchrone_2::ReadPort(std::span<std::uint8_t> buffer, std::uint32_t* read, std::uint32_t count,
                                  bool trace) {
    *read = 0;
    // The size check comes first, so asking for 8 bytes with a 4-byte buffer fails without
    // waiting. The wait precedes taking m_csPort here, so this function does not hold it
    // meanwhile.
    if (count > buffer.size() || !WaitForBytes(count, m_waits.queue)) return false;
    std::lock_guard lock(m_csPort);
    const auto got = ReadBytes(buffer.first(count));
    if (!got) return false;
    *read = static_cast<std::uint32_t>(*got);
    // An empty read still returns true, so callers must check *read too.
    if (trace) Trace(*got ? HexLine(buffer.first(*got)) : std::string("No data Receive"));
    return true;
}

BOOL CRs232_Synchrone_2::WritePort(std::span<const std::uint8_t> buffer, bool trace) {
    std::lock_guard lock(m_csPort);
    const bool written = WriteBytes(buffer);
    if (trace) Trace(written ? HexLine(buffer) : std::string("Write Port Failed"));
    return written;
}
