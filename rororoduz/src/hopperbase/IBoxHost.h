#pragma once
// What a cash box asks of the cash peripheral that owns it: the host's
// variables and counters, the box events and completions it raises for the
// box, the device state it re-evaluates after a change of content, the tag
// reader and the coin operations a box command runs.
#include <cstdint>
#include <map>
#include <string>

#include "rororoduz/src/currency/CCurrency.h"
#include "rororoduz/src/hopperbase/HopperMovementRecord.h"
#include "rororoduz/src/hopperbase/IBoxAlarms.h"

class IBoxHost {
public:
    // The alarm cache the boxes raise their alarms through (the peripheral's).
    virtual IBoxAlarms* AlarmCache() = 0;

    // ---- Host variables and counters ----
    virtual std::uint32_t GetVariable(const std::string& name, std::int32_t* value) = 0;
    virtual std::uint32_t SetVariable(const std::string& name, std::int32_t value) = 0;
    virtual std::uint32_t IncrementVariable(const std::string& name, std::int32_t delta) = 0;
    virtual std::uint32_t ResetCounter(const std::string& name) = 0;
    virtual bool GetAlarmState(const std::string& alarmName) = 0;
    virtual const CCurrency* GetCurrency() const = 0;

    // ---- Events raised for the box ----
    virtual std::uint32_t SendHopperExtractionEvent(const HopperMovementRecord* record) = 0;
    virtual std::uint32_t SendHopperInsertionEvent(const HopperMovementRecord* record) = 0;
    virtual std::uint32_t RaiseReturnEvent(std::string boxComponentName, std::int32_t event) = 0;
    virtual void ReportDistributeItem(std::uint32_t asked, std::uint32_t dispensed) = 0;
    virtual void SendHopperConf(std::int32_t boxIndex, std::uint16_t count) = 0;

    // ---- Device state after a change of content ----
    virtual void UpdateGlobalState() = 0;
    virtual void UpdateBnaOOSAlarm() = 0;
    virtual void UpdateChsOOSAlarm() = 0;
    virtual void UpdateFidOOSAlarm() = 0;
    virtual bool IsBillRefundIsPossible() = 0;
    virtual bool IsCoinRefundIsPossible() = 0;
    virtual bool IsRefundPossible() = 0;
    virtual void ClearF56ErrorCode() = 0;
    virtual void LoadBillHopperConfig() = 0;
    // The recycler is configured; the coin till is out of its place.
    virtual bool IsBnaAvailable() const = 0;
    virtual bool IsCoinTillExtracted() = 0;
    virtual bool IsCoinTillAlarmSet(const std::string& shortName) = 0;

    // ---- Operations of box commands ----
    virtual std::uint32_t ReadTag(std::int32_t position) = 0;
    virtual std::uint32_t WriteTag(std::int32_t position, const std::uint8_t* data, std::int32_t length) = 0;
    virtual std::uint32_t MoveIntoBox(std::uint32_t recyclerId, std::uint32_t coins) = 0;
    virtual std::uint32_t AllowtoDump(std::uint32_t recycler, std::uint32_t items) = 0;
    virtual void AutoDump(std::uint32_t recycler) = 0;
    virtual bool RefreshCoinModuleStatus(std::uint32_t unused) = 0;
    virtual bool RealModeCoinRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                                    std::map<std::uint32_t, std::uint32_t>* pieces) = 0;
    virtual bool DistribItemsFromFidHoppers(const std::uint32_t (&counts)[2], std::uint32_t* amount,
                                            std::map<std::uint32_t, std::uint32_t>* pieces) = 0;

protected:
    ~IBoxHost() = default;
};
