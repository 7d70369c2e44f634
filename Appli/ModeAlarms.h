#pragma once
// Alarms that the mode manager's handlers set or read, by component.
#include <cstdint>

namespace modealarm {

// MODEMNGR_COMP
inline constexpr std::int16_t kInvalidStation = 11;
inline constexpr std::int16_t kOutOfServiceRequested = 13;
inline constexpr std::int16_t kStationClosed = 14;
// APPLICATION_COMP
inline constexpr std::int16_t kEndOfBusinessDay = 45;
// SERVITUDE_COMP
inline constexpr std::int16_t kPowerOff = 3;
// VERSION_COMP
inline constexpr std::int16_t kNewSoftwareInstalled = 3;

}  // namespace modealarm
