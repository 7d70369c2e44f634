/*
 * Builds the menu units of the maintenance automaton and carries their port calls to the services
 * behind them. A unit calls an interface, the links object looks up the screens, cash service,
 * dispenser, LED board or alarm manager in the automaton, and the call goes through only when that
 * pointer is set. Without it, the call does nothing or gives a fixed answer such as -1, false or
 * an empty text. Calls also run from one unit to another through here, as when the hub screens
 * open a classic menu.
 */
#include "Appli/src/maintenance/menus/ManagerMenuLinks.h"

#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "KivCore/IModePeripherals.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDispenser.h"

// Can be called again to rebuild the units. They hold raw pointers to the links object, so they
// are destroyed before the assignment below replaces it; otherwise they would be left for a while
// with dangling ports.
void CMaintenanceAutomaton::MakeManagerMenus() {
    m_managerMenus.reset();
    m_classicMenus.reset();
    m_hubScreens.reset();
    m_newScreenRules.reset();
    m_managerMenuLinks = std::make_unique<ManagerMenuLinks>(*this);
    // Each assignment converts the one links object to a different interface.
    ManagerMenuPorts ports;
    ports.screens = m_managerMenuLinks.get();
    ports.rights = m_managerMenuLinks.get();
    ports.devices = m_managerMenuLinks.get();
    ports.timer = m_managerMenuLinks.get();
    ports.trace = m_pTrace;
    ports.text = m_managerMenuLinks.get();
    m_managerMenus = std::make_unique<ManagerMenus>(ports);
    // These ports are filled by position, and the links object converts to nearly every field, so
    // a swapped argument may still compile. The order is screens, rights, timer, trace, map, host.
    m_classicMenus = std::make_unique<ClassicMenus>(
        ClassicMenuPorts{m_managerMenuLinks.get(), m_managerMenuLinks.get(), m_managerMenuLinks.get(), m_pTrace,
                         m_managerMenuLinks.get(), m_managerMenuLinks.get()});
    m_hubScreens =
        std::make_unique<HubScreens>(HubScreenPorts{m_managerMenuLinks.get(), m_managerMenuLinks.get(), m_pTrace});
    m_newScreenRules = std::make_unique<NewScreenRules>(NewScreenPorts{&m_devices, m_managerMenuLinks.get(), m_pTrace});
}

// The rules are built last in MakeManagerMenus and reset before a rebuild, hence the null test;
// without them no state line is written.
void CMaintenanceAutomaton::ManagerMenuLinks::StateLine(int state) {
    if (m_automaton.m_newScreenRules != nullptr) m_automaton.m_newScreenRules->StateLine(state);
}

std::string CMaintenanceAutomaton::ManagerMenuLinks::KeyedText(const CKIVEvent& event, int state) {
    return m_automaton.m_newScreenRules != nullptr ? m_automaton.m_newScreenRules->KeyedText(event, state)
                                                   : std::string{};
}

bool CMaintenanceAutomaton::ManagerMenuLinks::Available() { return m_automaton.Screens() != nullptr; }

void CMaintenanceAutomaton::ManagerMenuLinks::ClearMenu() {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) screens->ClearMenuFunctions();
}

void CMaintenanceAutomaton::ManagerMenuLinks::AddMenuFunction(std::int32_t position, std::int32_t function) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) screens->AddMenuFunction({position, function});
}

// Gives -1 without screens, the same value the callers treat as a position with no function.
std::int32_t CMaintenanceAutomaton::ManagerMenuLinks::MenuFunction(int position) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    return screens != nullptr ? screens->GetMenuFunction(position) : -1;
}

void CMaintenanceAutomaton::ManagerMenuLinks::ShowFunctionMenu(int caption) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayFunctionMenu(caption);
}

// The caller supplies screen, result and text; the command flag is read from the automaton's
// devices at the moment of the call.
void CMaintenanceAutomaton::ManagerMenuLinks::ShowCommandResult(int screen, int result, const char* value) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayDeviceCommandResult(screen, result, m_automaton.m_devices.CommandFlag(), value);
}

void CMaintenanceAutomaton::ManagerMenuLinks::ShowEcuStatus(int item) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayEcuStatus(item);
}

// The agent's type is read on each call, so a menu built after a change of agent follows the new
// agent's rights.
bool CMaintenanceAutomaton::ManagerMenuLinks::Granted(int function) {
    return m_automaton.FirstRight(m_automaton.m_agent.Type(), function) != 0;
}

bool CMaintenanceAutomaton::ManagerMenuLinks::HasCash() { return m_automaton.m_peers.cash != nullptr; }

void CMaintenanceAutomaton::ManagerMenuLinks::ClearRefundFailedAlarm() {
    if (IMaintenanceCash* const cash = m_automaton.m_peers.cash) (void)cash->ClearAlarmRefundFailed();
}

// The cash-in is rolled back first and the reader initialised afterwards. Both results are
// dropped, so the initialisation runs even when the rollback reports an error.
void CMaintenanceAutomaton::ManagerMenuLinks::RollBackBanknotes() {
    if (IMaintenanceCash* const cash = m_automaton.m_peers.cash) {
        (void)cash->KIV_BNA_Maint_CashInRollback();
        (void)cash->KIV_BNA_Initializing();
    }
}

void CMaintenanceAutomaton::ManagerMenuLinks::ReinitialiseChangeModule() {
    if (IMaintenanceCash* const cash = m_automaton.m_peers.cash) (void)cash->CHS_SingleFunc_ReInit();
}

bool CMaintenanceAutomaton::ManagerMenuLinks::HasTokenDispenser() { return m_automaton.m_n.cstDispenser != nullptr; }

