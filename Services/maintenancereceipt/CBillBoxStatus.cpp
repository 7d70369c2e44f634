/*
 * Prints the bill box amount and stores it in the status entry, or does neither when HasAll
 * reports false.
 */
#include "Services/maintenancereceipt/CBillBoxStatus.h"

#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

void CBillBoxStatus::FillLines(MaintenanceStatusEntry& entry) {
    if (!HasAll()) return;
    const std::int32_t amount = Counter(kCounterAmount);
    Line("BNACheckoutPrint", Values(static_cast<double>(amount)));
    entry[1] = amount;
    entry[0] = 0;
    entry[37] = MAINT_STATUS_BILL_BOX;
}
