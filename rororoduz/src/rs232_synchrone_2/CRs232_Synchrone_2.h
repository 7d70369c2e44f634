#pragma once
// Blocking serial link whose reads and writes trace their bytes in
// hexadecimal when the caller asks. The coin change module's link.
#include <chrono>
#include <cstdint>
#include <span>

#include "rororoduz/src/rs232/CRs232Link.h"

class CRs232_Synchrone_2 final : public CRs232Link {
public:
    struct Waits {
        std::chrono::milliseconds queue{5000};  // for the bytes a read expects
    };

    CRs232_Synchrone_2();
    explicit CRs232_Synchrone_2(Waits waits);
    ~CRs232_Synchrone_2() = default;

    HANDLE_COM GetHandle() const { return m_hComPort.get(); }

    // Reads every byte waiting, at most the buffer's size, once one came
    // within the queue wait; false when none came.
    BOOL ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read, bool trace);
    // Reads exactly `count` bytes once that many wait; false with nothing read
    // when they did not come within the queue wait (they stay queued), or when
    // the buffer is smaller than `count`.
    BOOL ReadPort(std::span<std::uint8_t> buffer, std::uint32_t* read, std::uint32_t count, bool trace);
    BOOL WritePort(std::span<const std::uint8_t> buffer, bool trace);

private:
    const Waits m_waits;
};
