// Activation, the start of an intervention and its first and last states.
#include <utility>

#include "Appli/src/AutomatonTrace.h"
#include "Appli/src/CMaintenanceAutomaton.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/ILog.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cscreader/IApplicationReader.h"
#include "Services/framework/IDispenser.h"
#include "Services/receiptprinter/IApplicationReceiptPrinter.h"

// Looks up the components the maintenance automaton works with, activates the automaton and moves
// it through its first and last states. Activate calls FindNeighbours, which fills m_n and m_pLog,
// then loads the settings and builds the maintenance bridge on top of them. StartSelection later
// enters the identification state through BeginIdentification and hands the result to the dispatch
// table. BeginEndOfIntervention enters the closing state and terminates the agent's transaction.
bool CMaintenanceAutomaton::FindNeighbours() {
    ApplicationNeighbours n;
    // All five look-ups run while this table is being built, before the loop tests the first of
    // them. A missing one therefore does not stop the others from being stored in n.
    const std::pair<bool, const char*> needed[] = {
        {(n.maintenanceCounter = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP)) != nullptr,
         "Activate - could not retrieve MAINTENANCE_COUNTER_COMP interface"},
        {(n.mmi = FindComponent<IApplicationMmi>(KIVMMI_COMP)) != nullptr,
         "Activate - could not retrieve KIVMMI_COMP interface"},
        {(n.parameters = FindComponent<IParameters>(PARAM_COMP)) != nullptr,
         "Activate - could not retrieve PARAM_COMP interface"},
        {(n.alarmManager = FindComponent<IAlarmManager>(ALARM_COMP)) != nullptr,
         "Activate - could not retrieve ALARM_COMP interface"},
        {(n.centralProxy = FindComponent<ICentralProxyKIV>(CENTRAL_PROXY_COMP)) != nullptr,
         "Activate - could not retrieve CENTRAL_PROXY_COMP interface"},
    };
    // The first one missing ends the look-up; the optional ones stay null.
    for (const auto& [present, text] : needed) {
        // Only the first gap is traced, in table order. If both the MMI and the alarm manager are
        // absent, the trace names KIVMMI_COMP alone. m_n is still assigned, because Activate goes
        // on to read it after a failure; the optional members are not filled on that path.
        if (!present) {
            Line(CTrace::kError, text);
            m_n = n;
            return false;
        }
    }
    IModeAccess* const mode = GetModeAccess();
    n.servitude = FindComponent<IModeServitude>(SERVITUDE_COMP);
    n.addValueReader = FindComponent<IApplicationAddValue>(ADDVALUE_CSC_COMP);
    n.ledBoard = FindComponent<IModeLedBoard>(LED_COMP);
    n.cash = FindComponent<IApplicationCash>(RORORODUZ_COMP);
    n.bankCardReader = mode->GetComponent(BANKCARD_COMP);
    n.frontReader = FindComponent<IApplicationReader>(FRONT_READER_COMP);
    n.backReader = FindComponent<IApplicationReader>(BACK_READER_COMP);
    n.receiptPrinter = FindComponent<IApplicationReceiptPrinter>(RECEIPT_COMP);
    n.cstDispenser = FindComponent<IDispenser>(CST_DISPENSER_COMP);
    n.cscDispenser = FindComponent<IDispenser>(CSC_DISPENSER_COMP);
    n.ctDispenser = FindComponent<IDispenser>(CT_DISPENSER_COMP);
    n.tfcDispenser = FindComponent<IDispenser>(TFC_DISPENSER_COMP);
    m_pLog = FindComponent<ILog>(LOG_COMP);
    n.cscReceiver = mode->GetComponent(CSC_RECEIVER_COMP);
    const std::pair<const void*, const char*> optional[] = {
        {n.servitude, "SERVITUDE_COMP"},
        {n.addValueReader, "ADDVALUE_CSC_COMP"},
        {n.ledBoard, "LED_COMP"},
        {n.cash, "RORORODUZ_COMP"},
        {n.bankCardReader, "BANKCARD_COMP"},
        {n.frontReader, "FRONT_READER_COMP"},
        {n.backReader, "BACK_READER_COMP"},
        {n.receiptPrinter, "RECEIPT_COMP"},
        {n.cstDispenser, "CST_DISPENSER_COMP"},
        {n.cscDispenser, "CSC_DISPENSER_COMP"},
        {n.ctDispenser, "CT_DISPENSER_COMP"},
        {n.tfcDispenser, "TFC_DISPENSER_COMP"},
        {m_pLog, "LOG_COMP"},
        {n.cscReceiver, "CSC_RECEIVER_COMP"},
    };
    // An absent optional component costs a warning and a null pointer, never the activation, so
    // code using these members has to allow for null.
    for (const auto& [present, name] : optional)
        if (present == nullptr)
            Line(CTrace::kWarning, AutomatonText("Activate - could not retrieve %s interface", name));
    m_n = n;
    return true;
}

