#pragma once
// How the cash payment takes an alarm of the token dispenser or of the cash
// service during a payment.
#include <cstdint>

class CKIVEvent;
class IAlarmManager;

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

// An alarm as a payment takes it: component, alarm and value.
struct CashPaymentAlarm {
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    std::int32_t value = 0;
};
// The alarm event's tags 0 to 2, replaced by the first token dispenser alarm of
// kDispenserAlarmsAskedFirst that the alarm manager (may be null) holds set.
[[nodiscard]] CashPaymentAlarm ReadCashPaymentAlarm(const CKIVEvent& event, IAlarmManager* alarmManager);
