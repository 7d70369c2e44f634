#pragma once
// The incident-history section (code 56): the chosen rows of the incident
// history, each as a claim receipt shows it.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct IncidentRecord;

class CIncidentHistoryAction : public CReceiptActionBase {
public:
    explicit CIncidentHistoryAction(EMaintenanceActionCode code = MAINT_ACTION_INCIDENT_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters | kCash) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

protected:
    void GenerateLines() override;
};
