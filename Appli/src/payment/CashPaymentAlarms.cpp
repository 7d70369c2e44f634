/*
 * Turns alarm events into the few groups a cash payment tells apart. An alarm is first read from
 * the event, or replaced by a dispenser alarm still set in the alarm manager, and its component,
 * number and value can then be classified. Neither function keeps any state.
 */
#include "Appli/src/payment/CashPaymentAlarms.h"

#include <algorithm>
#include <iterator>

#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"

namespace {

// The numbers of the token dispenser's and of the cash service's alarm tables.
constexpr std::int16_t kDispenserFaults[] = {1, 2, 3, 4, 5, 6, 7, 8, 20, 21};
constexpr std::int16_t kBanknoteAlarms[] = {12, 13, 14, 15, 69};
constexpr std::int16_t kCoinAlarms[] = {1, 2, 4, 5, 6, 9, 11, 29, 30, 31, 32, 33, 34, 59, 60};

template <std::size_t N>
bool In(const std::int16_t (&list)[N], std::int16_t alarm) {
    return std::find(std::begin(list), std::end(list), alarm) != std::end(list);
}

}  // namespace

ECashPaymentAlarm ClassifyCashPaymentAlarm(std::int16_t component, std::int16_t alarm, std::int32_t value) {
    if (component == CST_DISPENSER_COMP) {
        // The list is checked before the value: alarm 8 with value 0 is DispenserOk, but alarm 9
        // is DispenserUnknown whatever its value.
        if (!In(kDispenserFaults, alarm)) return ECashPaymentAlarm::DispenserUnknown;
        return value != 0 ? ECashPaymentAlarm::DispenserFault : ECashPaymentAlarm::DispenserOk;
    }
    if (component == RORORODUZ_COMP) {
        if (In(kBanknoteAlarms, alarm)) return ECashPaymentAlarm::BanknoteGroup;
        if (In(kCoinAlarms, alarm)) return ECashPaymentAlarm::CoinGroup;
        return ECashPaymentAlarm::CashUnknown;
    }
    return ECashPaymentAlarm::OtherComponent;
}

CashPaymentAlarm ReadCashPaymentAlarm(const CKIVEvent& event, IAlarmManager* alarmManager) {
    CashPaymentAlarm read;
    (void)event.GetShort(0, read.component);
    (void)event.GetShort(1, read.alarm);
    (void)event.GetLong(2, read.value);
    if (alarmManager == nullptr) return read;
    for (std::int16_t asked : kDispenserAlarmsAskedFirst) {
        SAlarmRecord record;
        // The first match wins, even over a cash service event: with 1 and 4 both set, 1 is
        // returned. The value becomes 1 whatever the record holds.
        if (alarmManager->GetAlarmState(CST_DISPENSER_COMP, asked, record) == 0 && record.value != 0)
            return {CST_DISPENSER_COMP, asked, 1};
    }
    return read;
}
