#pragma once
// How the cash payment takes an alarm of the token dispenser or of the cash
// service during a payment.
#include <cstdint>

enum class ECashPaymentAlarm {
    DispenserFault,    // a token dispenser alarm that interrupts the payment
    DispenserOk,       // one of those alarms cleared
    DispenserUnknown,  // a token dispenser alarm the payment does not know
    BanknoteGroup,     // a banknote acceptor alarm
    CoinGroup,         // a coin, hopper, vault or cash service alarm
    CashUnknown,       // another cash service alarm
    OtherComponent,
};

[[nodiscard]] ECashPaymentAlarm ClassifyCashPaymentAlarm(std::int16_t component, std::int16_t alarm,
                                                         std::int32_t value);

// The token dispenser alarms looked up in the alarm manager first, in this order.
inline constexpr std::int16_t kDispenserAlarmsAskedFirst[] = {2, 1, 4};
// The cash service's alarm raised when the acceptance answer carries the error byte 1.
inline constexpr std::int16_t kAcceptErrorAlarm = 70;
