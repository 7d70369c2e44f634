#pragma once
// The coin till under the coin module: it keeps the weight of the encashed
// coins and raises its almost-full and full alarms from two weight
// thresholds; the per-type counts and the amount of the till are the
// peripheral's variables, reported and reset when the till is taken out.
#include <atomic>
#include <cstdint>
#include <string>

#include "rororoduz/src/hopperbase/CHopperBase.h"

class IBoxHost;

class CCoinHopper final : public CHopperBase {
public:
    CCoinHopper(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
                std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph);

    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void OnAlarmChanged(const std::string& alarmName, bool raised) override;
    std::uint32_t Extract() override;
    std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) override;
    std::uint32_t AllowtoDump(std::uint32_t vault, std::uint32_t items);
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);

    // ---- ICmdHopper ----
    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;

    // Coins just encashed into the till, with the weight of one coin.
    std::uint32_t AddCoins(std::int32_t count, std::int32_t coinWeight);
    // By the short names "ALARM_EXTRACTED", "ALARM_FULL", "ALARM_ALMOST_FULL",
    // "ALARM_COIN_SEQUESTRE", "ALARM_COIN_SELECTOR"; false for any other.
    bool IsAlarmSet(const std::string& shortName) const;
    void RaiseTillAlarm(const std::string& shortName);
    void ClearTillAlarm(const std::string& shortName);
    void UpdateFillAlarms();
    void SetMaxWeight(std::int32_t weight);
    void SetAlmostFullWeight(std::int32_t weight);

    std::int32_t ActualTillWeight() const { return m_ActualTillWeight; }
    std::int32_t MaxTillWeight() const { return m_TillMaxWeight; }
    static constexpr std::int32_t kTagBoxNumber = 1;

private:
    IBoxHost* const m_pFidPeriph;
    std::atomic<std::int32_t> m_ActualTillWeight{0};
    // Never reached until the configuration sets them.
    std::atomic<std::int32_t> m_TillMaxWeight{INT32_MAX};
    std::atomic<std::int32_t> m_TillAlmostFullWeight{INT32_MAX};
    std::atomic<bool> m_bMaxWeightSet{false};
    std::atomic<bool> m_bAlmostFullWeightSet{false};
};
