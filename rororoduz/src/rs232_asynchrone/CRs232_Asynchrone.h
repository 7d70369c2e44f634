#pragma once
// Overlapped serial link: every read and write takes the caller's OVERLAPPED
// record. The hopper dispenser board's and the tag reader's link.
// Each operation ends within its call: what a Windows port would leave
// pending is waited for in poll() up to the same limit, then given up.
#include <chrono>
#include <cstdint>
#include <span>

#include "rororoduz/src/rs232/CRs232Link.h"

class CRs232_Asynchrone final : public CRs232Link {
public:
    struct Waits {
        std::chrono::milliseconds queueCheck{50};    // between two looks at the input queue in ReadPort
        std::chrono::milliseconds pendingRead{600};  // for a read's bytes once it started
        std::chrono::milliseconds commEvent{5000};   // for input in ReadWaiting
    };

    CRs232_Asynchrone();
    explicit CRs232_Asynchrone(Waits waits);
    ~CRs232_Asynchrone() = default;

    BOOL WritePort(std::span<const std::uint8_t> buffer, OVERLAPPED* overlapped);
    // Waits up to `limitMs` for `count` bytes, then reads `count` bytes as far
    // as they come; `read` tells how many did.
    BOOL ReadPort(std::span<std::uint8_t> buffer, std::int16_t count, std::uint32_t* read, OVERLAPPED* overlapped,
                  std::uint32_t limitMs);
    // Waits for input (at most the comm-event wait) and reads what waits, at
    // most the buffer's size.
    BOOL ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read, OVERLAPPED* overlapped);
    // True once input waits; blocks until it comes.
    BOOL WaitForData();
    // The same with the caller's record, which must carry an event.
    BOOL WaitForData(OVERLAPPED* overlapped);

private:
    BOOL ReadNow(std::span<std::uint8_t> buffer, std::uint32_t* read, OVERLAPPED* overlapped);

    const Waits m_waits;
};
