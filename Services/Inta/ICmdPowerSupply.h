#pragma once
// Power supply with its battery (ECMDTYPE_POWERSUPPLY), the servitude's master
// peripheral. Switching answers at once and completes later with the return
// events POWER_SWITCH_ON / POWER_SWITCH_OFF; the reads fill their output on return.
#include <cstdint>

#include "Services/Inta/ICmdPeripheral.h"

constexpr std::uint32_t POWER_STATUS = 1201;  // also the automatic event of a power change
constexpr std::uint32_t POWER_SWITCH_ON = 1202;
constexpr std::uint32_t POWER_SWITCH_OFF = 1203;
// Event type of the automatic power-state event.
constexpr std::uint32_t POWER_EVT_STATE_CHANGED = 2101;

// The library's power record: two status bytes, two bytes the host clears,
// two 32-bit words whose meaning belongs to the library.
struct SPowerRecord {
    std::uint8_t status[2] = {};
    std::uint8_t reserved[2] = {};
    std::int32_t values[2] = {};
};
static_assert(sizeof(SPowerRecord) == 12);

// The power supply's test readings, each a zero-terminated text.
struct SPowerTestRecord {
    char inputVoltage[6] = {};
    char inputFaultVoltage[6] = {};
    char outputVoltage[6] = {};
    char outputCurrent[4] = {};
    char inputFrequency[5] = {};
    char batteryVoltage[5] = {};
    char temperature[5] = {};
};
static_assert(sizeof(SPowerTestRecord) == 37);

// Filled by GetInfo; the layout belongs to the library.
struct SPowerSupplyInfo;

class ICmdPowerSupply : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t GetStatus(SPowerRecord* record) = 0;
    // The meaning of the values belongs to the library.
    virtual std::uint32_t SwitchOn(std::int32_t value) = 0;
    virtual std::uint32_t SwitchOff(std::int32_t value) = 0;
    virtual std::uint32_t PowerSupplyReserved(std::int32_t value) = 0;
    virtual std::uint32_t GetTestStatus(SPowerTestRecord* record) = 0;
    virtual std::uint32_t GetInfo(SPowerSupplyInfo* info) = 0;
};
