#pragma once
// The bill dispenser's trash box: not counted; tracks whether it is in place,
// raises its extracted and unauthorised-movement alarms, reports its movements
// and gives access to its tag.
#include <string>

#include "rororoduz/src/hopperbase/CHopperBase.h"

class IBoxHost;

class CBillTrashBoxFidiciary final : public CHopperBase {
public:
    CBillTrashBoxFidiciary(const std::string& componentName, const std::string& peripheralName,
                           IDataManager* dataManager, std::int32_t index, ITreatHopper* treatHopper, IBoxHost* periph);

    std::uint32_t Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) override;
    std::uint32_t Stop() override;
    void OnAlarmChanged(const std::string& alarmName, bool raised) override;
    std::uint32_t GetBoxState() override;
    std::uint32_t Extract() override;
    // The box takes the id 1111 whatever id is given (none for -1).
    std::uint32_t Insert(std::int32_t hopperId, std::int32_t count, std::int32_t type) override;
    std::uint32_t ReservedThreeArguments(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);
    void ReservedNoArgument() {}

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

    // By the short name "ALARM_EXTRACTED"; false or nothing for any other.
    bool IsAlarmSet(const std::string& shortName) const;
    void RaiseTrashAlarm(const std::string& shortName);
    void ClearTrashAlarm(const std::string& shortName);

    std::int32_t TagPosition() const { return HopperIdToTagIndex(m_Index + 9); }
    static constexpr std::int32_t kInsertedHopperId = 1111;

private:
    void LogExtractionState(const char* function);

    IBoxHost* const m_pFidPeriph;
    const std::string m_ExtractedAlarmName;
};
