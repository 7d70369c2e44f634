#pragma once
// The reference text of a presence packet: up to its first zero byte, never
// beyond the 1024 bytes of the field.
#include <cstring>
#include <string_view>

#include "MsgCom/IUdpObserver.h"

inline std::string_view SpsPacketReference(const SpsUdpPacket& packet) {
    const char* text = packet.SpsReference;
    const void* zero = std::memchr(text, 0, SpsUdpPacket::kReferenceSize);
    return {text,
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : SpsUdpPacket::kReferenceSize};
}
