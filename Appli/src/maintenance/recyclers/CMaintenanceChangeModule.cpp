// The change module's counting test (state 70) and door control (state 94) on
// the automaton: the unit made at activation with its ports, its entries and
// answers handed to it, and the ports on the screens, the door's alarm and
// timer and the receipt.
#include <memory>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/recyclers/ChangeModuleLinks.h"
#include "KivCore/ModeAccess.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"

namespace {
constexpr std::int32_t kDoorCommand = 173;
constexpr std::uint16_t kDoorTimer = 19;
constexpr std::int16_t kDoorOpenedAlarm = 85;
constexpr std::size_t kDoorAnswerValue = 440;
// Placed 4 after kValues so that the open flag follows the screen number ShowDoor puts at kValues
// and does not overwrite it.
constexpr std::size_t kDoorOpenValue = maintmsg::kValues + 4;
constexpr std::int32_t kDoorScreen = 5;
}  // namespace

void CMaintenanceAutomaton::MakeChangeModule() {
    // The old unit holds raw pointers to the links through its ports, so it goes before the links
    // are replaced; the other order would leave it pointing at a destroyed object for a while.
    m_changeModule.reset();
    m_changeModuleLinks = std::make_unique<ChangeModuleLinks>(*this);
    ChangeModulePorts ports;
    // The unit learns only whether the cash service is there; it gets no pointer to it from this
    // port.
    ports.cashService = m_n.cash != nullptr;
    ports.changeModule = m_peers.changeModule;
    ports.cash = m_peers.cash;
    ports.counters = m_n.maintenanceCounter;
    // One links object answers four ports: screens, door, receipt and host. It has to outlive the
    // unit made below.
    ports.screens = m_changeModuleLinks.get();
    ports.door = m_changeModuleLinks.get();
    ports.receipt = m_changeModuleLinks.get();
    ports.host = m_changeModuleLinks.get();
    ports.trace = m_pTrace;
    // The ports carry the peers as they stand now; a peer that changes later reaches the unit only
    // when this method runs again.
    m_changeModule = std::make_unique<ChangeModule>(ports);
}

// The same message opens the wait and reports a refusal; only the second status tells them apart,
// 1 for refused and 0 otherwise.
void CMaintenanceAutomaton::ChangeModuleLinks::ShowCountingWait(bool refused) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = E_FUNCTION_DISPLAY;
    maintmsg::PutInt(message, maintmsg::kFunction, ChangeModule::kCountingFunction);
    maintmsg::PutInt(message, maintmsg::kSecondStatus, refused ? 1 : 0);
    m_automaton.SendMaintMsg(message);
}

void CMaintenanceAutomaton::ChangeModuleLinks::ShowCountingFailed() {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = E_FUNCTION_DISPLAY;
    // The function number goes into kSubCode here, where ShowCountingWait puts it into kFunction,
    // so the two messages are not interchangeable although they share the command.
    maintmsg::PutInt(message, maintmsg::kSubCode, ChangeModule::kCountingFunction);
    maintmsg::PutInt(message, maintmsg::kSecondStatus, 1);
    m_automaton.SendMaintMsg(message);
}

void CMaintenanceAutomaton::ChangeModuleLinks::SendGrid(const MMIMaintGridMsg& grid) {
    // Without screens the grid is dropped, and the unit is not told.
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->SendMaintGridMsg(&grid);
}

void CMaintenanceAutomaton::ChangeModuleLinks::ShowDoor(bool open) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = kDoorCommand;
    maintmsg::PutInt(*message, maintmsg::kFunction, ChangeModule::kDoorFunction);
    maintmsg::PutInt(*message, maintmsg::kValues, kDoorScreen);
    maintmsg::PutInt(*message, kDoorOpenValue, open ? 1 : 0);
    m_automaton.SendMaintMsg(*message);
}

// Same command and function as ShowDoor, but the result is put at kDoorAnswerValue and the fields
// ShowDoor fills are left as InitMMIMaintMsg set them.
void CMaintenanceAutomaton::ChangeModuleLinks::AnswerDoorCommand(std::int32_t result) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = kDoorCommand;
    maintmsg::PutInt(message, maintmsg::kFunction, ChangeModule::kDoorFunction);
    maintmsg::PutInt(message, kDoorAnswerValue, result);
    m_automaton.SendMaintMsg(message);
}

