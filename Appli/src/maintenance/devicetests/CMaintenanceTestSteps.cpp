// The receipt adders of the device-test and data screens.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "mmi/IMaintenanceMmi.h"

// The receipt actions of the alarm-history, operation-data and accounting screens; 5 without a printer.
int CMaintenanceAutomaton::AddAlarmHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddAlarmHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddConsultOperationalParametersAction() {
    return m_receiptActions ? m_receiptActions->AddConsultOperationalParametersAction() : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddConsultAccountingRatesAction() {
    return m_receiptActions ? m_receiptActions->AddConsultAccountingRatesAction() : AUTOMATON_FAILED;
}
