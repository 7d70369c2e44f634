#pragma once
// The box tag reader driver as the cash core uses it. Exchange results:
// 1 done, 0 failed, 256 the driver's lock was not obtained.
#include <cstdint>

#include "rororoduz/include/STagEvent.h"

class ITagControl {
public:
    virtual ~ITagControl() = default;

    virtual bool Start(std::int32_t port, std::int32_t baudRate) = 0;
    virtual bool CheckConnection() = 0;
    virtual bool IsDisconnected() = 0;
    virtual int SetSuperviseHoppers(int flag) = 0;
    virtual int SendReadTag(int channel, STagEvent* out, bool real) = 0;
    virtual int SendWriteTag(int channel, const std::uint8_t* data, int size, STagEvent* out) = 0;
};
