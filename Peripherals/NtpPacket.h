#pragma once
// The simple network time protocol datagram (RFC 4330) as the time watcher
// sends and checks it: 48 bytes, in network byte order.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kNtpPacketSize = 48;
inline constexpr std::uint8_t kNtpRequestHeader = 0x1B;  // leap indicator 0, version 3, mode 3 (client)
inline constexpr std::size_t kNtpOriginateOffset = 24;
inline constexpr std::size_t kNtpReceiveOffset = 32;
inline constexpr std::size_t kNtpTransmitOffset = 40;
inline constexpr std::uint32_t kNtpSecondsTo1970 = 2208988800u;  // 1900-01-01 to 1970-01-01
inline constexpr std::uint16_t kNtpPort = 123;

inline constexpr std::uint8_t kNtpModeServer = 4;
inline constexpr std::uint8_t kNtpLeapAlarm = 3;  // the server's clock is not synchronised

inline constexpr std::uint8_t NtpLeap(std::uint8_t header) { return header >> 6; }
inline constexpr std::uint8_t NtpVersion(std::uint8_t header) { return (header >> 3) & 7; }
inline constexpr std::uint8_t NtpMode(std::uint8_t header) { return header & 7; }
inline constexpr std::uint8_t NtpHeader(std::uint8_t leap, std::uint8_t version, std::uint8_t mode) {
    return static_cast<std::uint8_t>((leap << 6) | (version << 3) | mode);
}
