#pragma once
// One serial line to a tag reader or hopper dispenser board: the frame
// exchange of both boards, made exclusive by a semaphore of count 1. An
// exchange holds the semaphore until its result object goes away, so the
// caller reads the reply under it; a caller that did not obtain it within
// 500 ms (result 256) releases nothing.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <span>
#include <string>
#include <vector>

#include "rororoduz/src/rs232_asynchrone/CRs232_Asynchrone.h"

class CDebugTracelog;

class CTagBoardLink {
public:
    static constexpr int kDone = 1;
    static constexpr int kFailed = 0;
    static constexpr int kLockTimeout = 256;

    struct Style {
        bool setTimeouts = false;      // the hopper board sets the link's time-outs from each limit
        bool traceBytes = false;       // the hopper board traces the bytes written and read
        bool traceLockTimeout = true;  // the tag reader traces "SendCommand - Timeout"
    };

    // The outcome of one exchange; releases the semaphore when it took it.
    class Exchange {
    public:
        Exchange(CTagBoardLink* link, int result) : m_link(link), m_result(result) {}
        Exchange(Exchange&& other) noexcept : m_link(other.m_link), m_result(other.m_result) { other.m_link = nullptr; }
        Exchange& operator=(Exchange&&) = delete;
        ~Exchange() {
            if (m_link) m_link->m_semaphore->release();
        }
        int Result() const { return m_result; }

    private:
        CTagBoardLink* m_link;  // set when this exchange holds the semaphore
        int m_result;
    };

    // `verifyIni`: the file whose [Rororoduz] VerifyReceivedChecks (default 1)
    // makes a reply with a wrong STX, LEN, ETX or CHK a failed exchange.
    CTagBoardLink(CDebugTracelog& trace, Style style, const std::string& verifyIni);
    ~CTagBoardLink();
    CTagBoardLink(const CTagBoardLink&) = delete;
    CTagBoardLink& operator=(const CTagBoardLink&) = delete;

    // 8 data bits, no parity, one stop bit, event character 0x0A; the semaphore once opened.
    bool Open(std::int32_t port, std::int32_t baudRate);
    void SetEventChar(char c) { m_link.SetEventChar(c); }

    // One frame out with `data` as its DATA (at most 59 bytes kept), the reply's bytes in within
    // `limitMs`. The frame is built under the semaphore, so a caller waiting for it never changes the
    // frame another caller is sending.
    Exchange SendCommand(std::uint8_t command, std::uint32_t limitMs, std::span<const std::uint8_t> data = {});
    // The last reply (valid while the exchange holds the semaphore).
    std::span<const std::uint8_t> Reply() const { return {m_receive.data(), m_receiveCount}; }

    // "0x05 0x0C " for each byte.
    static std::string Hex(std::span<const std::uint8_t> bytes) { return CRs232Link::HexLine(bytes); }

private:
    bool WriteBytes(std::span<const std::uint8_t> frame);
    bool ReadDirectBytes2(std::size_t offset, std::size_t count, std::uint32_t limitMs);
    void Trace(const std::string& text, int line) const;

    CDebugTracelog& m_trace;
    const Style m_style;
    const bool m_verifyChecks;
    CRs232_Asynchrone m_link;
    std::unique_ptr<std::binary_semaphore> m_semaphore;
    std::unique_ptr<platform::Event> m_writeEvent;
    std::unique_ptr<platform::Event> m_readEvent;
    OVERLAPPED m_writeOverlapped{};
    OVERLAPPED m_readOverlapped{};
    std::array<std::uint8_t, 512> m_receive{};
    std::size_t m_receiveCount = 0;
};
