#pragma once
// The alarm-history section (code 50): with peripheral -1 the chosen rows of
// the whole alarm history, newest first; with a peripheral 0 to 21 (22: all)
// the alarms active on it.
#include <cstdint>
#include <set>

#include "Monitoring/SAlarmRecord.h"
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CAlarmHistoryAction : public CReceiptActionBase {
public:
    static constexpr std::int32_t kWholeHistory = -1;
    static constexpr std::int32_t kAllPeripherals = 22;

    explicit CAlarmHistoryAction(EMaintenanceActionCode code = MAINT_ACTION_ALARM_HISTORY);

    void SetEventData(const CKIVEvent& event) override;
    std::int32_t GetPeripheralId() const { return m_peripheralId; }

protected:
    void GenerateLines() override;

private:
    void GenerateAlarmHistory();
    void GeneratePeripheralAlarm();
    void PrintRecord(const SAlarmRecord& record, bool withStatus);
    // The index of the first row to print (rows count from 1; 0 or less is 1).
    std::size_t FirstIndex() const;

    std::int32_t m_peripheralId = kWholeHistory;
};
