#pragma once
// A box of the token dispenser (token hoppers 0 and 1, token trash box 2).
// The library drives no token device: only the tag operations and the box
// state have an effect; every other operation answers 0 and does nothing.
#include <string>

#include "rororoduz/src/hopperbase/CHopperBase.h"

class IBoxHost;

class CTDHopperFidiciary final : public CHopperBase {
public:
    CTDHopperFidiciary(const std::string& componentName, const std::string& peripheralName, IDataManager* dataManager,
                       std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph);

    // Reads nothing: the started flag stays clear.
    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void OnAlarmChanged(const std::string& alarmName, bool raised) override;
    std::uint32_t GetBoxState() override;
    std::uint32_t Extract() override;
    std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) override;
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);
    void UpdateAlarms() {}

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

    std::int32_t TagPosition() const { return HopperIdToTagIndex(m_Index + 6); }

private:
    IBoxHost* const m_pFidPeriph;
    // Built like the dispensing hopper's, never used.
    const std::int32_t m_EmptyThreshold = 0;
    const std::int32_t m_ContentValue = 0;
    const std::string m_OutOfServiceAlarmName;
    const std::string m_EmptyAlarmName;
    const std::string m_JamAlarmName;
    const std::string m_AlmostEmptyAlarmName;
    const std::string m_ExtractedAlarmName;
};
