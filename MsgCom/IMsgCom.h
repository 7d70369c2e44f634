#pragma once
// What the other components ask of the message-communication component.
#include <cstddef>
#include <cstdint>

#include "MsgCom/MsgComTypes.h"

class IMsgCom {
public:
    virtual ~IMsgCom() = default;
    // Queues the tag for sending; the record may be reused at once.
    virtual bool Send(const RMsgComMessage& message) = 0;
    virtual void ResendStatus() = 0;
    // Drops the link and listens again.
    virtual void Reconnect() = 0;
    // Listens for the central system's presence packet while the link is down.
    virtual void Connect() = 0;
    virtual std::uint16_t GetUdpPort() = 0;
    virtual void SetUdpPort(std::uint16_t port) = 0;
    // The central system's address ("127.0.0.1" when none is known), when it fits with its zero.
    virtual void GetScIpAddress(char16_t* buffer, std::size_t capacity) = 0;
    virtual bool IsConnectedToSps() = 0;
};
