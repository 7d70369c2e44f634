#pragma once
// The banknote-acceptor history section (code 57): the chosen rows of the
// banknotes offered, their value and the acceptor's verdict.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CBNAHistoryAction : public CReceiptActionBase {
public:
    explicit CBNAHistoryAction(EMaintenanceActionCode code = MAINT_ACTION_BNA_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

protected:
    void GenerateLines() override;
};
