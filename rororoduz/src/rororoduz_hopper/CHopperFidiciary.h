#pragma once
// A dispensing box: one of the two change hoppers (index 0, 1) on the hopper
// dispenser board, or one of the two bill dispenser cassettes (index 2, 3).
// A box is in use while its content value is not 0; its item type indexes the
// coin value list (hopper) or the note value list (cassette).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rororoduz/src/hopperbase/CHopperBase.h"

class IBoxHost;

class CHopperFidiciary final : public CHopperBase {
public:
    CHopperFidiciary(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
                     std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph);

    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void OnAlarmChanged(const std::string& alarmName, bool raised) override;
    std::uint32_t GetBoxState() override;
    std::uint32_t Extract() override;
    std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) override;
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);
    void UpdateAlarms();

    // ---- ICmdHopper ----
    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;

    // By the short names "ALARM_OUTOFSERVICE", "ALARM_EMPTY", "ALARM_JAM",
    // "ALARM_ALMOST_EMPTY", "ALARM_EXTRACTED"; any other is ignored. Raised only while in use.
    void RaiseAlarm(const std::string& shortName);
    void ClearAlarm(const std::string& shortName);
    bool IsAlarmSet(const std::string& shortName) const;
    bool IsAlarmSetByValue(std::string shortName) const { return IsAlarmSet(shortName); }
    std::int32_t GetCoinValue();
    void UpdateHopperExtractValue();
    void ResetRefundedItems();
    void SetAlmostEmptyThreshold(std::int32_t threshold);
    void SetContentValue(std::int32_t value) { m_ContentValue = value; }

    bool IsCassette() const { return m_bCassette; }
    bool IsInUse() const { return m_ContentValue != 0; }
    std::int32_t EmptyThreshold() const { return m_EmptyThreshold; }
    std::int32_t TagPosition() const { return HopperIdToTagIndex(m_Index + 2); }
    // The value of one item of that type in the box's value list; 0 (traced) outside the list.
    std::int32_t ItemValue(std::int32_t type);

private:
    const std::vector<std::int32_t>* ValueList() const;
    bool IsValidType(std::int32_t type) const;
    std::string FullAlarm(const std::string& shortName) const;
    void LogExtractionState(const char* function);

    IBoxHost* const m_pFidPeriph;
    const bool m_bCassette;
    const std::int32_t m_EmptyThreshold;
    std::atomic<std::int32_t> m_AlmostEmptyThreshold{0};  // 0 until the configuration sets it
    std::atomic<bool> m_bAlmostEmptyThresholdSet{false};
    std::atomic<std::int32_t> m_ContentValue{0};
    const std::string m_OutOfServiceAlarmName;
    const std::string m_EmptyAlarmName;
    const std::string m_JamAlarmName;
    const std::string m_AlmostEmptyAlarmName;
    const std::string m_ExtractedAlarmName;
};
