#pragma once
// The event-history section (code 60): the event of the chosen row, in full
// for a recycler replenishment. A row outside the history prints nothing.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CHistories;

struct EventHistoryRecord;

class CEventHistoryAction : public CReceiptActionBase {
public:
    static constexpr std::int32_t kReplenishment = 3;

    // The history read (or written) is the one of `histories`; none: an empty one.
    explicit CEventHistoryAction(CHistories* histories = nullptr,
                                 EMaintenanceActionCode code = MAINT_ACTION_EVENT_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters), m_histories(histories) {}
    // The chosen row is the answer record's last row.
    void SetEventData(const CKIVEvent& event) override;
    std::int32_t GetRow() const { return m_row; }

protected:
    void GenerateLines() override;

private:
    void Replenishment(const EventHistoryRecord& record, const std::string& date, const std::string& time);

    std::int32_t m_row = 0;
    CHistories* const m_histories;
};
