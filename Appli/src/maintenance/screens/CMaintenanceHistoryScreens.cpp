// The history, data and print screens (states 6, 7, 8, 9, 13, 60, 71, 92,
// 111, 112 and 119) on the automaton: the unit made at activation with its
// ports, its answers handed to it, the history receipts' sections, and the
// ports on the receipts, the state and the screen events.
#include <memory>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/screens/HistoryDataScreensLinks.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptActions.h"

// The state table comes from the unit itself, so a state joins or leaves this group in
// HistoryDataScreens::ScreenRoutes and not here.
void CMaintenanceAutomaton::SetHistoryScreenHandlers() { Route(m_historyData, HistoryDataScreens::ScreenRoutes()); }

// The kept values are copied, not referenced, because HistoryScreens() can return a reference into
// the unit that is about to be destroyed. On the first call there is no unit yet, and the copy
// holds the defaults.
void CMaintenanceAutomaton::MakeHistoryDataScreens() {
    // What the screens keep outlives a new activation.
    const MaintenanceHistoryScreens kept = HistoryScreens();
    // The unit goes before its links because its ports hold raw pointers to the links object that
    // the next line replaces.
    m_historyData.reset();
    m_historyDataLinks = std::make_unique<HistoryDataScreensLinks>(*this);
    HistoryDataScreensPorts ports;
    // One links object serves both ports. m_historyDataLinks owns it, so it has to live as long as
    // the unit does.
    ports.receipts = m_historyDataLinks.get();
    ports.host = m_historyDataLinks.get();
    ports.trace = m_pTrace;
    m_historyData = std::make_unique<HistoryDataScreens>(ports, kept);
}

// Each kind has its own configuration flag. A value outside the listed kinds gives false, and
// PrintHistory then prints nothing.
bool CMaintenanceAutomaton::HistoryDataScreensLinks::Allowed(HistoryReceipt kind) {
    const MaintenanceGeneralConfig& config = m_automaton.m_config;
    switch (kind) {
        case HistoryReceipt::kTransaction:
            return config.allowTransactionHistoryPrinting;
        case HistoryReceipt::kIncident:
            return config.allowIncidentHistoryPrinting;
        case HistoryReceipt::kBankNote:
            return config.allowBNAHistoryPrinting;
        case HistoryReceipt::kEvent:
            return config.allowEventHistoryPrinting;
        case HistoryReceipt::kBox:
            return config.allowBoxHistoryPrinting;
        case HistoryReceipt::kAlarm:
            return config.allowAlarmHistoryPrinting;
    }
    return false;
}

// The results are dropped, so a section that could not be added does not stop the caller, which
// goes on to build and print the receipt.
void CMaintenanceAutomaton::HistoryDataScreensLinks::Add(HistoryReceipt kind, const CKIVEvent& request) {
    switch (kind) {
        case HistoryReceipt::kTransaction:
            (void)m_automaton.AddTransactionHistoryAction(request);
            return;
        case HistoryReceipt::kIncident:
            (void)m_automaton.AddIncidentHistoryAction(request);
            return;
        case HistoryReceipt::kBankNote:
            (void)m_automaton.AddBNAHistoryAction(request);
            return;
        case HistoryReceipt::kEvent:
            (void)m_automaton.AddEventHistoryAction(request);
            return;
        case HistoryReceipt::kBox:
            (void)m_automaton.AddBoxHistoryAction(request);
            return;
        case HistoryReceipt::kAlarm:
            (void)m_automaton.AddAlarmHistoryAction(request);
            return;
    }
}

