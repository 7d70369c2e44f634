/*
 * Joins the units for agent exits, operating modes and remote commands to the maintenance
 * automaton. MakeSystemControl builds one links object and hands its address out as several ports;
 * a call from a unit then passes through a links method to the automaton, its screens, the
 * session, the application or the alarm manager. The same links also serve the first
 * initialisation's menu and values. Where a component is tested and absent, the call is dropped or
 * gives a neutral answer such as false, 0, an empty list or kNone.
 */
#include "Appli/src/maintenance/systemcontrol/SystemControlLinks.h"

#include "Appli/ModeEventTypes.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {
constexpr int kPreSalesDispenseEvent = 13;  // AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR
}  // namespace

// Rebuilds the links and the units on them. The trace, the maintenance screens and the alarm
// manager are looked at once here to fill the ports, so one that is set or removed later needs
// another call. The identity screens are only dropped, not made again.
void CMaintenanceAutomaton::MakeSystemControl() {
    // The units on the links go before them.
    m_identityScreens.reset();
    m_agentExits.reset();
    m_operatingModes.reset();
    m_remoteCommands.reset();
    // The old units are gone by now; replacing the links earlier would leave them with pointers to
    // a destroyed object.
    m_systemControlLinks = std::make_unique<SystemControlLinks>(*this);
    AgentExitPorts ports;
    ports.commands = m_systemControlLinks.get();
    // A null port tells the unit that there are no screens at all. The links still ask Screens()
    // at each call, so a unit holding a valid port can meet missing screens too.
    ports.screens = m_pMaintenanceMmi != nullptr ? m_systemControlLinks.get() : nullptr;
    ports.session = m_systemControlLinks.get();
    ports.host = m_systemControlLinks.get();
    ports.timer = m_systemControlLinks.get();
    ports.trace = m_pTrace;
    m_agentExits = std::make_unique<AgentExits>(ports);
    OperatingModePorts modes;
    modes.screens = m_systemControlLinks.get();
    // Null tells the modes that there is no alarm manager, which differs from an alarm that cannot
    // be read: that one comes back from Value as none.
    modes.alarms = m_n.alarmManager != nullptr ? m_systemControlLinks.get() : nullptr;
    modes.machine = m_systemControlLinks.get();
    modes.host = m_systemControlLinks.get();
    modes.timer = m_systemControlLinks.get();
    modes.trace = m_pTrace;
    m_operatingModes = std::make_unique<OperatingModes>(modes);
    RemoteCommandPorts remote;
    // The dumps belong to the automaton and not to the links, so a dump that is running keeps its
    // flags and marks when this method runs again.
    remote.dumps = &m_remoteDumps;
    // Same choice as for the agent exits: null without the maintenance screens, and RemoteCommands
    // then skips the shutdown screen.
    remote.screens = ports.screens;
    remote.commands = m_systemControlLinks.get();
    remote.power = m_systemControlLinks.get();
    m_remoteCommands = std::make_unique<RemoteCommands>(remote);
}

void CMaintenanceAutomaton::SystemControlLinks::SendCommand(std::int32_t command, int function) {
    (void)m_automaton.SendTestCommand(command, function);
}

void CMaintenanceAutomaton::SystemControlLinks::SendPowerOff() { m_automaton.SendPowerOffMessage(); }

