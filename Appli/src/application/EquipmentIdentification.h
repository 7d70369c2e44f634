#pragma once
// The equipment identifier and the reason code of the current mode that the
// out-of-service screens and the maintenance show.
#include <cstdint>

class IAlarmManager;

// "%.2d%.2d%.4d" of the three values, its first eight characters read as a hexadecimal number.
std::uint32_t EquipmentIdentifier(int operatorId, int equipmentType, int equipmentNumber);

// The reason code of a cause of the desired mode: the rule value of the first
// unitary alarm behind synthetic alarm 30, 33 or 34 for causes 9, 2 and 3
// (0 without the alarm manager), 500 for 8, 128 for 5 and 7, 127 for 6, else 0.
std::int32_t ModeCauseReason(std::int32_t cause, IAlarmManager* alarms);
