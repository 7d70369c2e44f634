#pragma once
// User types and data tags of the events posted under the servitude's
// identifier (SERVITUDE_COMP), by the servitude service and, for the doors
// and the sensor test, by the cash service.
#include <cstdint>

enum EServitudeEventType : std::int16_t {
    // Automatic events.
    SERVITUDE_EVT_TEMPERATURE_STATUS = 0,
    SERVITUDE_EVT_DOOR_STATE_CHANGED = 1,
    SERVITUDE_EVT_POWER_STATE_CHANGED = 2,
    SERVITUDE_EVT_USERTYPE_SENSOR_TEST = 15,
    // Return events.
    SERVITUDE_EVT_LOCK = 3,
    SERVITUDE_EVT_UNLOCK = 4,
    SERVITUDE_EVT_GET_TEMPERATURE = 5,
    SERVITUDE_EVT_RUN_HEATER = 6,
    SERVITUDE_EVT_RUN_VENTIL = 7,
    SERVITUDE_EVT_DOOR_STATUS = 8,
    SERVITUDE_EVT_SWITCH_SCREEN = 9,
    SERVITUDE_EVT_START_SIGNAL = 10,
    SERVITUDE_EVT_STOP_SIGNAL = 11,
    SERVITUDE_EVT_POWER_ON = 12,
    SERVITUDE_EVT_POWER_OFF = 13,
    SERVITUDE_EVT_POWER_STATUS = 14,
};

enum EServitudeEventTag : std::uint16_t {
    SERVITUDE_EVT_TAG_TEMPERATURE_STATUS = 0,  // 16 bytes: four 32-bit words
    SERVITUDE_EVT_TAG_DOORS_STATUS = 1,        // 12 door bytes
    SERVITUDE_EVT_TAG_POWER_STATUS = 2,        // 12 bytes: the power record
    SERVITUDE_EVT_TAG_DOOR_INDEX = 3,
    SERVITUDE_EVT_TAG_DOOR_EVENT = 4,
    SERVITUDE_EVT_TAG_SENSOR_TEST = 5,  // 8 bytes
};

// Alarms of the servitude at the alarm manager.
constexpr std::int16_t SERVITUDE_ALARM_OUT_OF_RANGE_TEMPERATURE = 2;
constexpr std::int16_t SERVITUDE_ALARM_POWER_OFF = 3;
constexpr std::int16_t SERVITUDE_ALARM_BATTERY_UNAVAILABLE = 4;
