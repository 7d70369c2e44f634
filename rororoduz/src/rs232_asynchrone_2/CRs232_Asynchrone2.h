#pragma once
// Overlapped serial link with its own read and write records and virtual
// reads and writes. The bill dispenser's link.
// Each operation ends within its call: what a Windows port would leave
// pending is waited for in poll() up to the same limit, then given up.
#include <chrono>
#include <cstdint>
#include <span>

#include "platform/Event.h"
#include "rororoduz/src/rs232/CRs232Link.h"

class CRs232_Asynchrone2 : public CRs232Link {
public:
    struct Waits {
        std::chrono::milliseconds commEvent{500};     // for the first input of a read
        std::chrono::milliseconds settle{1000};       // ReadWaiting: for the input to stop growing
        std::chrono::milliseconds settleGap{10};      // ReadWaiting: quiet time that ends the input
        std::chrono::milliseconds queue{500};         // ReadPort: for the bytes expected
        std::chrono::milliseconds pendingRead{2000};  // for a read's bytes once it started
    };

    CRs232_Asynchrone2();
    explicit CRs232_Asynchrone2(Waits waits);
    virtual ~CRs232_Asynchrone2() = default;

    HANDLE_COM GetHandle() const { return m_hComPort.get(); }

    // Waits for input, then until it stopped growing, and reads it all (at
    // most the buffer's size).
    virtual BOOL ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read);
    // Waits for input, then for `count` bytes, and reads `count` bytes as far
    // as they come (at most the buffer's size).
    virtual BOOL ReadPort(std::span<std::uint8_t> buffer, std::uint32_t count, std::uint32_t* read);
    virtual BOOL WritePort(std::span<const std::uint8_t> buffer);

protected:
    platform::Event m_readEvent;
    platform::Event m_writeEvent;
    OVERLAPPED m_ReadOverlapped;
    OVERLAPPED m_WriteOverlapped;

private:
    void WaitForFirstInput();
    BOOL ReadNow(std::span<std::uint8_t> buffer, std::uint32_t* read);

    const Waits m_waits;
};
