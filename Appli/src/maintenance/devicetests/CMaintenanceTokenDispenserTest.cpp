// The token-dispenser test: tokens of one container to the outlet or to the
// trash box, asked on the classic screen (state 24) in one answer or on the
// keyboard screens (states 106 to 110) one value after the other; the end of
// the test books the tokens distributed and shows the result.
#include <algorithm>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IDeviceTestScreens.h"
#include "mmi/MMICodes.h"
#include "Services/framework/IDispenser.h"

namespace {
constexpr int kTokenTestFunction = 34;
constexpr int kFirstContainerCounter = 140;
constexpr int kSecondContainerCounter = 141;
constexpr int kTokensTestedCounter = 173;
constexpr int kTokensToOutletCounter = 174;
constexpr std::int32_t kRunning = 1;
constexpr std::int32_t kEnded = 2;
constexpr std::int32_t kOutlet = 1;
constexpr std::int32_t kTrash = -1;
// Where the classic answer record carries the container (0, 1), the number and the destination (1, 2).
constexpr std::size_t kClassicContainer = 152;
constexpr std::size_t kClassicDestination = 156;
constexpr int kStepContainer = 1;
constexpr int kStepNumber = 2;
constexpr int kStepDestination = 3;
constexpr int kStepResult = 4;
constexpr int kProcessing = 1;
constexpr int kResult = 2;

std::int32_t RecordWord(const MMIAnswerRecord& record, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, sizeof value);
    return value;
}

}  // namespace

std::int32_t CMaintenanceAutomaton::TokensAvailable(int container) {
    int threshold = 0;
    (void)CIniFile("TokenDispenser").GetIntKey("MEDIA_DISPENSER", "EmptyThreshold", threshold, 0);
    if (threshold < 1) threshold = 0;
    std::int32_t counts[2] = {0, 0};
    if (m_n.maintenanceCounter == nullptr || m_n.maintenanceCounter->GetValue(kFirstContainerCounter, counts[0]) != 0 ||
        m_n.maintenanceCounter->GetValue(kSecondContainerCounter, counts[1]) != 0)
        return 0;
    if (container != 1 && container != 2) return 0;
    return std::max<std::int32_t>(0, counts[container - 1] - threshold);
}

void CMaintenanceAutomaton::SendTokenTestCommand(std::int32_t step, bool withCounts, bool success) {
    if (withCounts)
        (void)SendTestCommand(E_FUNCTION_DISPLAY, kTokenTestFunction, 0,
                              {step, m_tokenTest.asked, m_dev.testDistributed, m_dev.testFailed, success ? 1 : 0});
    else
        (void)SendTestCommand(E_FUNCTION_DISPLAY, kTokenTestFunction, 0, {step});
}

bool CMaintenanceAutomaton::RunTokenDispenserTest() {
    IDispenser* const dispenser = m_n.cstDispenser;
    if (dispenser == nullptr) {
        Line(CTrace::kError, "TestDispenser CST Dispenser Error");
        return false;
    }
    m_dev.testEjectMode = m_tokenTest.request.destination;
    const int result = dispenser->TestDispenser(&m_tokenTest.request);
    if (result != 0) {
        Line(CTrace::kError, AutomatonText("TestDispenser return COMPONENT_FAILURE - %d", result));
        return false;
    }
    m_test.deviceTestRunning = true;
    Line(CTrace::kInfo, "TestDispenser return COMPONENT_OK");
    return true;
}

