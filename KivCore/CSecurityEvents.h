/*
 * Numbers the parts of a CKIVEvent: user types and statuses have the width of its signed 16-bit
 * fields, tags that of its entry tags. The groups overlap, so a value has meaning only within its
 * own group.
 */
#pragma once
// User types, tags and statuses of the security agent's events.
#include <cstdint>

inline constexpr std::int16_t SECURITY_EVT_USERTYPE_SIGN_FILE = 0;
inline constexpr std::int16_t SECURITY_EVT_USERTYPE_EQUIPMENT_ID = 1;
inline constexpr std::int16_t SECURITY_EVT_USERTYPE_CHECK_FILE = 2;

inline constexpr std::uint16_t SECURITY_EVT_TAG_FILE_NAME = 0;
inline constexpr std::uint16_t SECURITY_EVT_TAG_MACHINE_ID = 1;
inline constexpr std::uint16_t SECURITY_EVT_TAG_EQUIPMENT_TYPE = 2;
inline constexpr std::uint16_t SECURITY_EVT_TAG_SERIAL_NUMBER = 3;
inline constexpr std::uint16_t SECURITY_EVT_TAG_CERTIFICATE = 4;

inline constexpr std::int16_t SECURITY_STATUS_GOOD = 0;
inline constexpr std::int16_t SECURITY_STATUS_BAD_SIGNATURE = 63;

// An entry with a value of this size takes 612 bytes of the data area: 4 of header, 608 of value,
// no padding.
inline constexpr std::uint32_t SECURITY_CERTIFICATE_SIZE = 608;
