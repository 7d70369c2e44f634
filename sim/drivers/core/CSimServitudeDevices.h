#pragma once
// Models of the servitude library's devices: the power supply (the master),
// the air conditioning and the indicators. Every call is logged and answered
// by its script; commands complete with their codes as the script says.
#include <cstdint>
#include <string>

#include "Services/Inta/ICmdAirConditionning.h"
#include "Services/Inta/ICmdIndicator.h"
#include "Services/Inta/ICmdPowerSupply.h"
#include "sim/drivers/core/CSimPeripheral.h"

class CSimPowerSupply : public CSimPeripheral, public ICmdPowerSupply {
public:
    using CSimPeripheral::CSimPeripheral;

    // The records fill with zeros but for the first status byte, 1 (on mains).
    std::uint32_t GetStatus(SPowerRecord* record) override;
    std::uint32_t SwitchOn(std::int32_t value) override;
    std::uint32_t SwitchOff(std::int32_t value) override;
    std::uint32_t PowerSupplyReserved(std::int32_t value) override;
    std::uint32_t GetTestStatus(SPowerTestRecord* record) override;
    // The information record is left as the host gave it.
    std::uint32_t GetInfo(SPowerSupplyInfo* info) override;
};

class CSimAirConditioning : public CSimPeripheral, public ICmdAirConditionning {
public:
    using CSimPeripheral::CSimPeripheral;

    // Completes with 901; the 36-byte record (zeros) follows as the automatic event 901/1701.
    std::uint32_t GetTemperatureStatus() override;
    std::uint32_t RunVentil(std::int32_t value) override;
    std::uint32_t RunHeater(std::int32_t value) override;
};

class CSimIndicator : public CSimPeripheral, public ICmdIndicator {
public:
    using CSimPeripheral::CSimPeripheral;

    std::uint32_t StartSoundSignal(std::int32_t duration, std::int32_t signal, std::int32_t sound) override;
    std::uint32_t StopSignal(std::int32_t value) override;
    std::uint32_t StartDIOSignal(std::uint32_t output, std::uint32_t flag) override;
};
