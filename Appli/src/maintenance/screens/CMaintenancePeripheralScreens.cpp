// The health screens on the automaton (peripheral states 3, alarm history
// 13, the alarms of one peripheral 51, the peripheral detail 99 and the
// device status screens): the unit made with its ports, its entries and
// answers handed to it, and its ports; the menu state (4).
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/screens/PeripheralScreensLinks.h"
#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Utf16.h"

// The health screens, made with the automaton and again at activation, on the components found then.

void CMaintenanceAutomaton::MakePeripheralScreens() {
    // The peripheral chosen outlives a new activation.
    const std::uint16_t chosen =
        m_peripheralScreens != nullptr ? m_peripheralScreens->ChosenPeripheral() : PeripheralScreens::kAllPeripherals;
    // As with the history unit, the screens are destroyed before the links their ports point to.
    // The chosen peripheral was read beforehand because it lives in the unit.
    m_peripheralScreens.reset();
    m_peripheralScreensLinks = std::make_unique<PeripheralScreensLinks>(*this);
    PeripheralScreensLinks* const links = m_peripheralScreensLinks.get();
    PeripheralScreensPorts ports;
    // The screens and alarms ports are null when their component is missing at this moment, while
    // the others are set whatever was found. A component that turns up later reaches the unit only
    // when this method runs again.
    ports.screens = m_pMaintenanceMmi != nullptr ? links : nullptr;
    ports.commands = links;
    ports.alarms = m_n.alarmManager != nullptr ? links : nullptr;
    ports.texts = links;
    ports.rights = links;
    ports.receipt = links;
    ports.host = links;
    ports.trace = m_pTrace;
    m_peripheralScreens = std::make_unique<PeripheralScreens>(ports, chosen);
}

// A refused entry gives AUTOMATON_FAILED and its step is not followed. Like the entries below,
// this uses m_peripheralScreens without a test, so MakePeripheralScreens must have run before.
int CMaintenanceAutomaton::BeginPeripheralStates() {
    const PeripheralEntry entry = m_peripheralScreens->BeginPeripheralStates();
    return entry.refused ? AUTOMATON_FAILED : Follow(entry.step);
}

int CMaintenanceAutomaton::AskMMIToDisplayPeripheralStates() {
    return m_peripheralScreens->ShowPeripheralStates() ? AUTOMATON_OK : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginAlarmHistory() { return Follow(m_peripheralScreens->BeginAlarmHistory()); }

int CMaintenanceAutomaton::BeginPeripheralAlarms() { return Follow(m_peripheralScreens->BeginPeripheralAlarms()); }

// Defines one entry method for each row of the status list, and each passes its own state to
// BeginStatusAlarms. The third column is not used in this expansion, but the macro has to accept
// it because the list supplies it.
#define KIV_MAINTENANCE_DEFINE_STATUS(state, entry, peripheral) \
    int CMaintenanceAutomaton::entry() { return Follow(m_peripheralScreens->BeginStatusAlarms(state)); }
// A new status screen gets its entry method from a new row in this list, without a hand-written
// body here.
KIV_MAINTENANCE_STATUS_ALARM_ENTRIES(KIV_MAINTENANCE_DEFINE_STATUS)
#undef KIV_MAINTENANCE_DEFINE_STATUS

int CMaintenanceAutomaton::SetComponentAlarmInfoId(std::uint16_t peripheral) {
    // The unit decides whether the peripheral is accepted, and a refusal comes back as
    // AUTOMATON_FAILED.
    return m_peripheralScreens->ChoosePeripheral(peripheral) ? AUTOMATON_OK : AUTOMATON_FAILED;
}

// Before any choice is made this is PeripheralScreens::kAllPeripherals, the value the unit is
// first made with.
int CMaintenanceAutomaton::GetClickedPeripheral() const { return m_peripheralScreens->ChosenPeripheral(); }

int CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory(int state) {
    return Follow(m_peripheralScreens->ShowAlarmHistory(state));
}

bool CMaintenanceAutomaton::DateFormat(char* buffer, std::size_t size, std::int64_t time) const {
    return m_peripheralScreens->FormatDate(buffer, size, time);
}

// The hub screens are registered here too, so dropping this call would take away the routes of
// both units.
void CMaintenanceAutomaton::SetPeripheralScreenHandlers() {
    Route(m_peripheralScreens, PeripheralScreens::ScreenRoutes());
    Route(m_hubScreens, HubScreens::ScreenRoutes());
}

// The links.

void CMaintenanceAutomaton::PeripheralScreensLinks::ClearPeripheralStateLines() {
    // The links look the component up at each call instead of keeping a pointer, so a call made
    // while it is absent does nothing.
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) screens->ClearPeripheralStateLines();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::AddPeripheralStateLine(const std::string& line) {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) screens->AddPeripheralStateLine(line);
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ShowPeripheralStates() {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) (void)screens->DisplayPeripheralStates();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ClearMenuFunctions() {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) screens->ClearMenuFunctions();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::AddMenuFunction(std::int32_t position, std::int32_t function) {
    // The braces build the entry in the order position, then function. Both are 32-bit integers,
    // so swapping them would still compile.
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) screens->AddMenuFunction({position, function});
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ClearAlarmLines() {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) screens->ClearAlarmHistoryLines();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::AddAlarmLine(const std::string& line) {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) screens->AddAlarmHistoryLine(line);
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ShowAlarmHistory() {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi) (void)screens->DisplayAlarmHistory();
}