void CMaintenanceAutomaton::SystemControlLinks::SendOutOfService() {
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendServiceStatus(1, 0);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowOsAccess(int step) {
    // The screens are fetched at each call and not kept, so their absence only drops this display.
    // The other display methods below work the same way.
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayOsAccessInProgress(step);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowReboot(int step) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayRebootInProgress(step);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowShutdown(int step) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayShutdownInProgress(step);
}

void CMaintenanceAutomaton::SystemControlLinks::RecordShutdown(int shutdown) {
    // The shutdown value and the end of the kept session go to the same session object, so without
    // a session neither is recorded.
    if (IAgentSessionState* const session = m_automaton.m_pSession) {
        session->SetAgentShutdown(shutdown);
        session->KeepAgentSession(false);
    }
}

void CMaintenanceAutomaton::SystemControlLinks::EndSession() { m_automaton.SendSessionEvent(modeevent::kSessionEnd); }

bool CMaintenanceAutomaton::SystemControlLinks::Granted(int function, const char* what) {
    return m_automaton.ConfirmationGranted(function, what);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

void CMaintenanceAutomaton::SystemControlLinks::PostScreenEvent(std::int16_t code) {
    (void)m_automaton.PostScreenEvent(code);
}

void CMaintenanceAutomaton::SystemControlLinks::Relaunch(int function) { m_automaton.RelaunchTimer(function); }

// Shares SendTestCommand with SendCommand, but adds the mode's values after a third argument fixed
// at 0.
void CMaintenanceAutomaton::SystemControlLinks::SendModeCommand(std::int32_t command, int function,
                                                                std::initializer_list<std::int32_t> values) {
    (void)m_automaton.SendTestCommand(command, function, 0, values);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowChangeMode(int offered) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayChangeMode(offered);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowPreSalesRefused() {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayPreSalesMode();
}

void CMaintenanceAutomaton::SystemControlLinks::ShowPreSalesGrid(const MMIMaintGridMsg& grid) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->SendMaintGridMsg(&grid);
}

void CMaintenanceAutomaton::SystemControlLinks::PostNewState(std::int32_t operatingState) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    // Without screens no event is posted, so the new state does not come back to the automaton as
    // an answer.
    if (screens == nullptr) return;
    MMIAnswerRecord record;
    // The state travels in the record, not in the event's code: E_NEW_STATE is the same for in
    // service (1) and out of it (0).
    record.operatingState = operatingState;
    (void)screens->PostMMIEvent(static_cast<std::uint16_t>(E_NEW_STATE), 0, &record,
                                static_cast<std::uint16_t>(sizeof record));
}

std::optional<std::int32_t> CMaintenanceAutomaton::SystemControlLinks::Value(std::int16_t component,
                                                                             std::int16_t alarm) {
    IAlarmManager* const alarms = m_automaton.m_n.alarmManager;
    SAlarmRecord record{};
    // The record counts only when GetAlarmState answers 0. An alarm read with value 0 therefore
    // returns 0, while a failed read returns none, and the caller can tell the two apart.
    if (alarms == nullptr || alarms->GetAlarmState(component, alarm, record) != 0) return std::nullopt;
    return record.value;
}

void CMaintenanceAutomaton::SystemControlLinks::Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) {
    // The signal's result is dropped; a caller that must know the alarm's state has to read it
    // again with Value.
    if (IAlarmManager* const alarms = m_automaton.m_n.alarmManager) (void)alarms->SignalAlarm(component, alarm, value);
}

bool CMaintenanceAutomaton::SystemControlLinks::IsSelectionMode() {
    // Without the application the machine counts as not in selection mode, and the setters below
    // do nothing.
    return m_automaton.m_pApplication != nullptr && m_automaton.m_pApplication->IsSelectionMode();
}

void CMaintenanceAutomaton::SystemControlLinks::SetSelectionMode(bool on) {
    if (m_automaton.m_pApplication != nullptr) m_automaton.m_pApplication->SetSelectionMode(on);
}

void CMaintenanceAutomaton::SystemControlLinks::SetPreSalesMode(bool on) {
    if (m_automaton.m_pApplication != nullptr) m_automaton.m_pApplication->SetPreSalesMode(on);
}

std::int32_t CMaintenanceAutomaton::SystemControlLinks::TokensAvailable(int container) {
    // The container number is handed on as it comes, 1 or 2, unlike the remote token dump, which
    // counts from 0. Without the dispenser test unit no tokens are available.
    return m_automaton.m_tokenDispenserTest != nullptr ? m_automaton.m_tokenDispenserTest->TokensAvailable(container)
                                                       : 0;
}

std::vector<std::int32_t> CMaintenanceAutomaton::SystemControlLinks::SaleableTokens() {
    std::vector<std::int32_t> tokens;
    // The list is empty without ticket processing, the same as when nothing can be sold.
    if (ITicketProcessing* const tickets = m_automaton.m_peers.tickets) tickets->GetSaleableTokens(tokens);
    return tokens;
}

bool CMaintenanceAutomaton::SystemControlLinks::AgentPowerCut() { return m_automaton.AgentPowerCut(); }

void CMaintenanceAutomaton::SystemControlLinks::EjectToken() { m_automaton.EjectToken(); }

