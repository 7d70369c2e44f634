/*
 * Prints one line per token container from its counter and copies the same numbers into the status
 * entry.
 */
#include "Services/maintenancereceipt/CTokenDispenserStatus.h"

#include <string>

#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

void CTokenDispenserStatus::FillLines(MaintenanceStatusEntry& entry) {
    // Without the counters both containers count 0.
    m_document.AddEmptyLine();
    for (int n = 0; n < 2; ++n) {
        const std::int32_t tokens = Counter(140 + n);
        ReceiptLine& line = m_document.NewLine();
        std::string text;
        // Each text is looked up separately, so a missing one drops its part of the line while the
        // count still reaches the entry.
        if (m_document.GetText("NbTokenInContainerLabel", text) == 0) line.AddText(text, Values(n + 1));
        if (m_document.GetText("NbTokenInContainerValue", text) == 0) line.AddText(text, Values(tokens));
        entry[18 + n] = tokens;
    }
    entry[37] = MAINT_STATUS_TOKEN_DISPENSER;
}
