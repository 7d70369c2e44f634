#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"

#include "Services/maintenancereceipt/CAlarmHistoryAction.h"

std::unique_ptr<IAction> CreateMaintenanceAction(std::int32_t code) {
    switch (code) {
        case MAINT_ACTION_ALARM_HISTORY:
            return std::make_unique<CAlarmHistoryAction>(MAINT_ACTION_ALARM_HISTORY);
        default:
            return nullptr;
    }
}

std::unique_ptr<IStatus> CreateMaintenanceStatus(std::int32_t /*type*/) { return nullptr; }
