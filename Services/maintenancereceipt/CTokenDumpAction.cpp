#include "Services/maintenancereceipt/CTokenDumpAction.h"

CTokenDumpAction::CTokenDumpAction(const TokenDumpValues& values)
    : CReceiptActionBase(MAINT_ACTION_TOKEN_DUMP, 0), m_values(values) {}
