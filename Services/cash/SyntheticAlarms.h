#pragma once
// The cash-handling service's synthetic alarms that restrict payment and change: raised, the
// sales side refuses that means. Their number under the cash service and their name.
#include <cstdint>

namespace cashsynth {
inline constexpr std::int16_t kChangeDisable = 117;
inline constexpr std::int16_t kBnaDisable = 118;
inline constexpr std::int16_t kBillDispenserDisable = 119;
inline constexpr std::int16_t kCoinPaymentDisable = 120;
inline constexpr std::int16_t kCoinChangeDisable = 121;
inline constexpr const char* kChangeDisableName = "ALARM_SYNTH_CHANGE_DISABLE";
inline constexpr const char* kBnaDisableName = "ALARM_SYNTH_BNA_DISABLE";
inline constexpr const char* kBillDispenserDisableName = "ALARM_SYNTH_BILL_DISPENSER_DISABLE";
inline constexpr const char* kCoinPaymentDisableName = "ALARM_SYNTH_COIN_PAYMENT_DISABLE";
inline constexpr const char* kCoinChangeDisableName = "ALARM_SYNTH_COIN_CHANGE_DISABLE";
}  // namespace cashsynth
