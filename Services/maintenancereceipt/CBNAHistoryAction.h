#pragma once
// The banknote-acceptor history section (code 57): the chosen rows of the
// banknotes offered, their value and the acceptor's verdict.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class CHistories;

class CBNAHistoryAction : public CReceiptActionBase {
public:
    // The history read (or written) is the one of `histories`; none: an empty one.
    explicit CBNAHistoryAction(CHistories* histories = nullptr, EMaintenanceActionCode code = MAINT_ACTION_BNA_HISTORY)
        : CReceiptActionBase(code, kReceipt | kParameters), m_histories(histories) {}
    void SetEventData(const CKIVEvent& event) override { TakeRowRange(event); }

protected:
    void GenerateLines() override;

private:
    CHistories* const m_histories;
};
