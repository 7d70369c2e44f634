#pragma once
// Values of the link with the central system that both sides must agree on.
#include <cstddef>
#include <cstdint>

// A certificate's DID2 and MID2 when not set.
inline constexpr std::uint32_t CERT_ID_UNSET = 0xFFFFFFFFu;
// The one octet of an authentication answer.
inline constexpr std::uint8_t AUTH_ACCEPTED = 0x01;
inline constexpr std::uint8_t AUTH_REFUSED = 0x00;
// An equipment certificate: DID2, MID2, DID1, MID1, each most significant octet first.
inline constexpr std::size_t CERTIFICATE_SIZE = 16;
// The signed challenge ("SignedChallenge" 1): a challenge of 16 random octets, answered by
// AUTH_ACCEPTED and the 8-octet MAC of a side octet, the challenge and the answering side's certificate.
inline constexpr std::size_t SIGNED_CHALLENGE_SIZE = 16;
inline constexpr std::size_t AUTH_MAC_SIZE = 8;
inline constexpr std::uint8_t AUTH_SIDE_CENTRAL = 'S';
inline constexpr std::uint8_t AUTH_SIDE_EQUIPMENT = 'E';
