/*
 * Turns a Windows-style port description into an open platform port and its time-outs into
 * deadlines for each read and write. OpenPort configures a fresh port and only then makes it the
 * link's own; the transfer methods take one copy of the time-outs and work out when to stop. A
 * recursive lock guards the port and the time-outs, so a method that holds it can call another
 * that takes it. OpenPort puts the style's time-outs back, so a different set has to be given
 * after each open.
 */
#include "rororoduz/src/rs232/CRs232Link.h"

#include <algorithm>

#include "platform/Format.h"
#include "rororoduz/src/rs232/CommState.h"

CRs232Link::~CRs232Link() { Close(); }

std::string CRs232Link::DeviceName(std::int32_t portNumber) {
    // Win32 reserves the plain names only up to COM9; higher numbers open only through the device
    // namespace prefix.
    return platform::Format(portNumber < 10 ? "COM%d" : "\\\\.\\COM%d", portNumber);
}

std::string CRs232Link::TraceName(std::int32_t portNumber, std::uint32_t baudRate) {
    return platform::Format("D://KIV//log//Log_Com_%d_Baud_%ld", portNumber, baudRate);
}

std::string CRs232Link::HexLine(std::span<const std::uint8_t> bytes) {
    // "0x%02X " for each byte, without a format call per byte: a download block is 1249 of them.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Filling with spaces first supplies the separator, so the loop writes just four of every five
    // characters: 3 bytes give 15 characters, and an empty span gives an empty line.
    std::string line(bytes.size() * 5, ' ');
    char* out = line.data();
    for (const std::uint8_t b : bytes) {
        out[0] = '0';
        out[1] = 'x';
        out[2] = kDigits[b >> 4];
        out[3] = kDigits[b & 0x0F];
        out += 5;
    }
    return line;
}

void CRs232Link::Trace(std::string_view text, std::source_location where) const {
    // The log exists from the first OpenPort on; before that a trace is dropped. The default
    // argument records the caller's position, not this one.
    if (m_pTraceLog) m_pTraceLog->Write(text, where.file_name(), static_cast<int>(where.line()));
}

bool CRs232Link::OpenPort() {
    std::lock_guard lock(m_csPort);
    // The trace comes first, so a failed open still leaves its file.
    m_pTraceLog = std::make_unique<CDebugTracelog>(TraceName(m_nPortNumber, m_PortSettings.BaudRate), true);
    // The old port goes before the device is opened again, and a failed open therefore leaves the
    // link closed rather than on its former port.
    m_hComPort.reset();
    auto port = std::make_unique<platform::SerialPort>();
    if (!port->Open(DeviceName(m_nPortNumber))) {
        if (m_style.traceResult) Trace("Open Port failed..!!!");
        return false;
    }
    // Starting from the state the port reports keeps what the style does not set, such as the flow
    // control of a port that is not overlapped.
    DCB dcb = GetCommState(*port);
    dcb.BaudRate = m_PortSettings.BaudRate;
    dcb.ByteSize = m_PortSettings.ByteSize;
    dcb.Parity = m_PortSettings.Parity;
    dcb.StopBits = m_PortSettings.StopBits;
    if (m_style.eventChar) dcb.EvtChar = m_PortSettings.EvtChar;
    if (m_style.parityCheck) dcb.fParity = m_PortSettings.fParity;
    if (m_style.overlapped) {
        // Software flow control goes off so that 0x11 and 0x13 pass as data. The DTR and RTS
        // values reach the device only in this style, because the same flag is handed to
        // SetCommState as its modem-lines argument.
        dcb.fBinary = 1;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = 0;
        dcb.fNull = 0;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fAbortOnError = 1;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        if (m_style.parityCheck) dcb.EofChar = 0;
    } else {
        dcb.DCBlength = sizeof(DCB);
    }
    // A setting the device refuses does not fail the open.
    for (const auto& refused : SetCommState(*port, dcb, m_style.overlapped))
        Trace(platform::Format("SetCommState: %s refused by %s", refused, DeviceName(m_nPortNumber)));
    m_Timeouts = m_style.timeouts;
    m_hComPort = std::move(port);
    if (m_style.traceResult) Trace("Open port success...");
    return true;
}

bool CRs232Link::Close() {
    std::lock_guard lock(m_csPort);
    // Closing a closed link counts as success, so the destructor and an owner may both call this.
    if (!m_hComPort) return true;
    const bool closed = m_hComPort->Close();
    m_hComPort.reset();
    return closed;
}

