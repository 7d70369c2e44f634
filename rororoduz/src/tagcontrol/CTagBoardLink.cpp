/*
 * Runs one request and its reply at a time over a serial line. Open configures the port, creates
 * the events used by the overlapped transfers and, last of all, the semaphore, without which
 * SendCommand fails at once. SendCommand then takes the semaphore, writes the frame, reads as many
 * bytes as the command's reply should have and checks their framing. The reply stays in one shared
 * buffer that the next exchange overwrites, so callers keep the Exchange alive while they use
 * Reply().
 */
#include "rororoduz/src/tagcontrol/CTagBoardLink.h"

#include <algorithm>

#include "platform/Format.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "rororoduz/src/tagcontrol/TagBoardFrame.h"

// The verify setting is read once here, and any value but 0 turns it on; a later change to the ini
// does not reach this object.
CTagBoardLink::CTagBoardLink(CDebugTracelog& trace, Style style, const std::string& verifyIni)
    : m_trace(trace),
      m_style(style),
      m_verifyChecks(ReadPrivateProfileInt("Rororoduz", "VerifyReceivedChecks", 1, verifyIni) != 0),
      m_link(CRs232_Asynchrone::Waits{}) {}

CTagBoardLink::~CTagBoardLink() { m_link.Close(); }

void CTagBoardLink::Trace(const std::string& text, int line) const { m_trace.Write(text, __FILE__, line); }

bool CTagBoardLink::Open(std::int32_t port, std::int32_t baudRate) {
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    settings.BaudRate = static_cast<std::uint32_t>(baudRate);
    settings.fBinary = 1;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.EvtChar = 0x0A;
    m_link.SetPortSettings(&settings, port);
    if (!m_link.OpenPort()) return false;
    if (!m_writeEvent) m_writeEvent = std::make_unique<platform::Event>(platform::Event::ResetMode::Auto);
    if (!m_readEvent) m_readEvent = std::make_unique<platform::Event>(platform::Event::ResetMode::Auto);
    m_writeOverlapped.hEvent = m_writeEvent.get();
    m_readOverlapped.hEvent = m_readEvent.get();
    // Made only after the port has opened. A repeated Open keeps the existing one, so an exchange
    // still in progress releases the same semaphore it took.
    if (!m_semaphore) m_semaphore = std::make_unique<std::binary_semaphore>(1);
    return true;
}

bool CTagBoardLink::WriteBytes(std::span<const std::uint8_t> frame) {
    if (m_style.traceBytes) Trace("Write Bytes: " + Hex(frame), __LINE__);
    ClearOverlapped(m_writeOverlapped);
    if (m_link.WritePort(frame, &m_writeOverlapped)) return true;
    Trace("WriteBytes - ERROR...", __LINE__);
    return false;
}

bool CTagBoardLink::ReadDirectBytes2(std::size_t offset, std::size_t count, std::uint32_t limitMs) {
    std::uint32_t read = 0;
    const bool ok = m_link.ReadPort(std::span(m_receive).subspan(offset), static_cast<std::int16_t>(count), &read,
                                    &m_readOverlapped, limitMs);
    // Counts what arrived even when the read fails, so Reply() shows a partial answer: 5 of 7
    // bytes returns false with a count of 5.
    m_receiveCount += read;
    if (m_style.traceBytes) Trace("Read Bytes: " + Hex(std::span(m_receive).subspan(offset, read)), __LINE__);
    if (ok && read == count) return true;
    Trace("ReadDirectBytes2 - ERROR", __LINE__);
    return false;
}

CTagBoardLink::Exchange CTagBoardLink::SendCommand(std::uint8_t command, std::uint32_t limitMs,
                                                   std::span<const std::uint8_t> data) {
    if (!m_semaphore) {
        Trace("Error handling..", __LINE__);
        // The null link tells the Exchange that there is nothing to release; once the semaphore is
        // taken, each return passes this instead.
        return {nullptr, kFailed};
    }
    if (!m_semaphore->try_acquire_for(std::chrono::milliseconds(500))) {
        if (m_style.traceLockTimeout) Trace("SendCommand - Timeout", __LINE__);
        return {nullptr, kLockTimeout};
    }
    if (m_style.setTimeouts) {
        // The per-byte time-out is 50 times the limit, held below the "no limit" value.
        const auto perByte =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{limitMs} * 50, MAXDWORD - 1));
        // Set under the semaphore, so another caller's limit cannot replace it during this
        // exchange. A limit of 200 gives 200 * 50 = 10000 per byte.
        m_link.SetTimeouts(COMMTIMEOUTS{1, perByte, limitMs, 50, 1});
    }
    const std::vector<std::uint8_t> frame = BuildBoardFrame(command, data.first(std::min(data.size(), kBoardDataMax)));
    if (!WriteBytes(frame)) {
        Trace("SendCommand Error WriteBytes", __LINE__);
        return {this, kFailed};
    }
    // ReadDirectBytes2 adds to the count, so it has to start from 0 for each exchange.
    m_receiveCount = 0;
    m_receive.fill(0);
    const std::size_t expected = BoardReplyLength(command);
    if (!ReadDirectBytes2(0, expected, limitMs)) {
        Trace("ReadBytes failure on send command response", __LINE__);
        return {this, kFailed};
    }
    if (!BoardReplyFramed(Reply())) {
        Trace("SendCommand - reply frame not valid (STX, LEN, ETX or CHK): " + Hex(Reply()), __LINE__);
        // With the check turned off, a reply of full length but wrong framing is traced and still
        // handed over as kDone.
        if (m_verifyChecks) return {this, kFailed};
    }
    return {this, kDone};
}
