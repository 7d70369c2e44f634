#pragma once
// The serial link of a cash device. An owner keeps and deletes the link
// through its own class, never through this interface.
#include <cstdint>

#include "rororoduz/src/rs232/Rs232Types.h"

class IRS232 {
public:
    virtual bool OpenPort() = 0;
    virtual bool Close() = 0;
    // Copies the block and the number; takes effect at the next OpenPort.
    virtual void SetPortSettings(const DCB* settings, std::int32_t portNumber) = 0;
    virtual void SetTimeouts(COMMTIMEOUTS timeouts) = 0;
    virtual void SetEventChar(char c) = 0;

protected:
    ~IRS232() = default;
};