// Without the maintenance screens the answer is -1, so callers must take -1 as no function.
std::int32_t CMaintenanceAutomaton::PeripheralScreensLinks::MenuFunction(int position) {
    IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi;
    return screens != nullptr ? screens->GetMenuFunction(position) : -1;
}

// The cast keeps the 16 bits of the code as they are: a code of -1 would go out as 65535.
void CMaintenanceAutomaton::PeripheralScreensLinks::Post(std::int16_t code) {
    if (IMaintenanceMmi* const screens = m_automaton.m_pMaintenanceMmi)
        (void)screens->PostMMIEvent(static_cast<std::uint16_t>(code), 0, nullptr, 0);
}

// The message is initialised first, so that the command, function and name are written on top of
// that and not wiped by it. The result is that of PutText alone: false means that the temporary
// name did not get into the message.
bool CMaintenanceAutomaton::PeripheralScreensLinks::Prepare(MMIMaintMsg& message, std::int32_t command,
                                                            std::int32_t function) {
    m_automaton.InitMMIMaintMsg(message);
    message.command = command;
    maintmsg::PutInt(message, maintmsg::kFunction, function);
    return maintmsg::PutText(message, MaintenanceTemporaryName("TO_MMI_"));
}

void CMaintenanceAutomaton::PeripheralScreensLinks::Send(MMIMaintMsg& message) {
    // Messages go through the application's user interface component, not the maintenance one used
    // by the calls above, so the two can be absent independently.
    if (IApplicationMmi* const mmi = m_automaton.m_n.mmi) (void)mmi->SendMaintMsg(&message);
}

// The caller gets no error. Without an alarm manager it receives a default PeripheralStates,
// otherwise whatever the manager filled in.
PeripheralStates CMaintenanceAutomaton::PeripheralScreensLinks::States() {
    PeripheralStates states;
    if (IAlarmManager* const alarms = m_automaton.m_n.alarmManager) (void)alarms->GetPeripheralStates(states);
    return states;
}

// Without an alarm manager the list is empty, which a caller cannot tell from a peripheral that
// has no history.
std::vector<SAlarmRecord> CMaintenanceAutomaton::PeripheralScreensLinks::History(std::int16_t peripheral) {
    std::vector<SAlarmRecord> records;
    if (IAlarmManager* const alarms = m_automaton.m_n.alarmManager) (void)alarms->GetAlarmHistory(peripheral, records);
    return records;
}

// The buffer holds 30 UTF-16 units and a terminator.
std::string CMaintenanceAutomaton::PeripheralScreensLinks::DateFormat() {
    char16_t wide[31] = {};
    IParameters* const parameters = m_automaton.m_n.parameters;
    // No parameters component, a failed read and an empty format all end in an empty string, so
    // the caller has one case to handle.
    if (parameters == nullptr || !parameters->GetDisplayedDateFormat(wide, 31) || wide[0] == 0) return {};
    // Index 30 is the last of the 31 places. Ending the text there keeps the conversion inside the
    // buffer even if the read filled it completely.
    wide[30] = 0;
    return platform::ToUtf8(wide);
}

std::vector<std::string> CMaintenanceAutomaton::PeripheralScreensLinks::DriverErrors(
    const std::vector<std::string>& dates) {
    return m_automaton.GetErrorCodeFromDriverLog(dates);
}

bool CMaintenanceAutomaton::PeripheralScreensLinks::Shows(int peripheral) {
    return m_automaton.FilterPresentPeripherals(peripheral);
}

bool CMaintenanceAutomaton::PeripheralScreensLinks::OperationAgentsHold(int function) {
    return m_automaton.m_rights.OperationAgentsHold(function);
}

