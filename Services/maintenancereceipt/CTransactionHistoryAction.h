#pragma once
// The transaction-history section (code 52): the chosen rows of the recorded
// sales of the transaction history; records not recorded or of value 0 are
// passed over without being counted.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CTransactionHistoryAction : public CReceiptActionBase {
public:
    explicit CTransactionHistoryAction(EMaintenanceActionCode code = MAINT_ACTION_TRANSACTION_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

protected:
    void GenerateLines() override;
};
