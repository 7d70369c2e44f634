#pragma once
// The transaction-history section (code 52): the chosen rows of the recorded
// sales of the transaction history; records not recorded or of value 0 are
// passed over without being counted.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CHistories;

class CTransactionHistoryAction : public CReceiptActionBase {
public:
    // The history read (or written) is the one of `histories`; none: an empty one.
    explicit CTransactionHistoryAction(CHistories* histories = nullptr,
                                       EMaintenanceActionCode code = MAINT_ACTION_TRANSACTION_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters), m_histories(histories) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

protected:
    void GenerateLines() override;

private:
    CHistories* const m_histories;
};
