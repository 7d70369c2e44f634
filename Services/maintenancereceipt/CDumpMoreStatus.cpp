#include "Services/maintenancereceipt/CDumpMoreStatus.h"

CDumpMoreStatus::CDumpMoreStatus(const DumpMoreValues& values)
    : CReceiptActionBase(MAINT_ACTION_DUMP_MORE_REPORT, 0), m_values(values) {}
