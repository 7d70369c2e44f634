/*
 * Reads and writes through two overlapped records that belong to the link. Both reads clear the
 * read record, wait for a first byte and then differ in how they wait for the rest: ReadWaiting
 * until the input is quiet, ReadPort until a count is reached. ReadNow fetches the bytes under the
 * port lock and fills the record.
 */
#include "rororoduz/src/rs232_asynchrone_2/CRs232_Asynchrone2.h"

#include <algorithm>

namespace {

constexpr COMMTIMEOUTS kTimeouts{1, 1, 1, 50, 500};

}  // namespace

CRs232_Asynchrone2::CRs232_Asynchrone2() : CRs232_Asynchrone2(Waits{}) {}

CRs232_Asynchrone2::CRs232_Asynchrone2(Waits waits)
    : CRs232Link(OpenStyle{kTimeouts, true, true, true, true}), m_waits(waits) {
    // The records point at events inside this object, so they last exactly as long as the link.
    m_ReadOverlapped.hEvent = &m_readEvent;
    m_WriteOverlapped.hEvent = &m_writeEvent;
}

void CRs232_Asynchrone2::WaitForFirstInput() {
    ClearOverlapped(m_ReadOverlapped);
    WaitForBytes(1, m_waits.commEvent);
}

BOOL CRs232_Asynchrone2::ReadNow(std::span<std::uint8_t> buffer, std::uint32_t* read) {
    std::lock_guard lock(m_csPort);
    const auto got = ReadBytes(buffer, m_waits.pendingRead);
    *read = got ? static_cast<std::uint32_t>(*got) : 0;
    m_ReadOverlapped.Internal = got ? 0 : 1;
    m_ReadOverlapped.InternalHigh = *read;
    return got.has_value();
}

BOOL CRs232_Asynchrone2::ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read) {
    *read = 0;
    WaitForFirstInput();
    // Until input came and then stayed the same for the settle gap.
    const auto deadline = Clock::now() + m_waits.settle;
    std::size_t waiting = Waiting();
    while (Clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // Asks for one byte more than is there: with 12 waiting it waits for a 13th, and if none
        // comes within the gap the input is complete. With nothing waiting the loop goes on until
        // the settle time is over.
        if (!WaitForBytes(waiting + 1, std::min(m_waits.settleGap, left)) && waiting > 0) break;
        waiting = Waiting();
    }
    waiting = Waiting();
    return ReadNow(buffer.first(std::min(waiting, buffer.size())), read);
}

BOOL CRs232_Asynchrone2::ReadPort(std::span<std::uint8_t> buffer, std::uint32_t count, std::uint32_t* read) {
    *read = 0;
    WaitForFirstInput();
    // The outcome does not matter: after a time-out ReadNow still takes what came.
    WaitForBytes(count, m_waits.queue);
    return ReadNow(buffer.first(std::min<std::size_t>(count, buffer.size())), read);
}

BOOL CRs232_Asynchrone2::WritePort(std::span<const std::uint8_t> buffer) {
    std::lock_guard lock(m_csPort);  // two threads may write: the record is the link's
    ClearOverlapped(m_WriteOverlapped);
    const bool written = WriteBytes(buffer);
    m_WriteOverlapped.InternalHigh = written ? buffer.size() : 0;
    return written;
}
