#pragma once
// The bill box status (type 4): the bill box amount (counter 369).
#include "Services/maintenancereceipt/CReceiptStatusBase.h"

class CBillBoxStatus : public CReceiptStatusBase {
public:
    static constexpr int kCounterAmount = 369;
    CBillBoxStatus() : CReceiptStatusBase(true, "") {}

protected:
    void FillLines(MaintenanceStatusEntry& entry) override;
};
