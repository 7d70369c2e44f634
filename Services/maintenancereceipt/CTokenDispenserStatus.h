#pragma once
// The token dispenser status (type 6): the tokens of containers 1 and 2 (counters 140, 141).
#include "Services/maintenancereceipt/CReceiptStatusBase.h"

class CTokenDispenserStatus : public CReceiptStatusBase {
public:
    CTokenDispenserStatus() : CReceiptStatusBase(false, "") {}

protected:
    void FillLines(MaintenanceStatusEntry& entry) override;
};
