/*
 * Offers blocking reads and writes that report their outcome in the caller's overlapped record.
 * ReadPort waits for a known number of bytes and ReadWaiting for whatever comes; both finish in
 * ReadNow, which fills the record. The record is optional except in the WaitForData overload that
 * takes one.
 */
#include "rororoduz/src/rs232_asynchrone/CRs232_Asynchrone.h"

#include <algorithm>

#include "platform/Format.h"

namespace {

// In the order of COMMTIMEOUTS: a read of 20 bytes has 20 + 1 = 21 ms, a write of 20 bytes 50 x 20
// + 1 = 1001 ms.
constexpr COMMTIMEOUTS kTimeouts{1, 1, 1, 50, 1};

}  // namespace

CRs232_Asynchrone::CRs232_Asynchrone() : CRs232_Asynchrone(Waits{}) {}

CRs232_Asynchrone::CRs232_Asynchrone(Waits waits)
    : CRs232Link(OpenStyle{kTimeouts, true, true, false, false}), m_waits(waits) {}

BOOL CRs232_Asynchrone::WritePort(std::span<const std::uint8_t> buffer, OVERLAPPED* overlapped) {
    std::lock_guard lock(m_csPort);
    const bool written = WriteBytes(buffer);
    // The count is all or nothing: a partial write is reported as 0 bytes.
    if (overlapped) overlapped->InternalHigh = written ? buffer.size() : 0;
    return written;
}

BOOL CRs232_Asynchrone::ReadNow(std::span<std::uint8_t> buffer, std::uint32_t* read, OVERLAPPED* overlapped) {
    const auto got = ReadBytes(buffer, m_waits.pendingRead);
    *read = got ? static_cast<std::uint32_t>(*got) : 0;
    if (overlapped) {
        overlapped->Internal = got ? 0 : 1;
        overlapped->InternalHigh = *read;
    }
    return got.has_value();
}

BOOL CRs232_Asynchrone::ReadPort(std::span<std::uint8_t> buffer, std::int16_t count, std::uint32_t* read,
                                 OVERLAPPED* overlapped, std::uint32_t limitMs) {
    // Held through the wait as well as the read, so a WritePort on another thread can be kept back
    // for up to limitMs.
    std::lock_guard lock(m_csPort);
    Trace(platform::Format("ReadPort: %d Byte(s) is expected", count));
    *read = 0;
    if (overlapped) ClearOverlapped(*overlapped);
    // A negative count is treated as 0, which skips the wait and reads into an empty span.
    const std::size_t expected = static_cast<std::size_t>(std::max<std::int16_t>(count, 0));
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::size_t waiting = Waiting();
    while (waiting < expected && Clock::now() < deadline) {
        Trace(platform::Format("ReadPort: %d Byte(s) waiting InQue but %d Byte(s) are expected ", waiting, count));
        // Rounded up so that a remainder below 1 ms does not become a wait of 0 and a busy loop.
        // With a limit of 120 ms the steps are about 50, 50 and 20 ms.
        const auto step =
            std::min(m_waits.queueCheck, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
        WaitForBytes(expected, step);
        waiting = Waiting();
    }
    Trace(platform::Format("ReadPort: %d Byte(s) waiting InQue", waiting));
    // The read is tried even when too few bytes came, and never goes past the buffer.
    const BOOL result = ReadNow(buffer.first(std::min(expected, buffer.size())), read, overlapped);
    Trace("ReadPort - END");
    return result;
}

BOOL CRs232_Asynchrone::ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read, OVERLAPPED* overlapped) {
    *read = 0;
    if (overlapped) ClearOverlapped(*overlapped);
    Trace("ReadPort - Read all the bytes ready on pipe");
    if (Waiting() > 0) {
        Trace("ReadPort - There is bytes in the inque");
    } else if (WaitForBytes(1, m_waits.commEvent)) {
        Trace("ReadPort - WaitCommEvent - hEvent received");
    } else {
        Trace("ReadPort - WaitCommEvent - hEvent WAIT_TIMEOUT");
    }
    // Taken only after the wait for input, so that writers can work meanwhile; the queue is
    // counted again under the lock.
    std::lock_guard lock(m_csPort);
    return ReadNow(buffer.first(std::min(Waiting(), buffer.size())), read, overlapped);
}

BOOL CRs232_Asynchrone::WaitForData() {
    if (!m_hComPort) return false;
    return m_hComPort->WaitForBytes(1, std::nullopt);
}

BOOL CRs232_Asynchrone::WaitForData(OVERLAPPED* overlapped) {
    if (!overlapped || !overlapped->hEvent) return false;
    return WaitForData();
}
