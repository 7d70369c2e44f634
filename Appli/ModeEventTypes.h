#pragma once
// User types of the events the mode manager reads, by source component, and
// the agent session values the application's session events carry.
#include <cstdint>

namespace modeevent {

// SELF_COMP status event asking the main loop to apply a mode (status = the mode).
inline constexpr std::int16_t kApplyModeRequest = 0x7F01;
// SELF_COMP status event carrying a new equipment logical identifier (tag 0).
inline constexpr std::int16_t kLogicalIdRequest = 0x7F02;
// APPLICATION_COMP automatic events, data tag 0 = the session value.
inline constexpr std::int16_t kSessionBegin = 0;  // SESBEG
inline constexpr std::int16_t kSessionEnd = 1;    // SESEND
// VERSION_COMP return event.
inline constexpr std::int16_t kVersionChecked = 0;  // VERSION_CHECKED

// MODEMNGR_COMP status events queued to the application by the mode manager.
inline constexpr std::int16_t kNewModeRequest = 0x7F10;  // status = the new desired mode
inline constexpr std::int16_t kAutoDumpingRequest = 0x7F11;
inline constexpr std::int16_t kReloadConfigRequest = 0x7F12;

}  // namespace modeevent

namespace agentsession {

// An agent intervention carries its configured value 0 to 3; the sales side -1.
inline constexpr std::int32_t kSales = -1;
inline constexpr std::int32_t kNone = -2;  // carried by SESEND
inline constexpr std::int32_t kAgentValueCount = 4;
// The values that set MODSTA 1 and 4 while a session is open.
inline constexpr std::int32_t kMaintenance = 1;
inline constexpr std::int32_t kMaintenanceOther = 2;
inline constexpr std::int32_t kCashHandling = 3;

inline constexpr bool IsOpen(std::int32_t value) { return value >= 0 && value < kAgentValueCount; }

}  // namespace agentsession