void CMaintenanceAutomaton::HistoryDataScreensLinks::BuildAndPrint() {
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

// The receipt is built only while it is not marked as prepared: a first press builds, marks and
// prints, and a second press prints again without building as long as the mark stays. Without
// receipt actions the build is skipped and only the print is asked for.
void CMaintenanceAutomaton::HistoryDataScreensLinks::PrintPrepared() {
    CMaintenanceReceiptActions* const actions = m_automaton.m_receiptActions.get();
    if (actions != nullptr && !actions->IsReceiptPrepared()) {
        (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
        actions->SetReceiptPrepared(true);
    }
    (void)m_automaton.PrintReceipt();
}

int CMaintenanceAutomaton::HistoryDataScreensLinks::State() { return m_automaton.m_state; }

// Writes the state at once, without going through a step. OnPrintKeyIn needs this so that the
// history state is current before its print request is posted.
void CMaintenanceAutomaton::HistoryDataScreensLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::HistoryDataScreensLinks::RelaunchAgentTimer(int function) {
    m_automaton.RelaunchTimer(function);
}

void CMaintenanceAutomaton::HistoryDataScreensLinks::PostScreenEvent(std::int16_t code) {
    (void)m_automaton.PostScreenEvent(code);
}

void CMaintenanceAutomaton::HistoryDataScreensLinks::PostPrintRequest(const PrintRequest& request) {
    // The whole record goes out under the E_PRINT code. Its size is passed in 16 bits, so
    // PrintRequest must not grow beyond 65535.
    if (m_automaton.m_pMaintenanceMmi != nullptr)
        (void)m_automaton.m_pMaintenanceMmi->PostMMIEvent(static_cast<std::uint16_t>(E_PRINT),
                                                          MMICode(KIVMMI_TAG_ANSWER_RECORD), request.data(),
                                                          static_cast<std::uint16_t>(request.size()));
}

std::int32_t CMaintenanceAutomaton::HistoryDataScreensLinks::Language() { return m_automaton.m_selectedLanguage; }

void CMaintenanceAutomaton::HistoryDataScreensLinks::ShowOperationDataMenu() {
    (void)m_automaton.ShowMaintenanceOperationDataMenu();
}

void CMaintenanceAutomaton::HistoryDataScreensLinks::ShowTestMenu() {
    (void)m_automaton.ShowMaintenanceTestPeripheralMenu();
}

// Follow turns the unit's step into the automaton's int result. Without a unit nothing is opened,
// and that still counts as AUTOMATON_OK.
int CMaintenanceAutomaton::OpenPrintKeyIn(int function) {
    return m_historyData != nullptr ? Follow(m_historyData->OpenPrintKeyIn(function)) : AUTOMATON_OK;
}

// The fallback is static so that the returned reference stays valid without a unit. Copy the
// values if they are needed after MakeHistoryDataScreens runs again.
const MaintenanceHistoryScreens& CMaintenanceAutomaton::HistoryScreens() const {
    static const MaintenanceHistoryScreens none{};
    return m_historyData != nullptr ? m_historyData->Kept() : none;
}

int CMaintenanceAutomaton::GetPrintFunction() const { return HistoryScreens().printFunction; }

void CMaintenanceAutomaton::SetHistoryBoxIndex(int box) {
    if (m_historyData != nullptr) m_historyData->ChooseBox(box);
}

void CMaintenanceAutomaton::SetParameterLoadRunning(bool running) {
    if (m_historyData != nullptr) m_historyData->SetParameterLoadRunning(running);
}

// AUTOMATON_FAILED here means that there are no receipt actions, or whatever the action itself
// returned.
int CMaintenanceAutomaton::AddTransactionHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddTransactionHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddIncidentHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddIncidentHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddBNAHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddBNAHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddEventHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddEventHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddBoxHistoryAction(const CKIVEvent& event) {
    if (!m_receiptActions) return AUTOMATON_FAILED;
    // The box has to be set before the section is added. It counts from zero: an agent who typed 3
    // in the box menu has boxChoice 2.
    m_receiptActions->SetBoxHistoryBox(HistoryScreens().boxChoice);
    return m_receiptActions->AddBoxHistoryAction(event);
}

// Only notes the target. The state changes when the caller passes AUTOMATON_NEXT_STATE on as its
// own result.
int CMaintenanceAutomaton::GoTo(int state) {
    m_nextState = state;
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::PostScreenEvent(std::int16_t code) {
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->PostMMIEvent(static_cast<std::uint16_t>(code), 0, nullptr, 0);
    return AUTOMATON_OK;
}
