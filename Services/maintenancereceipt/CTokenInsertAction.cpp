#include "Services/maintenancereceipt/CTokenInsertAction.h"

CTokenInsertAction::CTokenInsertAction(const TokenInsertValues& values)
    : CReceiptActionBase(MAINT_ACTION_TOKEN_INSERTION, 0), m_values(values) {}
