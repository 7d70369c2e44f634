#pragma once
// The banknote recycler's cash box: counts its notes per denomination in the
// peripheral's counters, raises its fill, jam and extracted alarms (only while
// a recycler is configured) and follows the agents' extraction cycle. It hands
// out nothing.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rororoduz/src/hopperbase/CHopperBase.h"
#include "Services/Inta/IDMVariable.h"

class IBoxHost;

class CHopperBNA final : public CHopperBase {
public:
    static constexpr int kDenominations = 7;
    static constexpr std::int32_t kDefaultFullThreshold = 2000;
    static constexpr std::int32_t kDefaultAlmostFullThreshold = 1500;

    CHopperBNA(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
               std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph);

    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void OnAlarmChanged(const std::string& alarmName, bool raised) override;
    std::uint32_t GetBoxState() override;
    void SetNbItem(std::int32_t value, bool isDelta) override;
    std::uint32_t Extract() override;
    std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) override;
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);

    // ---- ICmdHopper ----
    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;

    // By the short names "ALARM_FULL", "ALARM_JAM_INPUT", "ALARM_ALMOST_FULL",
    // "ALARM_EXTRACTED"; any other is ignored. Raised only while a recycler is configured.
    void RaiseAlarm(const std::string& shortName);
    void ClearAlarm(const std::string& shortName);
    void UpdateAlarms();
    // Notes moved into the box, per denomination 0 to 6.
    void UpdateTillTypeCounters(std::span<const std::uint32_t, kDenominations> counts);
    // The same as changes of the till's type counters, for the caller to save with the move's
    // other counters, and the sum of the type counters (the box's count before those changes).
    static std::vector<VariableDelta> TillTypeDeltas(std::span<const std::uint32_t, kDenominations> counts);
    std::uint32_t TillTypeTotal() const;

    bool IsWaitPutIntoService() const { return m_bWaitPutIntoService; }
    std::int32_t FullThreshold() const { return m_BnaFullThreshold; }
    std::int32_t AlmostFullThreshold() const { return m_BnaAlmostFullThreshold; }
    static constexpr std::int32_t kTagBoxNumber = 0;

private:
    std::int32_t ReadThreshold(const char* key, const char* label, std::int32_t defaultValue);

    IBoxHost* const m_pFidPeriph;
    std::atomic<std::int32_t> m_BnaFullThreshold{kDefaultFullThreshold};
    std::atomic<std::int32_t> m_BnaAlmostFullThreshold{kDefaultAlmostFullThreshold};
    std::atomic<bool> m_bWaitPutIntoService{false};
};
