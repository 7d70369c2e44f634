/*
 * Creates receipt sections from their numeric codes: one function for actions, one for statuses.
 * Each returns a new object owned by the caller, or null for a code it does not make. The objects
 * come out without event data; a caller passes the event to an action and then has it generate its
 * lines.
 */
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"

#include "Services/maintenancereceipt/CAccountingRatesAction.h"
#include "Services/maintenancereceipt/CAlarmHistoryAction.h"
#include "Services/maintenancereceipt/CBillBoxStatus.h"
#include "Services/maintenancereceipt/CBNAHistoryAction.h"
#include "Services/maintenancereceipt/CBoxHistoryAction.h"
#include "Services/maintenancereceipt/CCheckoutSections.h"
#include "Services/maintenancereceipt/CClaimAction.h"
#include "Services/maintenancereceipt/CCoinBoxStatus.h"
#include "Services/maintenancereceipt/CEventHistoryAction.h"
#include "Services/maintenancereceipt/CHopperStatus.h"
#include "Services/maintenancereceipt/CIncidentHistoryAction.h"
#include "Services/maintenancereceipt/CInsertExtractAction.h"
#include "Services/maintenancereceipt/COperationalParametersAction.h"
#include "Services/maintenancereceipt/CRecyclerSections.h"
#include "Services/maintenancereceipt/CTokenDispenserStatus.h"
#include "Services/maintenancereceipt/CTransactionHistoryAction.h"

// The histories pointer is handed on to the sections that read or write history and may be null.
// The history sections keep the bare pointer, so the histories must outlive them.
std::unique_ptr<IAction> CreateMaintenanceAction(std::int32_t code, CHistories* histories) {
    // The enum has a fixed underlying type, so this cast is well defined even for a code that no
    // enumerator names; such a code ends in the default case.
    const auto action = static_cast<EMaintenanceActionCode>(code);
    switch (code) {
        case MAINT_ACTION_ALARM_HISTORY:
            return std::make_unique<CAlarmHistoryAction>(action);
        case MAINT_ACTION_ACCOUNTING:
            return std::make_unique<CAccountingRatesAction>(action);
        case MAINT_ACTION_TRANSACTION_HISTORY:
            return std::make_unique<CTransactionHistoryAction>(histories, action);
        case MAINT_ACTION_OPERATIONAL_DATA:
            return std::make_unique<COperationalParametersAction>(action);
        case MAINT_ACTION_CLAIM:
            return std::make_unique<CClaimAction>(histories, action);
        case MAINT_ACTION_INCIDENT_HISTORY:
            return std::make_unique<CIncidentHistoryAction>(histories, action);
        case MAINT_ACTION_BNA_HISTORY:
            return std::make_unique<CBNAHistoryAction>(histories, action);
        case MAINT_ACTION_EVENT_HISTORY:
            return std::make_unique<CEventHistoryAction>(histories, action);
        // Nine codes share one class, which tells them apart by the action code passed to its
        // constructor.
        case MAINT_ACTION_COIN_BOX_EXTRACTION:
        case MAINT_ACTION_BILL_BOX_EXTRACTION:
        case MAINT_ACTION_HOPPER_INSERTION:
        case MAINT_ACTION_HOPPER_EXTRACTION:
        case MAINT_ACTION_DRUM_INSERTION:
        case MAINT_ACTION_DRUM_EXTRACTION:
        case MAINT_ACTION_BANKNOTE_HOPPER_INSERTION:
        case MAINT_ACTION_BANKNOTE_HOPPER_EXTRACTION:
        case MAINT_ACTION_BILL_TRASH_BOX:
            return std::make_unique<CInsertExtractAction>(action);
        case MAINT_ACTION_BOX_HISTORY:
            return std::make_unique<CBoxHistoryAction>(action);
        // The counting section gets its drums from SetEventData; generated without it, every drum
        // shows zeros.
        case MAINT_ACTION_COIN_RECYCLER_COUNTING:
            return std::make_unique<CCoinRecyclerCountingAction>(action);
        // The flag that keeps the history record single lives in the object, so a reprint must
        // reuse the same action; a new one would record the replenishment again.
        case MAINT_ACTION_RECYCLER_REPLENISHMENT:
            return std::make_unique<CRecyclerReplenishmentAction>(histories, action);
        // IAction has no way to set the count before the reset, so a caller that holds only the
        // returned interface gets the counter's value at generation.
        case MAINT_ACTION_TRASH_BOX_RESET:
            return std::make_unique<CRestTokenTrashAction>(action);
        case MAINT_ACTION_CHECKOUT_PRINT:
            return std::make_unique<CCheckoutPrintAction>(action);
        case MAINT_ACTION_CHECKOUT_HISTORY:
            return std::make_unique<CCheckoutHistoryAction>(histories, action);
        // Known codes end here too, such as 41, 42 and 55: those token sections are built from
        // their own value structs, which a code alone cannot supply.
        default:
            return nullptr;
    }
}

// The types are not contiguous: 1, 2, 4 and 6 give a section, while 3 and 5 give null like any
// other number. Unlike the actions, these sections need neither a code nor the histories, since
// each class serves a single type.
std::unique_ptr<IStatus> CreateMaintenanceStatus(std::int32_t type) {
    switch (type) {
        case MAINT_STATUS_COIN_BOX:
            return std::make_unique<CCoinBoxStatus>();
        case MAINT_STATUS_HOPPER:
            return std::make_unique<CHopperStatus>();
        case MAINT_STATUS_BILL_BOX:
            return std::make_unique<CBillBoxStatus>();
        case MAINT_STATUS_TOKEN_DISPENSER:
            return std::make_unique<CTokenDispenserStatus>();
        default:
            return nullptr;
    }
}