// A failed look-up does not cut the activation short: the settings are loaded and the bridge is
// created in both cases, and the failure shows only in the returned result.
int CMaintenanceAutomaton::Activate() {
    Line(CTrace::kInfo, "Activate - START");
    const int result = FindNeighbours() ? AUTOMATON_OK : AUTOMATON_FAILED;
    // Either pointer can be null here, since both components are optional and neither is looked up
    // once a needed one is missing.
    m_moduleInitList.push_back(m_n.cstDispenser);
    m_moduleInitList.push_back(m_n.cash);
    LoadMaintenanceSettings(CIniFile("Maintenance"), m_settings, m_pTrace);
    // The links carry addresses of this object's members rather than copies, so the bridge can
    // follow later changes to the settings and flags. Those members must stay in place for as long
    // as the bridge uses them.
    MaintenanceBridgeLinks links;
    links.ownerId = m_ownerId;
    links.trace = m_pTrace;
    links.hopperConfirmationPending = &m_hopperConfirmationPending;
    for (int i = 0; i < 4; ++i) links.equipmentTypes[i] = &m_settings.equipmentTypes[i];
    for (int i = 0; i < 3; ++i) links.flags[i] = &m_bridgeFlags[i];
    // Assigning the new bridge destroys one left from an earlier activation, so pointers to the
    // old bridge do not survive this line.
    m_pMaintenanceBridge = std::make_unique<CNullMaintenanceBridge>(links);
    (void)m_pMaintenanceBridge->StartPendingHopperActions();
    Line(CTrace::kInfo, AutomatonText("Activate - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::StartSelection() {
    Line(CTrace::kInfo, "StartSelection - START");
    // Both the current and the next state are set, so no transition left from an earlier
    // intervention is pending when the entries run.
    m_state = m_nextState = STATE_MAINTENANCE_IDENTIFICATION;
    int result = BeginIdentification();
    (void)DisplayBlackList();
    // The result of BeginIdentification goes into the table run and is replaced by what the run
    // returns. No event triggered this start, hence the default-constructed one.
    result = m_table.RunEntries(*this, result, m_states, kMaintenanceDispatch, m_pTrace, CKIVEvent());
    Line(CTrace::kInfo, AutomatonText("StartSelection - END - %d", result));
    return result;
}

// Recalculates the amounts before the state changes, and ignores that result: only the loading of
// the access rights decides what the caller gets.
int CMaintenanceAutomaton::BeginIdentification() {
    (void)RecalculateGlobalAmount();
    m_state = STATE_MAINTENANCE_IDENTIFICATION;
    const int result = LoadAgentFunctionAccessRightsToMMI();
    Line(CTrace::kInfo,
         AutomatonText("BeginIdentification - State change : STATE_MAINTENANCE_IDENTIFICATION - %d", result));
    return result;
}

// The state changes before the transaction is terminated, so whatever TerminateAgentTransaction
// triggers already finds the closing state. Its result is the one returned; that of the timer is
// dropped.
int CMaintenanceAutomaton::BeginEndOfIntervention() {
    Line(CTrace::kInfo, "BeginEndOfIntervention - START");
    m_state = STATE_MAINTENANCE_END_OF_INTERVENTION;
    Line(CTrace::kInfo, "BeginEndOfIntervention - State change : STATE_MAINTENANCE_END_OF_INTERVENTION");
    (void)RelaunchTimer(6);
    const int result = TerminateAgentTransaction();
    Line(CTrace::kInfo, AutomatonText("BeginEndOfIntervention - END - %d", result));
    return result;
}

// Traces the call and answers OK without using its argument, so BeginIdentification succeeds each
// time.
int CMaintenanceAutomaton::LoadAgentFunctionAccessRightsToMMI(bool) {
    TraceDefault("LoadAgentFunctionAccessRightsToMMI");
    return AUTOMATON_OK;
}
