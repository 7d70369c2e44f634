#pragma once
// The operational-data section (code 53): the current and future versions of
// the parameter files and software that the version manager lists.
#include "Services/maintenancereceipt/CReceiptActionBase.h"

class COperationalParametersAction : public CReceiptActionBase {
public:
    explicit COperationalParametersAction(EMaintenanceActionCode code = MAINT_ACTION_OPERATIONAL_DATA)
        : CReceiptActionBase(code, kReceipt | kParameters | kShortTexts) {}

protected:
    void GenerateLines() override;
};