bool CMaintenanceAutomaton::PeripheralScreensLinks::MaintenanceAgentsHold(int function) {
    return m_automaton.m_rights.MaintenanceAgentsHold(function);
}

// This goes through the automaton's own RequireRight, while the two checks above ask m_rights
// about a kind of agent.
bool CMaintenanceAutomaton::PeripheralScreensLinks::AgentHolds(int function) {
    return m_automaton.RequireRight(function);
}

int CMaintenanceAutomaton::PeripheralScreensLinks::AgentType() { return m_automaton.m_agent.Type(); }

// The same flag that the history links use for HistoryReceipt::kAlarm, so alarm printing is
// switched on or off for both units together.
bool CMaintenanceAutomaton::PeripheralScreensLinks::Allowed() { return m_automaton.m_config.allowAlarmHistoryPrinting; }

void CMaintenanceAutomaton::PeripheralScreensLinks::Add(const CKIVEvent& request) {
    (void)m_automaton.AddAlarmHistoryAction(request);
}

// Builds at each call, unlike PrintPrepared in the history links, which can print a receipt built
// earlier.
void CMaintenanceAutomaton::PeripheralScreensLinks::BuildAndPrint() {
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

// The key-in page belongs to the history unit, which notes the current state as the one to return
// to, so an alarm screen gets control back afterwards. The step is handed over unfollowed because
// the caller deals in steps, whereas the automaton's own OpenPrintKeyIn already follows it. The
// unit is looked up at each call since activation replaces it.
MaintenanceStep CMaintenanceAutomaton::PeripheralScreensLinks::OpenPrintKeyIn(int function) {
    HistoryDataScreens* const history = m_automaton.m_historyData.get();
    return history != nullptr ? history->OpenPrintKeyIn(function) : MaintenanceStep::Stay();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::PeripheralScreensLinks::RelaunchAgentTimer(int function) {
    m_automaton.RelaunchTimer(function);
}

void CMaintenanceAutomaton::PeripheralScreensLinks::SetSelectionMode(bool on) {
    if (IMaintenanceApplication* const application = m_automaton.m_pApplication) application->SetSelectionMode(on);
}

bool CMaintenanceAutomaton::PeripheralScreensLinks::AgentPowerCut() { return m_automaton.AgentPowerCut(); }

// Needs m_classicMenus to exist, as there is no test for it here.
void CMaintenanceAutomaton::PeripheralScreensLinks::LeaveClassicMenu() {
    m_automaton.m_classicMenus->SetCurrent(ClassicMenus::kNoMenu);
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ShowKivManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ShowOperationDataMenu() {
    (void)m_automaton.ShowMaintenanceOperationDataMenu();
}

void CMaintenanceAutomaton::PeripheralScreensLinks::ShowTestPeripheralMenu() {
    (void)m_automaton.ShowMaintenanceTestPeripheralMenu();
}

bool CMaintenanceAutomaton::PeripheralScreensLinks::CheckoutStarted() { return m_automaton.Checkout().Started(); }

// The change goes through RunningCheckout(), while the question above reads through Checkout().
void CMaintenanceAutomaton::PeripheralScreensLinks::ClearCheckoutStarted() {
    m_automaton.RunningCheckout().ClearStarted();
}

// The menu selection.

int CMaintenanceAutomaton::BeginMenuSelection() {
    // Makes the menu selection the current state but shows no menu. Whoever sends the automaton
    // here has to show one first, as the history screens do with ShowTestMenu and
    // ShowOperationDataMenu.
    Line(CTrace::kDebug,
         "Begin of CMaintenanceAutomaton::BeginMenuSelection - new state = STATE_MAINTENANCE_MENU_SELECTION");
    m_state = STATE_MAINTENANCE_MENU_SELECTION;
    int result = AUTOMATON_OK;
    // A power cut noted for the agent overrides the menu at once. With m_agentPowerCut at 1,
    // m_state is already the menu selection, m_nextState becomes the power cut state, and the
    // result is AUTOMATON_NEXT_STATE. With 0, m_nextState is left alone and the result is
    // AUTOMATON_OK.
    if (m_agentPowerCut != 0) {
        m_nextState = STATE_MAINTENANCE_AGENT_POWER_CUT;
        result = AUTOMATON_NEXT_STATE;
    }
    Line(CTrace::kDebug, AutomatonText("End of CMaintenanceAutomaton::BeginMenuSelection - new state = "
                                       "STATE_MAINTENANCE_MENU_SELECTION - %d",
                                       result));
    return result;
}
