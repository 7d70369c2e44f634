#pragma once
// What the four serial link classes share: the port number, settings and
// time-outs, the link lock, the open port and the link's own trace
// "D://KIV//log//Log_Com_<n>_Baud_<rate>", and the steps of OpenPort. Each
// class says which settings it takes and which time-outs it applies.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/rs232/IRS232.h"

class CRs232Link : public IRS232 {
public:
    bool OpenPort() override;
    bool Close() override;
    void SetPortSettings(const DCB* settings, std::int32_t portNumber) override;
    void SetTimeouts(COMMTIMEOUTS timeouts) override;
    void SetEventChar(char c) override;

    // "COM9" below 10, "\\.\COM10" from 10 on.
    static std::string DeviceName(std::int32_t portNumber);
    // "D://KIV//log//Log_Com_7_Baud_9600".
    static std::string TraceName(std::int32_t portNumber, std::uint32_t baudRate);
    // "0x05 0x0C 0x1A ": five characters a byte.
    static std::string HexLine(std::span<const std::uint8_t> bytes);

    bool IsOpen() const { return m_hComPort != nullptr; }
    const COMMTIMEOUTS& GetTimeouts() const { return m_Timeouts; }
    const DCB& GetPortSettings() const { return m_PortSettings; }

protected:
    // How a class opens its port.
    struct OpenStyle {
        COMMTIMEOUTS timeouts;
        bool overlapped = false;   // forces the flags of an overlapped port
        bool eventChar = false;    // takes the event character of the settings
        bool parityCheck = false;  // takes the parity-check flag of the settings
        bool traceResult = true;   // traces "Open port success..." / "Open Port failed..!!!"
    };

    explicit CRs232Link(OpenStyle style) : m_style(style) {}
    ~CRs232Link();
    CRs232Link(const CRs232Link&) = delete;
    CRs232Link& operator=(const CRs232Link&) = delete;

    using Clock = platform::SerialPort::Clock;

    void Trace(std::string_view text, std::source_location where = std::source_location::current()) const;
    // Reads as the port's time-outs allow, never longer than `cap`; the count,
    // or nothing when the system call failed or the port is closed.
    std::optional<std::size_t> ReadBytes(std::span<std::uint8_t> out,
                                         std::optional<std::chrono::milliseconds> cap = std::nullopt);
    // True when every byte went within the write time-outs.
    bool WriteBytes(std::span<const std::uint8_t> bytes);
    // Bytes waiting in the input queue (0 on a closed port).
    std::size_t Waiting() const;
    // Waits in poll() until `count` bytes wait or `limit` passed.
    bool WaitForBytes(std::size_t count, std::chrono::milliseconds limit) const;
    // The blocking classes' ReadWaiting: once a byte came within `limit`,
    // reads all that wait (at most the buffer's size) under the link lock.
    bool ReadAllWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read, std::chrono::milliseconds limit,
                        bool trace);

    std::int32_t m_nPortNumber = 1;
    DCB m_PortSettings{};
    // The timeouts as one copy, under the port lock.
    COMMTIMEOUTS LockedTimeouts() const;

    COMMTIMEOUTS m_Timeouts{};
    mutable std::recursive_mutex m_csPort;
    std::unique_ptr<platform::SerialPort> m_hComPort;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;

private:
    const OpenStyle m_style;
};
