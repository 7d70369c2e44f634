/*
 * Gives each maintenance screen operation one call that replaces the pending receipt, and another
 * call that prints it. The adders go through Add, which traces the start and end, empties the
 * printer and runs the adder's own step. The printer decides whether an event and code fit
 * together; its result is handed back unchanged. Content stays in the printer until PrintReceipt
 * or the next adder.
 */
#include "Services/maintenancereceipt/CMaintenanceReceiptActions.h"

#include <string>

#include "kivtools/CTrace.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/IBoxHistorySource.h"

CMaintenanceReceiptActions::CMaintenanceReceiptActions(CMaintenanceReceiptPrinter* printer,
                                                       IBoxHistorySource* boxHistory, CTrace* trace)
    : m_printer(printer), m_boxHistory(boxHistory) {
    // Leaves m_trace empty, which is why it is tested before use.
    if (trace == nullptr) return;
    // The pointer is captured as it is, so the trace object must outlive this one.
    m_trace = [trace](int level, const std::string& text, int value) {
        trace->Trace(level, value, __FILE__, __LINE__, "%s", text);
    };
}

// The reset comes before the call, so the earlier receipt is gone even when the new action cannot
// be made. Without a printer nothing is called, the result stays kNotMade and the prepared flag
// keeps its value.
template <typename Call>
int CMaintenanceReceiptActions::Add(std::string_view name, Call call) {
    if (m_trace) m_trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::" + std::string(name), 0);
    int result = CMaintenanceReceiptPrinter::kNotMade;
    if (m_printer) {
        m_printer->Reset();
        result = call(*m_printer);
        m_receiptPrepared = false;
    }
    if (m_trace) m_trace(CTrace::kDebug, "End of CMaintenanceAutomaton::" + std::string(name), result);
    return result;
}

// The lambda holds the event by reference, which is sound because Add runs it before returning.
int CMaintenanceReceiptActions::Selected(std::string_view name, const CKIVEvent& event, std::int32_t code) {
    return Add(name, [&](CMaintenanceReceiptPrinter& printer) { return printer.AddSelectedAction(event, code); });
}

int CMaintenanceReceiptActions::AddRororoduzAction(const CKIVEvent& event) {
    return Add("AddRororoduzAction",
               [&](CMaintenanceReceiptPrinter& printer) { return printer.AddEventAction(event); });
}

int CMaintenanceReceiptActions::AddAlarmHistoryAction(const CKIVEvent& event) {
    return Selected("AddAlarmHistoryAction", event, MAINT_ACTION_ALARM_HISTORY);
}

int CMaintenanceReceiptActions::AddTransactionHistoryAction(const CKIVEvent& event) {
    return Selected("AddTransactionHistoryAction", event, MAINT_ACTION_TRANSACTION_HISTORY);
}

int CMaintenanceReceiptActions::AddCheckoutHistoryAction(const CKIVEvent& event) {
    return Selected("AddCheckoutHistoryAction", event, MAINT_ACTION_CHECKOUT_HISTORY);
}

int CMaintenanceReceiptActions::AddEventHistoryAction(const CKIVEvent& event) {
    return Selected("AddEventHistoryAction", event, MAINT_ACTION_EVENT_HISTORY);
}

int CMaintenanceReceiptActions::AddIncidentHistoryAction(const CKIVEvent& event) {
    return Selected("AddIncidentHistoryAction", event, MAINT_ACTION_INCIDENT_HISTORY);
}

int CMaintenanceReceiptActions::AddCoinRecyclerCountingAction(const CKIVEvent& event) {
    return Selected("AddCoinRecyclerCountingAction", event, MAINT_ACTION_COIN_RECYCLER_COUNTING);
}

int CMaintenanceReceiptActions::AddRecyclerReplenishmentAction(const CKIVEvent& event) {
    return Selected("AddRecyclerReplenishmentAction", event, MAINT_ACTION_RECYCLER_REPLENISHMENT);
}

int CMaintenanceReceiptActions::AddBNAHistoryAction(const CKIVEvent& event) {
    return Selected("AddBNAHistoryAction", event, MAINT_ACTION_BNA_HISTORY);
}

int CMaintenanceReceiptActions::AddBoxHistoryAction(const CKIVEvent& event) {
    return Add("AddEventHistoryAction", [&](CMaintenanceReceiptPrinter& printer) {
        // Emptied first so that without a source, the bytes of an earlier box are not printed
        // again.
        m_boxHistoryBlock.clear();
        if (m_boxHistory) m_boxHistory->GetBoxHistoryBlock(m_boxHistoryBox, m_boxHistoryBlock);
        return printer.AddBoxHistoryAction(event, m_boxHistoryBlock, m_boxHistoryBox);
    });
}

int CMaintenanceReceiptActions::AddConsultOperationalParametersAction() {
    // These sections need no event, so the printer is given the bare code.
    return Add("AddConsultOperationalParametersAction",
               [](CMaintenanceReceiptPrinter& printer) { return printer.AddAction(MAINT_ACTION_OPERATIONAL_DATA); });
}

int CMaintenanceReceiptActions::AddConsultAccountingRatesAction() {
    return Add("AddConsultAccountingRatesAction",
               [](CMaintenanceReceiptPrinter& printer) { return printer.AddAction(MAINT_ACTION_ACCOUNTING); });
}

int CMaintenanceReceiptActions::PrintReceipt() {
    if (m_trace) m_trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::PrintReceipt", 0);
    int result = 0;
    // Printing does not empty the printer, so the same receipt can be printed again.
    if (m_printer && !m_printer->Print()) {
        if (m_trace) m_trace(CTrace::kError, "PrintReceipt - Cannot Print Receipt", 5);
        result = CMaintenanceReceiptPrinter::kNotMade;
    }
    if (m_trace) m_trace(CTrace::kDebug, "End of CMaintenanceAutomaton::PrintReceipt", result);
    return result;
}

// Answers with the not-done result whatever the quantity.
int CMaintenanceReceiptActions::OnTFCHopperFilled(std::int32_t /*quantity*/) { return 5; }
