#include "sim/drivers/core/CSimServitudeDevices.h"

#include <cstring>
#include <vector>

#include "sim/drivers/core/CSimInstance.h"

namespace {

std::string Numbers(std::initializer_list<long long> values) {
    std::string text;
    for (const long long value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

void FillRecord(SPowerRecord* record) {
    if (!record) return;
    *record = SPowerRecord{};
    record->status[0] = 1;
}

}  // namespace

std::uint32_t CSimPowerSupply::GetStatus(SPowerRecord* record) {
    const std::uint32_t result = Call("GetStatus");
    if (result == 0) FillRecord(record);
    return result;
}

std::uint32_t CSimPowerSupply::SwitchOn(std::int32_t value) {
    const std::uint32_t result = Call("SwitchOn", Numbers({value}));
    if (result == 0) Complete("SwitchOn", POWER_SWITCH_ON);
    return result;
}

std::uint32_t CSimPowerSupply::SwitchOff(std::int32_t value) {
    const std::uint32_t result = Call("SwitchOff", Numbers({value}));
    if (result == 0) Complete("SwitchOff", POWER_SWITCH_OFF);
    return result;
}

std::uint32_t CSimPowerSupply::PowerSupplyReserved(std::int32_t value) {
    return Call("PowerSupplyReserved", Numbers({value}));
}

// A healthy supply on mains.
std::uint32_t CSimPowerSupply::GetTestStatus(SPowerTestRecord* record) {
    const std::uint32_t result = Call("GetTestStatus");
    if (result != 0 || record == nullptr) return result;
    *record = SPowerTestRecord{};
    std::strcpy(record->inputVoltage, "230.2");
    std::strcpy(record->inputFaultVoltage, "0.0");
    std::strcpy(record->outputVoltage, "229.8");
    std::strcpy(record->outputCurrent, "1.2");
    std::strcpy(record->inputFrequency, "50.0");
    std::strcpy(record->batteryVoltage, "27.1");
    std::strcpy(record->temperature, "31.5");
    return result;
}

std::uint32_t CSimPowerSupply::GetInfo(SPowerSupplyInfo*) { return Call("GetInfo"); }

std::uint32_t CSimAirConditioning::GetTemperatureStatus() {
    const std::uint32_t result = Call("GetTemperatureStatus");
    if (result != 0) return result;
    Complete("GetTemperatureStatus", AIRCOND_GET_TEMPERATURE);
    Instance().Worker().Post([this] {
        RaiseAuto(AIRCOND_GET_TEMPERATURE, AIRCOND_EVT_TEMPERATURE_STATUS,
                  std::vector<std::uint8_t>(kTemperatureRecordSize, 0), "");
    });
    return result;
}

std::uint32_t CSimAirConditioning::RunVentil(std::int32_t value) {
    const std::uint32_t result = Call("RunVentil", Numbers({value}));
    if (result == 0) Complete("RunVentil", AIRCOND_RUN_VENTIL);
    return result;
}

std::uint32_t CSimAirConditioning::RunHeater(std::int32_t value) {
    const std::uint32_t result = Call("RunHeater", Numbers({value}));
    if (result == 0) Complete("RunHeater", AIRCOND_RUN_HEATER);
    return result;
}

std::uint32_t CSimIndicator::StartSoundSignal(std::int32_t duration, std::int32_t signal, std::int32_t sound) {
    const std::uint32_t result = Call("StartSoundSignal", Numbers({duration, signal, sound}));
    if (result == 0) Complete("StartSoundSignal", INDICATOR_START_SIGNAL);
    return result;
}

std::uint32_t CSimIndicator::StopSignal(std::int32_t value) { return Call("StopSignal", Numbers({value})); }

std::uint32_t CSimIndicator::StartDIOSignal(std::uint32_t output, std::uint32_t flag) {
    return Call("StartDIOSignal", Numbers({output, flag}));
}
