/*
 * Adds a line with the coin box amount, a counter kept in tenths (125 prints 12.5), and stores it
 * undivided.
 */
#include "Services/maintenancereceipt/CCoinBoxStatus.h"

#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

void CCoinBoxStatus::FillLines(MaintenanceStatusEntry& entry) {
    if (!HasAll()) return;
    const std::int32_t amount = Counter(kCounterAmount);
    Line("CoinBoxCheckoutPrint", Values(amount / 10.0));
    entry[1] = amount;
    entry[0] = 0;
    entry[37] = MAINT_STATUS_COIN_BOX;
}
