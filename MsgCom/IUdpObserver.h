#pragma once
// The central system's presence packet and the listener's observer.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// 1052 bytes on the wire, the seven numbers big-endian; handed to the observer
// with the numbers in host order and the reference as received.
struct SpsUdpPacket {
    static constexpr std::size_t kReferenceSize = 1024;
    std::uint32_t MagicNb;
    std::uint32_t Version;
    std::uint32_t TransportID;
    std::uint32_t SpsId;
    std::uint32_t StationID;
    std::uint32_t RAStartTime;
    std::uint32_t SeqNumber;
    char SpsReference[kReferenceSize];
};
#pragma pack(pop)
static_assert(sizeof(SpsUdpPacket) == 1052);
static_assert(offsetof(SpsUdpPacket, StationID) == 16);
static_assert(offsetof(SpsUdpPacket, SpsReference) == 28);

class IUdpObserver {
public:
    virtual ~IUdpObserver() = default;
    virtual void NetworkActivityUpdate(SpsUdpPacket& packet) = 0;
};