// A missing dispenser gives -1, which a caller testing for non-zero takes as a refusal.
int CMaintenanceAutomaton::ManagerMenuLinks::RequestTokenDispenserVersion() {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser != nullptr ? dispenser->SendGetVersion() : -1;
}

std::string CMaintenanceAutomaton::ManagerMenuLinks::TokenDispenserVersion() {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser != nullptr ? dispenser->GetVersionText() : std::string();
}

bool CMaintenanceAutomaton::ManagerMenuLinks::HasLedBoard() { return m_automaton.m_n.ledBoard != nullptr; }

// The single message is sent as a list of one; without a board the answer is -1, which counts as
// not shown.
std::int32_t CMaintenanceAutomaton::ManagerMenuLinks::ShowLedMessage(std::int32_t message, std::int32_t attribute) {
    IModeLedBoard* const board = m_automaton.m_n.ledBoard;
    return board != nullptr ? board->DisplayLedMessageList({message}, attribute) : -1;
}

void CMaintenanceAutomaton::ManagerMenuLinks::Relaunch(int function) { m_automaton.RelaunchTimer(function); }

// Without screens the answer is AUTOMATON_OK, so a missing display is not reported as a failure.
// The return after the switch covers a value outside the enumerators.
int CMaintenanceAutomaton::ManagerMenuLinks::Show(Menu menu, const std::vector<std::int32_t>& items) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    if (screens == nullptr) return AUTOMATON_OK;
    switch (menu) {
        case Menu::kOperationData:
            return screens->DisplayOperationDataMenu(items);
        case Menu::kTestPeripheral:
            return screens->DisplayTestPeripheralMenu();
        case Menu::kKivManagement:
            return screens->DisplayKivManagementMenu();
        case Menu::kKivManagementSub:
            return screens->DisplayKivManagementSubMenu();
    }
    return AUTOMATON_OK;
}

// The message is initialised before the command and the function are written into it. This method
// keeps ownership: the send gets a plain pointer, and the message is destroyed on return.
void CMaintenanceAutomaton::ManagerMenuLinks::SendMenuCommand(std::int32_t command, std::int32_t function) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = command;
    maintmsg::PutInt(*message, maintmsg::kFunction, function);
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendMaintMsg(message.get());
}

// The identifier stays 0 when there is no application to ask. The reason is filled by the same
// call but is not passed to the screen.
void CMaintenanceAutomaton::ManagerMenuLinks::ShowOutOfService() {
    std::uint32_t identifier = 0;
    std::int32_t reason = 0;
    if (m_automaton.m_pApplication != nullptr)
        m_automaton.m_pApplication->GetEquipmentIdentification(identifier, reason);
    if (m_automaton.m_n.mmi != nullptr)
        (void)m_automaton.m_n.mmi->DisplayOutOfService(static_cast<int>(identifier), 47);
}

// The event carries a code only, with no tag and no payload.
void CMaintenanceAutomaton::ManagerMenuLinks::Post(std::int16_t code) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->PostMMIEvent(code, 0, nullptr, 0);
}

// Hub screens reach the classic menus through this call, and the classic menus come back to this
// object for rights, menu map and display. The screen's answer is dropped because the hub's
// interface returns nothing.
void CMaintenanceAutomaton::ManagerMenuLinks::ShowKivManagement() {
    (void)m_automaton.m_classicMenus->ShowKivManagement();
}

void CMaintenanceAutomaton::ManagerMenuLinks::ShowTestPeripheral() {
    (void)m_automaton.m_classicMenus->ShowTestPeripheral();
}

// Posts the choice as an event with an answer record, so it is handled later as an event and not
// acted on here. The record is zeroed first, which leaves every field but the function at zero.
void CMaintenanceAutomaton::ManagerMenuLinks::PostFunctionChoice(std::int32_t function) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    if (screens == nullptr) return;
    MMIAnswerRecord record{};
    record.function = function;
    (void)screens->PostMMIEvent(E_FUNCTION_CHOICE, MMICode(KIVMMI_TAG_ANSWER_RECORD), &record, sizeof record);
}

int CMaintenanceAutomaton::ManagerMenuLinks::AgentType() { return m_automaton.m_agent.Type(); }

bool CMaintenanceAutomaton::ManagerMenuLinks::PrintsAlarmHistory() {
    return m_automaton.m_config.allowAlarmHistoryPrinting;
}

void CMaintenanceAutomaton::ManagerMenuLinks::AddAlarmHistory(const CKIVEvent& event) {
    (void)m_automaton.AddAlarmHistoryAction(event);
}

int CMaintenanceAutomaton::ManagerMenuLinks::ReturnState() { return m_automaton.m_managerMenus->ReturnState(); }

// True means that a cash service was there to be asked; the service's own answer is dropped.
bool CMaintenanceAutomaton::ManagerMenuLinks::InitialiseBanknoteReader() {
    IMaintenanceCash* const cash = m_automaton.m_peers.cash;
    if (cash == nullptr) return false;
    (void)cash->KIV_BNA_Initializing();
    return true;
}

// An alarm counts as set only when the manager exists, the query returns 0 and the value is
// non-zero. The order matters, as the record is filled by the query; a failed query reads as not
// set.
bool CMaintenanceAutomaton::ManagerMenuLinks::AlarmSet(std::int16_t component, std::int16_t alarm) {
    SAlarmRecord record{};
    IAlarmManager* const alarms = m_automaton.m_n.alarmManager;
    return alarms != nullptr && alarms->GetAlarmState(component, alarm, record) == 0 && record.value != 0;
}
