#pragma once
// The device end of a simulated serial line: the master of a pty, raw, whose
// terminal is linked as $KIV_ROOT/Run/COM<n> so that "COM n" opens it.
// Writes can be paced at a baud rate, so the line takes the wire time of its bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

class PtyEndpoint {
public:
    // Creates the pty and the link <root>/Run/COM<n> (replacing a stale one);
    // nothing when the pty or the link cannot be made.
    static std::unique_ptr<PtyEndpoint> Create(const std::filesystem::path& root, int comNumber);
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    const std::filesystem::path& LinkPath() const { return m_link; }
    const std::string& TerminalName() const { return m_terminal; }

    // Each byte written takes `bitsPerByte` bit times at `baud` (11 for 8E1);
    // a baud of 0 writes at once.
    void SetPacing(std::uint32_t baud, unsigned bitsPerByte);
    // The wire time of `count` bytes at the pacing set (zero without pacing).
    std::chrono::nanoseconds WireTime(std::size_t count) const;

    bool Write(std::span<const std::uint8_t> bytes);
    // One byte, or nothing when none came within `timeout`.
    std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout);
    // Up to `count` bytes, each within `timeout` of the one before.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
    // Drops what the other side wrote and nobody read yet.
    void DropInput();

private:
    PtyEndpoint(int master, int terminalFd, std::string terminal, std::filesystem::path link);

    int m_master;
    int m_terminalFd;  // held open, so the master never sees the line hang up
    std::string m_terminal;
    std::filesystem::path m_link;
    std::uint32_t m_baud = 0;
    unsigned m_bitsPerByte = 10;
    // What one read of the master brought beyond the byte it was made for.
    std::vector<std::uint8_t> m_input;
    std::size_t m_inputAt = 0;
};

}  // namespace sim
