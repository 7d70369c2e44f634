/*
 * Looks up the services the status sections read and rebuilds a section's lines on each Fill. The
 * derived FillLines adds them through Line and Counter, which skip a missing text and turn an
 * unreadable counter into 0.
 */
#include "Services/maintenancereceipt/CReceiptStatusBase.h"

#include <string>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/receiptprinter/IReceiptPage.h"

CReceiptStatusBase::CReceiptStatusBase(bool withCash, std::string_view cashTextEnd)
    : m_document(FindComponent<IReceiptPage>(RECEIPT_COMP)) {
    std::string failures;
    m_page = m_document.GetPage();
    if (!m_page) failures += "Could not retrieve RECEIPT_COMP interface\n";
    m_counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
    if (!m_counters) failures += "Could not retrieve MAINTENANCE_COUNTER_COMP interface\n";
    // Without `withCash` the pointer stays null, so HasAll is false for such a section even when
    // the other services were found.
    if (withCash) {
        m_cash = FindComponent<IReceiptCash>(RORORODUZ_COMP);
        if (!m_cash) failures += "Could not retrieve RORORODUZ_COMP interface" + std::string(cashTextEnd);
    }
    // The trace belongs to the page, so a missing printer service also silences the failure
    // message.
    if (m_page) m_trace = m_page->GetPageTrace();
    if (!failures.empty() && m_trace) m_trace->Error(failures, 0, __FILE__, __LINE__);
}

void CReceiptStatusBase::Fill(MaintenanceStatusEntry& entry) {
    // Clearing first keeps lines of an earlier fill from being printed again.
    m_document.Clear();
    FillLines(entry);
}

void CReceiptStatusBase::Line(std::string_view key, ReceiptValues values) {
    std::string text;
    if (m_document.GetText(key, text) == 0) m_document.AddLine(text, values);
}

std::int32_t CReceiptStatusBase::Counter(int index) const {
    std::int32_t value = 0;
    if (!m_counters || m_counters->GetValue(index, value) != 0) return 0;
    return value;
}