// A report is told from the door screen by its fields: the function is in kSubCode, the step in
// kThirdField and the outcome in kStatus, 1 for success.
void CMaintenanceAutomaton::ChangeModuleLinks::ShowDoorReport(int step, bool success) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = kDoorCommand;
    maintmsg::PutInt(message, maintmsg::kSubCode, ChangeModule::kDoorFunction);
    maintmsg::PutInt(message, maintmsg::kThirdField, step);
    maintmsg::PutInt(message, maintmsg::kStatus, success ? 1 : 0);
    m_automaton.SendMaintMsg(message);
}

void CMaintenanceAutomaton::ChangeModuleLinks::ShowDoorTimedOut() {
    m_automaton.SendLegacyTimeout(kDoorCommand, ChangeModule::kDoorFunction, 2, true);
}

void CMaintenanceAutomaton::ChangeModuleLinks::ShowTestMenu() { (void)m_automaton.ShowMaintenanceTestPeripheralMenu(); }

void CMaintenanceAutomaton::ChangeModuleLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

bool CMaintenanceAutomaton::ChangeModuleLinks::Open() {
    // The door's position is taken from its alarm and not asked of the device: the door counts as
    // open while the alarm is active.
    return m_automaton.IsAlarmActive(RORORODUZ_COMP, kDoorOpenedAlarm);
}

// The timer belongs to the application and is looked up at each use, never kept here. The result
// is null without an application, so both callers test it and then do nothing.
CAutomatonTimer* CMaintenanceAutomaton::ChangeModuleLinks::LockTimer() {
    IMaintenanceApplication* const application = m_automaton.m_pApplication;
    return application != nullptr ? &application->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kDoorTimer) : nullptr;
}

// Disarming first means that a call made while the timer still runs starts the whole configured
// delay again. The delay is read from the configuration at each arming.
void CMaintenanceAutomaton::ChangeModuleLinks::ArmLockTimer() {
    if (CAutomatonTimer* const timer = LockTimer()) {
        (void)timer->Disarm();
        (void)timer->Arm(static_cast<std::uint32_t>(m_automaton.m_config.chsDoorControlTimerMs));
    }
}

void CMaintenanceAutomaton::ChangeModuleLinks::DisarmLockTimer() {
    if (CAutomatonTimer* const timer = LockTimer()) (void)timer->Disarm();
}

// The order counts: the action is added first because the kind of -1 makes the header ask the
// printer for its first action's code, and the header has to be set before printing.
void CMaintenanceAutomaton::ChangeModuleLinks::Print(const CKIVEvent& report) {
    (void)m_automaton.AddCoinRecyclerCountingAction(report);
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

int CMaintenanceAutomaton::ChangeModuleLinks::State() { return m_automaton.m_state; }

// Moves the current state only and leaves m_nextState as it was; Settle below sets both, so no
// earlier next state remains.
void CMaintenanceAutomaton::ChangeModuleLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::ChangeModuleLinks::Settle(int state) {
    m_automaton.m_state = m_automaton.m_nextState = state;
}

void CMaintenanceAutomaton::ChangeModuleLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

// Answers AUTOMATON_OK even when there is no unit and nothing was begun, so the result does not
// prove that a test is running.
int CMaintenanceAutomaton::BeginCoinRecyclerCountingTest() {
    if (m_changeModule != nullptr) m_changeModule->BeginCounting();
    return AUTOMATON_OK;
}

// Unlike the two entries that begin a test, a missing unit counts as a failure here, as does a
// false answer from ShowCounting.
int CMaintenanceAutomaton::DisplayCoinRecyclerCountingResult(const CKIVEvent& event) {
    return m_changeModule != nullptr && m_changeModule->ShowCounting(event) ? AUTOMATON_OK : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginCHSDoorControl() {
    if (m_changeModule != nullptr) m_changeModule->BeginDoor();
    return AUTOMATON_OK;
}
