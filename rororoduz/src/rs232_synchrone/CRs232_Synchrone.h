#pragma once
// Blocking serial link that traces every read and write in hexadecimal.
#include <chrono>
#include <cstdint>
#include <span>

#include "rororoduz/src/rs232/CRs232Link.h"

class CRs232_Synchrone final : public CRs232Link {
public:
    struct Waits {
        std::chrono::milliseconds queue{5000};  // for the first byte of a read
    };

    CRs232_Synchrone();
    explicit CRs232_Synchrone(Waits waits);
    ~CRs232_Synchrone() = default;

    // Reads every byte waiting, at most the buffer's size, once one came
    // within the queue wait; false when none came.
    BOOL ReadWaiting(std::span<std::uint8_t> buffer, std::uint32_t* read);
    BOOL WritePort(std::span<const std::uint8_t> buffer);

private:
    const Waits m_waits;
};
