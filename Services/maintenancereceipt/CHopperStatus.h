#pragma once
// The hopper status (type 2): the coins of hoppers 1 and 2 (counters 601,
// 602), their coin types (604, 605) and the audit registers' coin values
// (707, 708), valued at the cash service's face values.
#include "Services/maintenancereceipt/CReceiptStatusBase.h"

class CHopperStatus : public CReceiptStatusBase {
public:
    CHopperStatus() : CReceiptStatusBase(true, ".") {}

protected:
    void FillLines(MaintenanceStatusEntry& entry) override;
};
