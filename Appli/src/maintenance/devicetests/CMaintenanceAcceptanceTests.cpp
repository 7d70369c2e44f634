// The coin and the bank-note acceptance tests on the automaton: the unit made
// at activation with its ports, the entries and answers handed to it, and the
// ports on the test screens, the cash service's alarms, the state and timers.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/AcceptanceTestLinks.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/cash/IMaintenanceCash.h"

namespace {
// Returned by the event entry when the automaton stays in its state.
constexpr int kNotBackToMenu = 5;
}  // namespace

// Builds the test with its ports. The old test goes first because it holds plain pointers to the
// old links; replacing the links before it would leave those pointers dangling.
void CMaintenanceAutomaton::MakeAcceptanceTest() {
    m_acceptanceTest.reset();
    m_acceptanceTestLinks = std::make_unique<AcceptanceTestLinks>(*this, m_peers.deviceTestScreens);
    AcceptanceTestPorts ports;
    ports.screens = m_acceptanceTestLinks.get();
    ports.cash = m_peers.acceptanceCash;
    ports.maintenanceCash = m_peers.cash;
    ports.applicationCash = m_n.cash;
    // A null alarm port tells the test there is no alarm manager; the other two link ports are set
    // regardless.
    ports.alarms = m_n.alarmManager != nullptr ? m_acceptanceTestLinks.get() : nullptr;
    ports.host = m_acceptanceTestLinks.get();
    ports.trace = m_pTrace;
    // The ports are handed over once filled, together with the pauses taken from the automaton's
    // options.
    m_acceptanceTest = std::make_unique<AcceptanceTest>(ports, m_options.acceptancePauses);
}

void CMaintenanceAutomaton::AcceptanceTestLinks::SendWait(int function) {
    (void)m_automaton.SendTestCommand(E_TEST_CASH_WAIT, function);
}

void CMaintenanceAutomaton::AcceptanceTestLinks::SendCoinAcceptorOpen() {
    (void)m_automaton.SendTestCommand(E_OPEN_COIN_ACCEPTER, AcceptanceTest::kCoinFunction);
}

// Packs the amount first and the kind of test second: a coin of 10 travels as {10, 0}, a note test
// with amount 100 as {100, 1}.
void CMaintenanceAutomaton::AcceptanceTestLinks::SendInserted(int function, int amount, bool noteTest) {
    (void)m_automaton.SendTestCommand(E_TEST_CASH_INSERTED, function, 0, {amount, noteTest ? 1 : 0});
}

void CMaintenanceAutomaton::AcceptanceTestLinks::ShowCoinTest(int step, int coins10, int coins5) {
    // Without test screens the step is dropped silently, and the test is not told.
    if (m_testScreens != nullptr) (void)m_testScreens->DisplayCoinTest(step, coins10, coins5);
}

void CMaintenanceAutomaton::AcceptanceTestLinks::ShowNoteTest(int step, int amount) {
    if (m_testScreens != nullptr) (void)m_testScreens->DisplayNoteTest(step, amount);
}

// Fills the message field by field instead of using SendTestCommand: the function goes into the
// sub-code and the kind into the first value. The command is the one SendInserted uses, so the
// receiver has to tell the two apart by their fields.
void CMaintenanceAutomaton::AcceptanceTestLinks::ShowAcceptorOpened(int function, int kind) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_TEST_CASH_INSERTED;
    maintmsg::PutInt(*message, maintmsg::kSubCode, function);
    maintmsg::PutInt(*message, maintmsg::kValues, kind);
    // Without the screen interface the message is built and then released unsent.
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendMaintMsg(message.get());
}

void CMaintenanceAutomaton::AcceptanceTestLinks::ShowError(int function) {
    (void)m_automaton.DisplayErrorMsg(function, -1);
}

void CMaintenanceAutomaton::AcceptanceTestLinks::ShowTestMenu() {
    (void)m_automaton.ShowMaintenanceTestPeripheralMenu();
}

// The component is fixed here, so the test supplies just the alarm number and its value.
void CMaintenanceAutomaton::AcceptanceTestLinks::Signal(std::int16_t alarm, std::int16_t value) {
    if (m_automaton.m_n.alarmManager != nullptr)
        (void)m_automaton.m_n.alarmManager->SignalAlarm(RORORODUZ_COMP, alarm, value);
}