void CRs232Link::SetPortSettings(const DCB* settings, std::int32_t portNumber) {
    // Null settings keep the earlier block and change only the port number.
    if (settings) m_PortSettings = *settings;
    m_nPortNumber = portNumber;
}

// Under the port lock: a writer on another thread reads them (a reopen sets them on the reader's).
void CRs232Link::SetTimeouts(COMMTIMEOUTS timeouts) {
    std::lock_guard lock(m_csPort);
    m_Timeouts = timeouts;
}

COMMTIMEOUTS CRs232Link::LockedTimeouts() const {
    std::lock_guard lock(m_csPort);
    return m_Timeouts;
}

void CRs232Link::SetEventChar(char c) {
    std::lock_guard lock(m_csPort);
    // On a closed port the character is dropped. It is not stored in m_PortSettings either, so the
    // next OpenPort goes by the settings again.
    if (!m_hComPort) return;
    DCB dcb = GetCommState(*m_hComPort);
    dcb.EvtChar = c;
    // GetCommState reports DTR and RTS as enabled whatever their state, so writing them back here
    // would raise both lines; false leaves them alone.
    for (const auto& refused : SetCommState(*m_hComPort, dcb, false))
        Trace(platform::Format("SetCommState: %s refused by %s", refused, DeviceName(m_nPortNumber)));
}

std::optional<std::size_t> CRs232Link::ReadBytes(std::span<std::uint8_t> out,
                                                 std::optional<std::chrono::milliseconds> cap) {
    if (!m_hComPort) return std::nullopt;
    using std::chrono::milliseconds;
    // One copy is used throughout, so a SetTimeouts on another thread cannot mix old and new
    // values in a single calculation.
    const COMMTIMEOUTS t = LockedTimeouts();
    const auto now = Clock::now();
    std::optional<Clock::time_point> deadline;
    std::optional<milliseconds> interval;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        deadline = now;  // what waits, at once
    } else if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
               t.ReadTotalTimeoutConstant != MAXDWORD) {
        // The first byte within the constant, then what waits with it.
        auto first = now + milliseconds(t.ReadTotalTimeoutConstant);
        if (cap && now + *cap < first) first = now + *cap;
        // The result is not needed: if no byte came in time, the read below has a deadline already
        // reached and just takes what is there.
        m_hComPort->WaitForBytes(1, first);
        return m_hComPort->Read(out, Clock::now());
    } else {
        // Widened to 64 bits so the product cannot wrap. With a multiplier and a constant of 1, a
        // 10-byte read gets 10 + 1 = 11 ms; a total of 0 sets no deadline.
        const std::uint64_t total =
            std::uint64_t{t.ReadTotalTimeoutMultiplier} * out.size() + t.ReadTotalTimeoutConstant;
        if (total) deadline = now + milliseconds(total);
        if (t.ReadIntervalTimeout) interval = milliseconds(t.ReadIntervalTimeout);
    }
    // The earlier limit wins, and a read without a deadline takes the cap as its own.
    if (cap && (!deadline || now + *cap < *deadline)) deadline = now + *cap;
    return m_hComPort->Read(out, deadline, interval);
}

bool CRs232Link::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (!m_hComPort) return false;
    const COMMTIMEOUTS t = LockedTimeouts();
    // Same sum as for reads: multiplier 50 and constant 1 allow 10 bytes 501 ms.
    const std::uint64_t total =
        std::uint64_t{t.WriteTotalTimeoutMultiplier} * bytes.size() + t.WriteTotalTimeoutConstant;
    std::optional<Clock::time_point> deadline;
    if (total) deadline = Clock::now() + std::chrono::milliseconds(total);
    const auto written = m_hComPort->Write(bytes, deadline);
    // A partly written buffer counts as a failure.
    return written && *written == bytes.size();
}

std::size_t CRs232Link::Waiting() const { return m_hComPort ? m_hComPort->BytesWaiting() : 0; }

bool CRs232Link::WaitForBytes(std::size_t count, std::chrono::milliseconds limit) const {
    return m_hComPort && m_hComPort->WaitForBytes(count, Clock::now() + limit);
}

bool CRs232Link::ReadAllWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read, std::chrono::milliseconds limit,
                                bool trace) {
    *read = 0;
    // The wait runs before the lock is taken here, so a writer need not stand still until input
    // comes.
    if (!WaitForBytes(1, limit)) return false;
    std::lock_guard lock(m_csPort);
    const std::size_t count = std::min(Waiting(), buffer.size());
    const auto got = ReadBytes(buffer.first(count));
    if (!got) return false;
    *read = static_cast<std::uint32_t>(*got);
    if (trace) Trace(HexLine(buffer.first(*got)));
    return true;
}