int CMaintenanceAutomaton::TreatAllMMIEvtDuringTokenDispenserTest(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_FUNCTION_DISPLAY:
            Line(CTrace::kInfo, "TreatAllMMIAll - Acknowledge of command E_FUNCTION_DISPLAY");
            return AUTOMATON_OK;
        case E_BUTTON_SELECTED:
            RelaunchTimer(kTokenTestFunction);
            Line(CTrace::kInfo, "TreatAllMMIAll - E_BUTTON_SELECTED");
            return AUTOMATON_OK;
        case E_TEST_PERIPH:
            (void)ShowMaintenanceTestPeripheralMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        case E_RETEST:
            if (screen.record.number != kTokenTestFunction) return AUTOMATON_OK;
            RelaunchTimer(kTokenTestFunction);
            m_nextState = STATE_MAINTENANCE_CST_DISPENSOR_TEST;
            return AUTOMATON_NEXT_STATE;
        case E_TOKEN_DISPENSER:
            break;
        default:
            Line(CTrace::kError,
                 AutomatonText(
                     "TreatAllMMIAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST. UnHandled evtUserType (cf arg) - %d",
                     static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
    DisarmPassiveTimer();
    const std::int32_t container = RecordWord(screen.record, kClassicContainer);
    const std::int32_t number = screen.record.quantity;
    const std::int32_t code = RecordWord(screen.record, kClassicDestination);
    m_tokenTest = MaintenanceTokenTest{};
    m_tokenTest.container = container + 1;
    Line(CTrace::kInfo,
         AutomatonText("TreatAllMMIAll - Selected Container: %d NbTokenDemanded: %d", container, number));
    if (code != 1 && code != 2) Line(CTrace::kError, "TreatAllMMIAll - Test Dispenser: Invalid destination");
    // The values are checked as the keyboard screens check them; a refused one is a failed test.
    const bool valid = (container == 0 || container == 1) && number >= 1 && number <= TokensAvailable(container + 1) &&
                       (code == 1 || code == 2);
    if (valid) {
        (container == 0 ? m_tokenTest.request.firstContainer : m_tokenTest.request.secondContainer) = number;
        m_tokenTest.asked = number;
        m_tokenTest.request.destination = code == 1 ? kOutlet : kTrash;
        Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - Destination: %d", m_tokenTest.request.destination));
    }
    SendTokenTestCommand(kRunning, false, false);
    if (!valid || !RunTokenDispenserTest()) {
        SendTokenTestCommand(kEnded, true, false);
        RelaunchTimer(kTokenTestFunction);
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMITokenDispensorTest() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorTest");
    EjectToken();
    m_state = STATE_NEWMMI_CST_DISPENSOR_TEST;
    if (IDeviceTestScreens* const screens = m_peers.deviceTestScreens) {
        m_tokenTest.request = DispenserTestRequest{};
        (void)screens->DisplayTokenDispenserTest(kStepContainer, nullptr, 0, 0);
    }
    RelaunchTimer(kTokenTestFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorTest");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper");
    m_state = STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER;
    IDeviceTestScreens* const screens = m_peers.deviceTestScreens;
    if (screens == nullptr) return AUTOMATON_OK;
    if (m_tokenTest.container != 1 && m_tokenTest.container != 2) {
        // Back to the container screen with the error left on it (its entry would draw it again without).
        (void)screens->DisplayTokenDispenserTest(kStepContainer, nullptr, 0, 1);
        m_state = m_nextState = STATE_NEWMMI_CST_DISPENSOR_TEST;
        return AUTOMATON_OK;
    }
    m_tokenTest.available = TokensAvailable(m_tokenTest.container);
    const std::int32_t values[4] = {m_tokenTest.available, 0, 0, 0};
    (void)screens->DisplayTokenDispenserTest(kStepNumber, values, 0, 0);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount");
    m_state = STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT;
    IDeviceTestScreens* const screens = m_peers.deviceTestScreens;
    if (screens == nullptr) return AUTOMATON_OK;
    if (m_tokenTest.number < 1 || m_tokenTest.number > m_tokenTest.available) {
        const std::int32_t values[4] = {m_tokenTest.available, 0, 0, 0};
        (void)screens->DisplayTokenDispenserTest(kStepNumber, values, 0, 1);
        m_state = m_nextState = STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER;
        return AUTOMATON_OK;
    }
    m_tokenTest.request.firstContainer = m_tokenTest.container == 1 ? m_tokenTest.number : 0;
    m_tokenTest.request.secondContainer = m_tokenTest.container == 2 ? m_tokenTest.number : 0;
    m_tokenTest.asked = m_tokenTest.number;
    (void)screens->DisplayTokenDispenserTest(kStepDestination, nullptr, 0, 0);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckDestination() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckDestination");
    m_state = STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION;
    IDeviceTestScreens* const screens = m_peers.deviceTestScreens;
    if (screens == nullptr) return AUTOMATON_OK;
    if (m_tokenTest.destination != 1 && m_tokenTest.destination != 2) {
        (void)screens->DisplayTokenDispenserTest(kStepDestination, nullptr, 0, 1);
        m_state = m_nextState = STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT;
        return AUTOMATON_OK;
    }
    m_tokenTest.request.destination = m_tokenTest.destination == 1 ? kOutlet : kTrash;
    m_nextState = STATE_NEWMMI_CST_DISPENSOR_EXECUTE;
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckDestination");
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::BeginNewMMITokenDispensorExecute() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMITokenDispensorExecute");
    m_state = STATE_NEWMMI_CST_DISPENSOR_EXECUTE;
    DisarmPassiveTimer();
    if (m_n.cstDispenser == nullptr) {
        Line(CTrace::kError, "TestDispenser CST Dispenser Error");
        return AUTOMATON_OK;
    }
    IDeviceTestScreens* const screens = m_peers.deviceTestScreens;
    if (screens != nullptr) (void)screens->DisplayTokenDispenserTest(kStepResult, nullptr, kProcessing, 0);
    if (!RunTokenDispenserTest()) {
        // A refused test is shown as failed and the agent's timer runs again.
        const std::int32_t values[4] = {m_tokenTest.container, m_tokenTest.asked, 0, 0};
        if (screens != nullptr) (void)screens->DisplayTokenDispenserTest(kStepResult, values, kResult, 1);
        RelaunchTimer(kTokenTestFunction);
    }
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorExecute");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTokenDispenserKeyScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        m_nextState = STATE_TD_MAINTEN_MENU;
        return AUTOMATON_NEXT_STATE;
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD) || m_state == STATE_NEWMMI_CST_DISPENSOR_EXECUTE)
        return AUTOMATON_OK;
    Line(CTrace::kDebug, "KeyBoard Key IN [" + screen.typed + "]");
    const int typed = KeyedNumber(screen.typed);
    switch (m_state) {
        case STATE_NEWMMI_CST_DISPENSOR_TEST:
            m_tokenTest.container = typed;
            m_nextState = STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER;
            break;
        case STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER:
            m_tokenTest.number = typed;
            m_nextState = STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT;
            break;
        default:
            m_tokenTest.destination = typed;
            m_nextState = STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION;
            break;
    }
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::TreatAllMediaDispenserEvtDuringDispenserTest(const CKIVEvent& event) {
    const bool success = event.GetStatus() != 0;
    if (m_n.maintenanceCounter != nullptr) {
        (void)m_n.maintenanceCounter->Add(kTokensTestedCounter, m_dev.testDistributed, true);
        if (m_tokenTest.request.destination == kOutlet)
            (void)m_n.maintenanceCounter->Add(kTokensToOutletCounter, m_dev.testDistributed, true);
    }
    if (!success)
        Line(CTrace::kError, AutomatonText("TreatAllMediaDispenserAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST, event "
                                           "failure on command distribute  - %d",
                                           m_state));
    SendTokenTestCommand(kEnded, true, success);
    m_test.deviceTestRunning = false;
    if (IDeviceTestScreens* const screens = m_peers.deviceTestScreens) {
        const std::int32_t values[4] = {m_tokenTest.container, m_tokenTest.asked, m_dev.testDistributed,
                                        m_dev.testFailed};
        (void)screens->DisplayTokenDispenserTest(kStepResult, values, kResult, 0);
    }
    RelaunchTimer(kTokenTestFunction);
    m_dev.testDistributed = 0;
    m_dev.testFailed = 0;
    m_tokenTest.asked = 0;
    m_test.operationFailed = true;
    return AUTOMATON_OK;
}
