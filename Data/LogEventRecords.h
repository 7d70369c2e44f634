#pragma once
// Records that other components hand to the log's event operations. They pass
// between in-process objects only.
#include <cstdint>

#include "Data/XdrLogRecords.h"

struct SSoftwareVersionEntry {
    std::uint8_t bytes[20];
};

struct SModuleVersionEntry {
    char16_t version[16];   // decimal digits
    char16_t kind;          // 'A' or 'F'
    std::uint8_t position;  // 1 and up; 0 not reported
};

struct RStatusEvent {
    static constexpr int kVersions = 88;
    static constexpr int kBanknoteAlarms = 1024;

    std::int32_t tagIndex = 0;
    std::int32_t value = 0;
    std::int32_t unused = 0;
    std::uint32_t softwareVersionCount = 0;
    SSoftwareVersionEntry softwareVersions[kVersions] = {};
    std::uint32_t moduleVersionCount = 0;
    SModuleVersionEntry moduleVersions[kVersions] = {};
    std::uint16_t ticketStock[4] = {};
    StockStatus financialStock = {};
    std::uint16_t banknoteAlarmCount = 0;
    std::uint16_t banknoteAlarms[kBanknoteAlarms] = {};
    std::uint16_t tokenContainer[2] = {};
    EvtCounters tokenIncident = {};
    std::uint32_t newTime = 0;
    std::uint32_t oldTime = 0;
    // Kind 500 (a file transfer): `value` the direction (0 download, 1 upload), `unused` the result code.
    char16_t transferPath[260] = {};
};

struct SAlarmEvent {
    std::int32_t component = 0;
    std::int32_t alarm = 0;
    std::uint32_t time = 0;
    std::int32_t state = 0;  // 1 raised
};

struct RCommandStatus {
    std::uint32_t time = 0;
    std::int32_t unused1 = 0;
    std::int32_t unused2 = 0;
    std::int32_t kind = 0;  // 0 command status, 1 command, 4 other
    std::int32_t code = 0;
    std::int32_t value = 0;
    std::uint8_t unused3[12] = {};
    std::uint16_t last = 0;
};

struct RCentralCommand {
    std::int32_t code = 0;
    std::int32_t unused = 0;
    std::int32_t value = 0;
};
