#pragma once
// The state of one alarm: the record of the alarm table, of its context file
// and of the alarm history (32 bytes, little-endian).
#include <cstddef>
#include <cstdint>

struct SAlarmRecord {
    std::uint16_t alarmNumber = 0;
    std::uint16_t componentNumber = 0;
    std::int32_t value = 0;  // 0 cleared
    // 1 while the change waits to be forwarded when the working mode becomes 1.
    std::uint8_t held = 0;
    std::uint8_t reserved1[3] = {};
    std::int32_t time = 0;  // seconds since 1970, UTC
    std::int32_t descriptionTextId = 0;
    std::int32_t sourceTextId = 0;
    std::uint16_t severity = 0;
    std::uint8_t reserved2[6] = {};
};

static_assert(sizeof(SAlarmRecord) == 32);
static_assert(offsetof(SAlarmRecord, value) == 4);
static_assert(offsetof(SAlarmRecord, held) == 8);
static_assert(offsetof(SAlarmRecord, time) == 12);
static_assert(offsetof(SAlarmRecord, descriptionTextId) == 16);
static_assert(offsetof(SAlarmRecord, sourceTextId) == 20);
static_assert(offsetof(SAlarmRecord, severity) == 24);
