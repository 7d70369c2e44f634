#pragma once
// The coin box status (type 1): the coin box amount (counter 367).
#include "Services/maintenancereceipt/CReceiptStatusBase.h"

class CCoinBoxStatus : public CReceiptStatusBase {
public:
    static constexpr int kCounterAmount = 367;
    CCoinBoxStatus() : CReceiptStatusBase(true, "") {}

protected:
    void FillLines(MaintenanceStatusEntry& entry) override;
};
