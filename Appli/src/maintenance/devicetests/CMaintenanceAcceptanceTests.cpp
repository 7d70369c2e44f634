// The coin and the bank-note acceptance tests: the acceptor tested and opened,
// each coin or note shown, the coin escrow closed and the note given back, and
// the agent's answers on the test screens (states 19, 61 to 65 and 98).
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/cash/IMaintenanceCash.h"

namespace {
constexpr int kCoinTestFunction = 30;
constexpr int kNoteTestFunction = 32;
constexpr std::int16_t kChangeModuleMinorError = 70;
constexpr int kCoinKind = 1;
constexpr int kNoteKind = 2;
constexpr int kWaitStep = 1;
constexpr int kMoneyStep = 2;
constexpr int kOpenStep = 3;
}  // namespace

bool CMaintenanceAutomaton::IsNoteTest() const { return m_test.rororoduzTestKind == MaintenanceTestState::kNoteTest; }

void CMaintenanceAutomaton::ClearChangeModuleMinorError() {
    if (m_n.alarmManager == nullptr) return;
    Line(CTrace::kInfo, "ReInit of CHS - Ack minor error on chs()");
    (void)m_n.alarmManager->SignalAlarm(RORORODUZ_COMP, kChangeModuleMinorError, 0);
}

int CMaintenanceAutomaton::DisplayWaitScreenForCoinOrNoteTest() {
    const int function = m_test.rororoduzTestFunction;
    if (function != kCoinTestFunction && function != kNoteTestFunction) return AUTOMATON_OK;
    (void)SendTestCommand(E_TEST_CASH_WAIT, function);
    if (IDeviceTestScreens* const screens = FindComponent<IDeviceTestScreens>(KIVMMI_COMP)) {
        if (function == kNoteTestFunction)
            (void)screens->DisplayNoteTest(kWaitStep, 0);
        else
            (void)screens->DisplayCoinTest(kWaitStep, 0, 0);
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::InitializeCoinTest() {
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    int result = AUTOMATON_FAILED;
    if (cash == nullptr) {
        Line(CTrace::kError,
             AutomatonText("In InitializeCoinTest() - NULL POINTER ON RORORODUZ !!!  - %d", AUTOMATON_FAILED));
    } else {
        if (IMaintenanceCash* const maintenance = FindComponent<IMaintenanceCash>(RORORODUZ_COMP))
            (void)maintenance->ClearAlarmRefundFailed();
        result = AUTOMATON_OK;
        // After a pay-back the acceptor was tested already.
        if (!m_test.coinTestRestarted) {
            result = cash->TestCoinAcceptor();
            if (result == 0) ClearChangeModuleMinorError();
        }
    }
    // A refused command is a failed test, whether or not the acceptor was tested before.
    if (result != 0) {
        Line(CTrace::kError, AutomatonText("In InitializeCoinTest() - Selector failure - %d", result));
        return TreatErrorCoinTest();
    }
    m_state = STATE_MAINTENANCE_COIN_TEST_INIT;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::OpenCoinAcceptor() {
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    int result = AUTOMATON_FAILED;
    if (cash == nullptr) {
        Line(CTrace::kError,
             AutomatonText("In OpenCoinAcceptor() - NULL POINTER ON RORORODUZ !!!  - %d", AUTOMATON_FAILED));
    } else {
        result = cash->OpenCoinAcceptor();
        if (result == 0) ClearChangeModuleMinorError();
    }
    if (result != 0) {
        Line(CTrace::kError, AutomatonText("In OpenCoinAcceptor() - Selector failure - %d", result));
        return TreatErrorCoinTest();
    }
    m_state = STATE_MAINTENANCE_COIN_TEST_INIT;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::InitializeBNATest() {
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    if (cash == nullptr) {
        Line(CTrace::kError, "In InitializeBNATest() - NULL POINTER ON RORORODUZ !!! ");
        return AUTOMATON_FAILED;
    }
    if (m_n.cash != nullptr) (void)m_n.cash->SetBillsAcceptationList({});
    if (cash->TestBNAcceptor() != 0) return TreatErrorNoteTest();
    m_state = STATE_MAINTENANCE_NOTE_TEST_INIT;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayOpenCoinAcceptor() {
    if (m_test.rororoduzTestFunction != kCoinTestFunction) return AUTOMATON_OK;
    (void)SendTestCommand(E_OPEN_COIN_ACCEPTER, kCoinTestFunction);
    if (IDeviceTestScreens* const screens = FindComponent<IDeviceTestScreens>(KIVMMI_COMP))
        (void)screens->DisplayCoinTest(kOpenStep, 0, 0);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatMoneyInsertion(int kind, int amount, int coins10, int coins5) {
    const bool noteTest = IsNoteTest();
    const char* const testName = noteTest ? "NOTE" : "COIN";
    m_test.testMoneyInserted = true;
    (void)RelaunchTimer(noteTest ? kNoteTestFunction : kCoinTestFunction);
    if ((!noteTest && kind == kCoinKind) || (noteTest && kind == kNoteKind)) {
        (void)SendTestCommand(E_TEST_CASH_INSERTED, m_test.rororoduzTestFunction, 0, {amount, noteTest ? 1 : 0});
        Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzEvtDuringCoinAndNoteTest: %s Test - inserted amount = %d",
                                          testName, amount));
        if (IDeviceTestScreens* const screens = FindComponent<IDeviceTestScreens>(KIVMMI_COMP)) {
            if (kind == kCoinKind)
                (void)screens->DisplayCoinTest(kMoneyStep, coins10, coins5);
            else
                (void)screens->DisplayNoteTest(kMoneyStep, amount);
        }
    } else {
        Line(CTrace::kWarning, AutomatonText("In TreatMoneyInsertion -  %s Inserted During %s Test, amount = %d",
                                             kind == kCoinKind ? "COIN" : "NOTE", testName, amount));
    }
    // The money moves the state, whatever the test.
    if (kind == kCoinKind) {
        m_state = STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
        Line(CTrace::kInfo, "TreatMoneyInsertion() -  STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING");
    } else {
        m_state = STATE_MAINTENANCE_NOTE_TEST_RUNNING;
        Line(CTrace::kInfo, "TreatMoneyInsertion() - STATE_MAINTENANCE_NOTE_TEST_RUNNING");
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::UpdateMoneyInsertionScreen(int /*kind*/, int amount, int coins10, int coins5) {
    (void)SendTestCommand(E_TEST_CASH_INSERTED, m_test.rororoduzTestFunction, 0, {amount, IsNoteTest() ? 1 : 0});
    if (IDeviceTestScreens* const screens = FindComponent<IDeviceTestScreens>(KIVMMI_COMP)) {
        if (IsNoteTest())
            (void)screens->DisplayNoteTest(kMoneyStep, amount);
        else
            (void)screens->DisplayCoinTest(kMoneyStep, coins10, coins5);
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatDeny() {
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    const int result = cash != nullptr ? cash->DenyPayment(0, 0) : AUTOMATON_FAILED;
    // A deny that failed leaves the test in its failure state.
    if (result != 0) return IsNoteTest() ? TreatErrorNoteTest() : TreatErrorCoinTest();
    m_state = STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatErrorCoinTest() {
    (void)DisplayErrorMsg(kCoinTestFunction, -1);
    m_state = STATE_MAINTENANCE_COIN_TEST_FAILURE;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatErrorNoteTest() {
    (void)DisplayErrorMsg(kNoteTestFunction, -1);
    m_state = STATE_MAINTENANCE_NOTE_TEST_FAILURE;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndCoinTest(int reopen) {
    m_test.testInsertedKind10 = 0;
    m_test.testInsertedKind5 = 0;
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    const int result = cash != nullptr ? cash->MaintenanceCloseEscrow(reopen != 0) : 0;
    m_state = result != 0 ? STATE_MAINTENANCE_COIN_TEST_FAILURE : STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndBNTest() {
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    const int result = cash != nullptr ? cash->MaintenanceCloseAcceptor() : 0;
    m_state = result != 0 ? STATE_MAINTENANCE_NOTE_TEST_FAILURE : STATE_MAINTENANCE_NOTE_TEST_RUNNING;
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::ReopenBNAEscrow(int reopen) {
    ICashAcceptanceTest* const cash = FindComponent<ICashAcceptanceTest>(RORORODUZ_COMP);
    const int result = cash != nullptr ? cash->MoneyatOutlet(reopen != 0) : 0;
    m_state = result != 0 ? STATE_MAINTENANCE_NOTE_TEST_FAILURE : STATE_MAINTENANCE_NOTE_TEST_RUNNING;
    return AUTOMATON_OK;
}

// ---- the agent's answers ----------------------------------------------------------

void CMaintenanceAutomaton::SetCashTestScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_COIN_TEST, &CMaintenanceAutomaton::TreatCoinTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NOTE_TEST_INIT, &CMaintenanceAutomaton::TreatAcceptanceWaitScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_COIN_TEST_INIT, &CMaintenanceAutomaton::TreatAcceptanceWaitScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NOTE_TEST_FAILURE, &CMaintenanceAutomaton::TreatAcceptanceFailureScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_COIN_TEST_FAILURE, &CMaintenanceAutomaton::TreatAcceptanceFailureScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING, &CMaintenanceAutomaton::TreatAcceptanceRunningScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NOTE_TEST_RUNNING, &CMaintenanceAutomaton::TreatAcceptanceRunningScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_BNA_STATUS, &CMaintenanceAutomaton::TreatBnaStatusScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_BNA_STATUS_END, &CMaintenanceAutomaton::TreatBnaStatusScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TAGS_TESTS, &CMaintenanceAutomaton::TreatTagsTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CST_DISPENSOR_TEST,
                       &CMaintenanceAutomaton::TreatAllMMIEvtDuringTokenDispenserTest);
    for (int state : {STATE_NEWMMI_CST_DISPENSOR_TEST, STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER,
                      STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT, STATE_NEWMMI_CST_DISPENSOR_EXECUTE})
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatTokenDispenserKeyScreen);
}

int CMaintenanceAutomaton::BackToTestMenu() {
    (void)ShowMaintenanceTestPeripheralMenu();
    m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::TreatCoinTestScreen(const CKIVEvent&) {
    switch (m_screen.code) {
        case E_TEST_CASH_WAIT:
            Line(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_CASH_WAIT");
            return AUTOMATON_OK;
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            if (KeyedNumber(m_screen.typed) == 1) {
                (void)OpenCoinAcceptor();
                return AUTOMATON_OK;
            }
            return BackToTestMenu();
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            return BackToTestMenu();
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatAcceptanceWaitScreen(const CKIVEvent&) {
    const bool coin = m_state == STATE_MAINTENANCE_COIN_TEST_INIT;
    switch (m_screen.code) {
        case E_TEST_PERIPH:
            Line(CTrace::kDebug, "TreatAllMMIAll - Coin or NoteTest = click the RETURN button !");
            (void)DisplayWaitScreenForCoinOrNoteTest();
            m_test.testReturnPressed = true;
            return AUTOMATON_OK;
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug, AutomatonText(coin ? "TreatAllMMIAll - STATE_MAINTENANCE_COIN_TEST. "
                                                      "E_INFO_ACTION_RETURN command - %d"
                                                    : "TreatAllMMIAll - STATE_MAINTENANCE_NOTE_TEST. "
                                                      "E_INFO_ACTION_RETURN command - %d",
                                               static_cast<int>(m_screen.code)));
            return BackToTestMenu();
        case E_TEST_PERIPH_MENU:
            Line(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_PERIPH_MENU");
            return AUTOMATON_OK;
        case E_TEST_CASH_WAIT:
            Line(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_CASH_WAIT");
            return AUTOMATON_OK;
        case E_TEST_CASH_INSERTED:
            Line(CTrace::kPrintf, "TreatAllMMIAll - acknowledge E_TEST_CASH_INSERTED");
            return AUTOMATON_OK;
        default:
            Line(CTrace::kWarning,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_COIN_TEST or STATE_MAINTENANCE_NOTE_TEST. "
                               "UnHandled evtUserType (cf arg) - %d",
                               static_cast<int>(m_screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatAcceptanceFailureScreen(const CKIVEvent&) {
    if (m_screen.code == E_INFO_ACTION_RETURN || m_screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))
        return BackToTestMenu();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatAcceptanceRunningScreen(const CKIVEvent&) {
    const bool coin = m_state == STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING;
    if (coin && m_screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        if (KeyedNumber(m_screen.typed) != 1) return AUTOMATON_OK;
        if (m_test.testInsertedKind10 == 0 && m_test.testInsertedKind5 == 0) {
            Line(CTrace::kDebug, "STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - no coin insertion");
            return AUTOMATON_OK;
        }
        (void)EndCoinTest(1);
        if (IDeviceTestScreens* const screens = FindComponent<IDeviceTestScreens>(KIVMMI_COMP))
            (void)screens->DisplayCoinTest(kWaitStep, 0, 0);
        return AUTOMATON_OK;
    }
    if (m_screen.code != E_TEST_PERIPH && m_screen.code != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return AUTOMATON_OK;
    Line(CTrace::kDebug, coin ? "TreatAllMMIAll - note test run but RTR cliq"
                              : "In TreatAllMMIAll - STATE_MAINTENANCE_NOTE_TEST_RUNNING - note test run but RTR cliq");
    m_test.testReturnPressed = true;
    (void)ShowMaintenanceTestPeripheralMenu();
    Line(CTrace::kDebug, coin ? "In TreatAllMMIAll - STATE_MAINTENANCE_COIN_NOTE_TEST_RUNNING - EndCoinTest"
                              : "In TreatAllMMIAll - STATE_MAINTENANCE_NOTE_TEST_RUNNING - EndBNTest");
    (void)(coin ? EndCoinTest(0) : EndBNTest());
    m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
    return AUTOMATON_NEXT_STATE;
}
