/*
 * Packs three decimal numbers into one 32-bit identifier, and turns a mode cause into a reason
 * number that is either fixed or looked up through the alarm manager.
 */
#include "Appli/src/application/EquipmentIdentification.h"

#include <cstdlib>
#include <string>

#include "Monitoring/IAlarmManager.h"
#include "platform/Format.h"

std::uint32_t EquipmentIdentifier(int operatorId, int equipmentType, int equipmentNumber) {
    // Each decimal digit fills one hexadecimal digit: 12, 3 and 456 give "12030456", hence
    // 0x12030456.
    std::string text = platform::Format("%.2d%.2d%.4d", operatorId, equipmentType, equipmentNumber);
    // A number wider than its field lengthens the text: operator 123 gives "123030456", cut to
    // "12303045" so that the value still fits 32 bits.
    text.resize(std::min<std::size_t>(text.size(), 8));
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::int32_t ModeCauseReason(std::int32_t cause, IAlarmManager* alarms) {
    std::int32_t synthetic = 0;
    switch (cause) {
        case 9:
            synthetic = 30;
            break;
        case 2:
            synthetic = 33;
            break;
        case 3:
            synthetic = 34;
            break;
        case 8:
            return 500;
        case 5:
        case 7:
            return 128;
        case 6:
            return 127;
        default:
            return 0;
    }
    if (alarms == nullptr) return 0;
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    (void)alarms->FindUnitaryAlarm(synthetic, component, alarm);
    std::int32_t value = 0;
    if (alarms->GetAlarmRuleValue(component, alarm, value) != 0) return 0;
    return value;
}
