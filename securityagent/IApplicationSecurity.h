#pragma once
// What the application component asks of the security agent.
#include <cstdint>
#include <span>
#include <vector>

class ICmdReaderWriter;

class IApplicationSecurity {
public:
    virtual ~IApplicationSecurity() = default;
    // The operator id, equipment type and equipment number a machine identifier holds.
    virtual void SplitMachineId(std::uint32_t machineId, std::uint8_t bytes[4], int& operatorId, int& equipmentType,
                                int& equipmentNumber) const = 0;
    // The machine identifier of an equipment number (12 bits) under the machine's operator.
    virtual void BuildMachineId(int equipmentNumber, std::uint32_t& machineId) const = 0;
    // Takes the equipment number (its low 12 bits) as the machine's own and tells the others.
    virtual void SetEquipmentNumber(int number) = 0;
    // Loads a security key into the readers; false when it was refused.
    [[nodiscard]] virtual bool UpdateKey(std::int32_t keyId, std::span<const std::uint8_t> key, std::int32_t version,
                                         const std::vector<ICmdReaderWriter*>& readers) = 0;
};
