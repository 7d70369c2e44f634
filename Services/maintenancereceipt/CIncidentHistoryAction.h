#pragma once
// The incident-history section (code 56): the chosen rows of the incident
// history, each as a claim receipt shows it.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CHistories;

struct IncidentRecord;

class CIncidentHistoryAction : public CReceiptActionBase {
public:
    // The history read (or written) is the one of `histories`; none: an empty one.
    explicit CIncidentHistoryAction(CHistories* histories = nullptr,
                                    EMaintenanceActionCode code = MAINT_ACTION_INCIDENT_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters | kCash), m_histories(histories) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

protected:
    void GenerateLines() override;

private:
    CHistories* const m_histories;
};