void CMaintenanceAutomaton::SystemControlLinks::QueuePreSalesDispense() {
    // The dispensing is not run here: an automaton event with user type 13 is queued to the
    // application through the session. Without a session nothing is queued and the caller is not
    // told.
    if (IAgentSessionState* const session = m_automaton.m_pSession) {
        CKIVEvent event(static_cast<std::uint16_t>(m_automaton.m_ownerId), AUTO_EVENT);
        event.SetUserType(kPreSalesDispenseEvent);
        session->QueueToApplication(event);
    }
}

void CMaintenanceAutomaton::SystemControlLinks::ClearMenu() {
    // The menu's table of positions and functions is held by the maintenance screens. Clear it
    // before adding a new set, or entries of the previous menu may remain.
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) screens->ClearMenuFunctions();
}

void CMaintenanceAutomaton::SystemControlLinks::AddMenuFunction(std::int32_t position, std::int32_t function) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) screens->AddMenuFunction({position, function});
}

std::int32_t CMaintenanceAutomaton::SystemControlLinks::MenuFunction(int position) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    // kNone is the answer without screens, so a caller has to handle it before using the result as
    // a function.
    return screens != nullptr ? screens->GetMenuFunction(position) : FirstInitialisation::kNone;
}

void CMaintenanceAutomaton::SystemControlLinks::ShowMenu(const std::vector<std::int32_t>& positions) {
    // The menu is drawn by the system screens, while its functions are kept by the maintenance
    // screens. Either can be absent without the other, so a menu can be filled and still not
    // shown.
    if (IAgentSystemScreens* const screens = m_automaton.m_peers.systemScreens)
        (void)screens->DisplayFirstInit(positions);
}

void CMaintenanceAutomaton::SystemControlLinks::ShowValue(FirstInitialisation::Field field, std::int32_t current,
                                                          std::int32_t keyed) {
    IAgentSystemScreens* const screens = m_automaton.m_peers.systemScreens;
    if (screens == nullptr) return;
    // Each field has its own display, all given the current value and then the keyed one. There is
    // no default case, so a new field shows nothing until it gets a case here.
    switch (field) {
        case FirstInitialisation::Field::kLogicalId:
            (void)screens->DisplayFirstInitLogicalId(current, keyed);
            break;
        case FirstInitialisation::Field::kDeviceId:
            (void)screens->DisplayFirstInitDeviceId(current, keyed);
            break;
        case FirstInitialisation::Field::kUdpPort:
            (void)screens->DisplayFirstInitUdpPort(current, keyed);
            break;
    }
}

void CMaintenanceAutomaton::SystemControlLinks::ShowError(int function) {
    (void)m_automaton.DisplayErrorMsg(function, -1);
}

// A refusal is shown exactly as an error of the same function; the agent sees no difference
// between them.
void CMaintenanceAutomaton::SystemControlLinks::ShowRefused(int function) { ShowError(function); }

void CMaintenanceAutomaton::SystemControlLinks::RequestPowerOff() {
    // The remote device off comes this way, through the session, and is dropped without one.
    // SendPowerOff is a separate path that uses the automaton's own message.
    if (IAgentSessionState* const session = m_automaton.m_pSession) session->RequestPowerOff();
}

// Builds the first initialisation's form for the classic screens as one maintenance message: the
// function, the equipment text and three numbers. The text's result is not used, so the form is
// sent whether or not the text fits.
void CMaintenanceAutomaton::SystemControlLinks::SendClassicForm(const std::string& equipment, std::int32_t port,
                                                                FirstInitialisation::PortBounds bounds) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_FIRST_INIT_MENU;
    maintmsg::PutInt(*message, maintmsg::kFunction, FirstInitialisation::kFirstInitFunction);
    (void)maintmsg::PutText(*message, equipment);
    // The three numbers lie four bytes apart from kValues: the port at 0, the lowest port allowed
    // at 4 and the highest at 8. Another number would go at 12; changing the order changes the
    // message's layout.
    maintmsg::PutInt(*message, maintmsg::kValues, port);
    maintmsg::PutInt(*message, maintmsg::kValues + 4, bounds.min);
    maintmsg::PutInt(*message, maintmsg::kValues + 8, bounds.max);
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendMaintMsg(message.get());
}
