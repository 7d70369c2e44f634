#pragma once
// The box tag reader driver as the cash core uses it.
#include <cstdint>

#include "rororoduz/include/STagEvent.h"

class ITagControl {
public:
    virtual ~ITagControl() = default;

    virtual bool Start(std::int32_t port, std::int32_t baudRate) = 0;
    virtual bool CheckConnection() = 0;
    virtual bool IsDisconnected() = 0;
    virtual int SetSuperviseHoppers(int flag) = 0;
    // A read: Ok with the tag's serial number and content; Refused when the reader turned
    // it down or answered no valid tag.
    virtual TagCommandOutcome SendReadTag(int channel, bool real) = 0;
    // A write: Ok once the board wrote the block; Refused when it answered otherwise.
    virtual TagCommandOutcome SendWriteTag(int channel, const std::uint8_t* data, int size) = 0;
};
