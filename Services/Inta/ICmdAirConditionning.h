#pragma once
// Air conditioning (ECMDTYPE_AIRCONDITIONNING): temperature, heater, fan.
// Commands answer at once and complete later with the return event of their
// code; the temperature record also arrives as the automatic event
// AIRCOND_GET_TEMPERATURE with event type AIRCOND_EVT_TEMPERATURE_STATUS.
#include <cstdint>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"

constexpr std::uint32_t AIRCOND_GET_TEMPERATURE = 901;
constexpr std::uint32_t AIRCOND_RUN_HEATER = 903;
constexpr std::uint32_t AIRCOND_RUN_VENTIL = 904;
constexpr std::uint32_t AIRCOND_EVT_TEMPERATURE_STATUS = 1701;

// The library's temperature record; the host reads its first four words.
constexpr std::uint32_t kTemperatureRecordSize = 36;

class ICmdAirConditionning : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t GetTemperatureStatus() = 0;
    virtual std::uint32_t AirConditionningReserved1() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // The meaning of the values belongs to the library.
    virtual std::uint32_t RunVentil(std::int32_t value) = 0;
    virtual std::uint32_t RunHeater(std::int32_t value) = 0;
};
