// The steps of the tests that the entries call: the receipt actions, the rest
// with their default bodies until built.
#include "Appli/src/CMaintenanceAutomaton.h"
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

#define KIV_MAINTENANCE_DEFAULT_STEP(name, params) \
    int CMaintenanceAutomaton::name params {       \
        TraceDefault(#name);                       \
        return AUTOMATON_OK;                       \
    }
KIV_MAINTENANCE_DEFAULT_STEP(DisplayWaitScreenForCoinOrNoteTest, ())
KIV_MAINTENANCE_DEFAULT_STEP(InitializeCoinTest, ())
KIV_MAINTENANCE_DEFAULT_STEP(InitializeBNATest, ())
KIV_MAINTENANCE_DEFAULT_STEP(TreatMoneyInsertion, (int, int, int, int))
KIV_MAINTENANCE_DEFAULT_STEP(TreatErrorNoteTest, ())
KIV_MAINTENANCE_DEFAULT_STEP(TreatErrorCoinTest, ())
KIV_MAINTENANCE_DEFAULT_STEP(TreatDeny, ())
KIV_MAINTENANCE_DEFAULT_STEP(DisplayOpenCoinAcceptor, ())
KIV_MAINTENANCE_DEFAULT_STEP(ReopenBNAEscrow, (int))
KIV_MAINTENANCE_DEFAULT_STEP(UpdateMoneyInsertionScreen, (int, int, int, int))
KIV_MAINTENANCE_DEFAULT_STEP(EndBNTest, ())
KIV_MAINTENANCE_DEFAULT_STEP(DisplayCoinDumpScreen, ())
#undef KIV_MAINTENANCE_DEFAULT_STEP
