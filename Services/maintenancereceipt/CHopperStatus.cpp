/*
 * Values two hoppers in tenths, using the face value the cash service gives for their coin type.
 * The first pass reads counters and sums the total, the second adds lines and fills entry slots. A
 * hopper whose type lies outside 0 to 15 is left out of both.
 */
#include "Services/maintenancereceipt/CHopperStatus.h"

#include "kivtools/CTrace.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

void CHopperStatus::FillLines(MaintenanceStatusEntry& entry) {
    if (!HasAll()) return;
    struct Hopper {
        std::int32_t type, coins, audit, face;
    };
    Hopper hoppers[2] = {};
    std::int32_t total = 0;
    for (int n = 0; n < 2; ++n) {
        Hopper& h = hoppers[n];
        h.type = Counter(604 + n);
        h.coins = Counter(601 + n);
        h.audit = Counter(707 + n);
        std::uint32_t face = 0;
        // A failed lookup counts as face value 0, so the hopper adds nothing to the total.
        if (h.type >= 0 && h.type <= 15 &&
            m_cash->GetReceiptFacialValue(IReceiptCash::kCoin, static_cast<std::uint32_t>(h.type), face) != 0)
            face = 0;
        h.face = static_cast<std::int32_t>(face);
        if (h.type < 0 || h.type > 15) continue;
        if (h.face != h.audit && m_trace) m_trace->Debug("Drivers and AR not coherent", n + 1, __FILE__, __LINE__);
        total += h.coins * h.face;
    }
    for (int n = 0; n < 2; ++n) {
        const Hopper& h = hoppers[n];
        if (h.type < 0 || h.type > 15) continue;
        // 20 coins of face value 5 make 100 tenths, printed as 10.0.
        Line("HopperCheckoutPrint", Values(n + 1, (h.coins * h.face) / 10.0));
        entry[18 + n] = h.coins;
        entry[2 + n] = h.face;
        entry[34 + n] = h.type;
    }
    entry[1] = total;
    entry[37] = MAINT_STATUS_HOPPER;
}