int CMaintenanceAutomaton::AcceptanceTestLinks::State() { return m_automaton.m_state; }

// Moves the current state alone and leaves m_nextState as it was; Settle is for moves where both
// must agree.
void CMaintenanceAutomaton::AcceptanceTestLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::AcceptanceTestLinks::Settle(int state) {
    // Both are set together so that no earlier next state is left pending.
    m_automaton.m_state = m_automaton.m_nextState = state;
}

void CMaintenanceAutomaton::AcceptanceTestLinks::RelaunchAgentTimer(int function) {
    m_automaton.RelaunchTimer(function);
}

// Adapts a callback without a result to PauseThen, which wants an automaton code. The callback is
// moved into the closure and so lives on after this call returns, and whatever it captures must
// stay valid until the pause ends.
void CMaintenanceAutomaton::AcceptanceTestLinks::AfterPause(std::chrono::milliseconds pause,
                                                            std::function<void()> then) {
    (void)m_automaton.PauseThen(pause, [then = std::move(then)] {
        then();
        return AUTOMATON_OK;
    });
}

// The flag is read from the automaton's load data at the moment of the call, so the test sees its
// current value.
bool CMaintenanceAutomaton::AcceptanceTestLinks::OperationFailed() { return m_automaton.m_load.operationFailed; }

// ---- the entries --------------------------------------------------------------------

int CMaintenanceAutomaton::TreatAllRororoduzEvtDuringCoinAndNoteTest(const CKIVEvent& event) {
    // Without a test unit the event is dropped and the caller sees the same code as for a step
    // that stays.
    if (m_acceptanceTest == nullptr) return kNotBackToMenu;
    const MaintenanceStep step = m_acceptanceTest->OnCashEvent(event);
    // A step that moves goes through GoTo, whose result becomes the return value.
    return step.Moves() ? GoTo(step.next) : kNotBackToMenu;
}

int CMaintenanceAutomaton::DisplayWaitScreenForCoinOrNoteTest() {
    // With no unit made yet this entry does nothing and still answers OK, as do the others below
    // except InitializeBNATest.
    if (m_acceptanceTest != nullptr) m_acceptanceTest->ShowWait();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::InitializeCoinTest() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->InitializeCoin();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::OpenCoinAcceptor() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->OpenCoinAcceptor();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::InitializeBNATest() {
    // Unlike its neighbours this entry reports failure, both when the unit is absent and when the
    // note test could not be initialised, so its result has to be checked.
    return m_acceptanceTest != nullptr && m_acceptanceTest->InitializeNote() ? AUTOMATON_OK : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::DisplayOpenCoinAcceptor() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->ShowCoinAcceptorOpen();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatMoneyInsertion(int kind, int amount, int coins10, int coins5) {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->Insert(kind, amount, coins10, coins5);
    return AUTOMATON_OK;
}

// The kind is accepted for the callers' sake and ignored: the screen is refreshed from the amount
// and the two coin counts.
int CMaintenanceAutomaton::UpdateMoneyInsertionScreen(int /*kind*/, int amount, int coins10, int coins5) {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->ShowInserted(amount, coins10, coins5);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatDeny() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->Deny();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatErrorCoinTest() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->FailCoin();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatErrorNoteTest() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->FailNote();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndCoinTest(int reopen) {
    // A non-zero value asks for reopening, so 1 and 2 mean the same.
    if (m_acceptanceTest != nullptr) m_acceptanceTest->EndCoin(reopen != 0);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndBNTest() {
    if (m_acceptanceTest != nullptr) m_acceptanceTest->EndNote();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::ReopenBNAEscrow(int reopen) {
    // Takes the same integer flag as EndCoinTest; the event handling passes 1.
    if (m_acceptanceTest != nullptr) m_acceptanceTest->GiveNoteBack(reopen != 0);
    return AUTOMATON_OK;
}

// ---- the agent's answers ----------------------------------------------------------

void CMaintenanceAutomaton::SetCashTestScreenHandlers() {
    Route(m_acceptanceTest, AcceptanceTest::ScreenRoutes());
    Route(m_bnaStatus, BnaStatus::ScreenRoutes());
    Route(m_tagsTest, TagsTest::ScreenRoutes());
}
