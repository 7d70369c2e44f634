#pragma once
// Values of the link with the central system that both sides must agree on.
#include <cstdint>

// A certificate's DID2 and MID2 when not set.
inline constexpr std::uint32_t CERT_ID_UNSET = 0xFFFFFFFFu;
// The one octet of an authentication answer.
inline constexpr std::uint8_t AUTH_ACCEPTED = 0x01;
inline constexpr std::uint8_t AUTH_REFUSED = 0x00;
