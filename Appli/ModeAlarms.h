#pragma once
// Alarms that the mode manager's handlers set or read, by component.
#include <cstdint>

namespace modealarm {

// MODEMNGR_COMP
inline constexpr std::int16_t kInvalidStation = 11;
inline constexpr std::int16_t kOutOfServiceRequested = 13;
inline constexpr std::int16_t kStationClosed = 14;
inline constexpr std::int16_t kShutdownInProgress = 15;
// ALARM_COMP: the synthetic alarms of the alarm manager's rules
inline constexpr std::int16_t kSyntheticRequestedOos = 28;
inline constexpr std::int16_t kSyntheticShutdownRequest = 29;
inline constexpr std::int16_t kSyntheticShutdownForced = 30;
inline constexpr std::int16_t kSyntheticShutdown = 31;
inline constexpr std::int16_t kSyntheticOutOfOrder = 33;
inline constexpr std::int16_t kSyntheticOutOfService = 34;
// RORORODUZ_COMP
inline constexpr std::int16_t kCashWaitingLogin = 126;
inline constexpr std::int16_t kCashAutoDumping = 128;
// APPLICATION_COMP
inline constexpr std::int16_t kStandaloneMaxTransactions = 0;
inline constexpr std::int16_t kStandaloneMaxPayment = 1;
inline constexpr std::int16_t kStandaloneMaxDelay = 2;
inline constexpr std::int16_t kOperationBeforeShutdown = 30;
inline constexpr std::int16_t kEndOfBusinessDay = 45;
// SERVITUDE_COMP
inline constexpr std::int16_t kPowerOff = 3;
// VERSION_COMP
inline constexpr std::int16_t kVersionsPending = 0;  // CheckVersions is due
inline constexpr std::int16_t kNewSoftwareInstalled = 3;

}  // namespace modealarm
