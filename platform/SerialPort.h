#pragma once
// A serial port on termios, opened by the programs' "COM n" names.
//   "COM9", "\\.\COM10" -> $KIV_ROOT/Run/COM<n> when it exists (a simulator's
//   pty link, or the installation's link to the real device), else /dev/ttyS<n-1>.
// The port is raw (no line discipline); every wait blocks in poll() up to a
// deadline, so nothing runs on after its call returned. Bytes the system has
// received but no read has taken yet count as waiting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Values as the Windows device-control block has them.
enum class SerialParity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class SerialStopBits : std::uint8_t { One = 0, OnePointFive = 1, Two = 2 };

struct SerialLineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t byteSize = 8;  // 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    bool parityCheck = false;  // received bytes with a parity error are dropped
    bool ctsFlow = false;      // output waits for CTS (hardware flow control)
    bool xonXoffOut = false;
    bool xonXoffIn = false;

    bool operator==(const SerialLineSettings&) const = default;
};

class SerialPort {
public:
    using Clock = std::chrono::steady_clock;

    // 9 for "COM9", 10 for "\\.\COM10" (case-insensitive); nothing for other names.
    static std::optional<int> ComNumber(std::string_view deviceName);
    // Where COM n lives on this machine (see above).
    static std::filesystem::path DevicePath(int comNumber);

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens a COM name (or a Linux device path) for reading and writing and
    // makes it raw. False when the device cannot be opened or is no terminal.
    bool Open(std::string_view deviceName);
    // True when the port was closed or never open.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The name given to Open ("COM9"), the device opened.
    const std::string& Name() const { return m_name; }
    const std::filesystem::path& Device() const { return m_device; }

    // Each answers false when the port refuses the setting (a pty has no
    // modem lines and takes no parity); the port stays usable.
    bool SetLine(const SerialLineSettings& settings);
    // The settings the port holds now.
    std::optional<SerialLineSettings> GetLine() const;
    bool SetDtr(bool on);
    bool SetRts(bool on);
    // Only kept: the event character has no meaning for the reads here.
    void SetEventChar(char c) { m_eventChar = c; }
    char EventChar() const { return m_eventChar; }

    // Bytes received and not yet read.
    std::size_t BytesWaiting();
    // Drops what was received and not read, and/or what was written and not sent.
    bool Purge(bool input, bool output);
    // Waits until at least `count` bytes are waiting or the deadline passed;
    // true when they are. No deadline: waits without limit.
    bool WaitForBytes(std::size_t count, std::optional<Clock::time_point> deadline);

    // Reads into `out`, returning when it is full, when the deadline passed,
    // or when `interval` passed between two bytes after the first; the number
    // of bytes read, or nothing when the system call failed.
    std::optional<std::size_t> Read(std::span<std::uint8_t> out, std::optional<Clock::time_point> deadline,
                                    std::optional<std::chrono::milliseconds> interval = std::nullopt);
    // Writes all of `bytes` unless the deadline passes first; the number of
    // bytes written, or nothing when the system call failed.
    std::optional<std::size_t> Write(std::span<const std::uint8_t> bytes, std::optional<Clock::time_point> deadline);

private:
    // Moves up to `wanted` received bytes into m_input without waiting; false on an error.
    bool FillLocked(std::size_t wanted);
    bool WaitReadable(std::optional<Clock::time_point> deadline);
    bool SetModemLine(int line, bool on);

    int m_fd = -1;
    std::string m_name;
    std::filesystem::path m_device;
    char m_eventChar = 0;
    std::mutex m_inputLock;  // m_input and the reads of the descriptor
    std::vector<std::uint8_t> m_input;
    std::mutex m_outputLock;
};

}  // namespace platform
