#pragma once
// What the maintenance bridge asks of the cash-handling service for the
// boxes it follows: their tags, records, doors and putting them into service.
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "Services/cash/RororoduzHopperInfo.h"

class IMaintenanceBoxCash {
public:
    virtual ~IMaintenanceBoxCash() = default;
    // Read kind 0, 1 or 2; 0 when the command went (its result comes as user type 31, 39 or 42).
    virtual int ReadTag(int boxId, std::int16_t readKind) = 0;
    // 0 when the command went (its result comes as user type 32).
    virtual int WriteTag(int boxId, const void* data, std::uint32_t length) = 0;
    virtual int GetHopperInformation(RororoduzHopperInfo* record, int boxId) = 0;
    // 0 when the cash peripheral took the box's contents.
    virtual int PutIntoService(int boxId, std::int32_t serialNumber, std::uint32_t contentType,
                               std::uint32_t count) = 0;
    virtual void SetHopperExtractionState(int boxId, bool extracted, bool automatic) = 0;
    virtual void SetHopperAutoInsertion(int boxId, bool automatic) = 0;
    virtual int RefreshHopperInformation() = 0;
    // Books a box's contents (user type 14 insertion, 15 extraction).
    virtual void UpdateBoxExchangeCounters(const RororoduzHopperInfo& record, std::int16_t userType) = 0;
    virtual void UpdateFacialValuesAuditRegister() = 0;
    // Kind 1 coins, 2 banknotes; 0 when `value` was set.
    virtual int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) = 0;
    virtual int GetDoorsState(std::uint8_t* buffer, std::size_t count) const = 0;
    // When the doors were last closed (seconds since 1970).
    virtual std::time_t GetDoorClosedTime() const = 0;
    virtual bool IsSimulationMode() const = 0;
    virtual int CHS_SingleFunc_ReInit() = 0;
};
