// The entries of the peripheral-test menu: each sets its state, starts its
// test on the device and arms the agent's timer; the device's answer comes
// back as an event of its source.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/CommunicationTest.h"
#include "Appli/src/maintenance/devicetests/DeviceSelfTests.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/LoudSpeakerTest.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"
#include "kivtools/CTrace.h"

// Starts the peripheral tests by forwarding to the units that run them. Many entries set m_state
// first and then call the unit, so the unit begins in the new state; others, such as the coin,
// note and light tests, leave the state to the unit. Entries differ in what they return: some pass
// on the result of the unit's first step and give AUTOMATON_FAILED without a unit, while others
// answer AUTOMATON_OK in either case. The loudspeaker's volume is read and set here too, through
// the same kind of forwarding.
int CMaintenanceAutomaton::BeginIntrusionTest() {
    return m_deviceSelfTests != nullptr && m_deviceSelfTests->BeginIntrusion() ? AUTOMATON_OK : AUTOMATON_FAILED;
}

// The state changes even when there is no self-test unit, and the result is still AUTOMATON_OK, so
// the caller cannot learn from it whether a measurement began.
int CMaintenanceAutomaton::BeginTemperatureTest() {
    m_state = STATE_MAINTENANCE_TEMPERATURE_TEST;
    if (m_deviceSelfTests != nullptr) m_deviceSelfTests->BeginTemperature();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginExternalCommunicationTest() {
    m_state = STATE_MAINTENANCE_EXTERNAL_COM_TEST;
    if (m_communicationTest != nullptr) m_communicationTest->Begin();
    return AUTOMATON_OK;
}

// Only the result field of the unit's step is passed on. Without the unit the call fails, but the
// printer test state has been entered all the same.
int CMaintenanceAutomaton::BeginPrinterTest() {
    m_state = STATE_MAINTENANCE_PRINTER_TEST;
    return m_deviceSelfTests != nullptr ? m_deviceSelfTests->BeginPrinter().result : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginTopPanelTest() {
    m_state = STATE_MAINTENANCE_TOP_PANEL_TEST;
    if (m_topPanelTest != nullptr) m_topPanelTest->Begin();
    return AUTOMATON_OK;
}

// The log line names the new state, yet m_state is not touched here. Without the acceptance unit
// the state therefore stays as it was, while the result is still AUTOMATON_OK. The note test works
// alike.
int CMaintenanceAutomaton::BeginCoinTest() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginCoinTest - new state = STATE_MAINTENANCE_COIN_TEST");
    if (m_acceptanceTest != nullptr) m_acceptanceTest->BeginCoin();
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginCoinTest");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNoteTest() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginNoteTest - new state = STATE_MAINTENANCE_NOTE_TEST");
    if (m_acceptanceTest != nullptr) m_acceptanceTest->BeginNote();
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginNoteTest");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCTDispensorTest() {
    m_state = STATE_MAINTENANCE_CT_DISPENSOR_TEST;
    // One method of the unit serves the three card dispensers and is told which one by the state
    // passed in. The assignment above must therefore come first; otherwise the unit would be given
    // the previous state.
    return m_deviceSelfTests != nullptr ? m_deviceSelfTests->BeginCardDispenser(m_state).result : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginCSCDispensorTest() {
    m_state = STATE_MAINTENANCE_CSC_DISPENSOR_TEST;
    return m_deviceSelfTests != nullptr ? m_deviceSelfTests->BeginCardDispenser(m_state).result : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginTFCDispensorTest() {
    m_state = STATE_MAINTENANCE_TFC_DISPENSOR_TEST;
    return m_deviceSelfTests != nullptr ? m_deviceSelfTests->BeginCardDispenser(m_state).result : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginTPETest() {
    m_state = STATE_MAINTENANCE_TPE_TEST;
    return m_deviceSelfTests != nullptr ? m_deviceSelfTests->BeginTerminal().result : AUTOMATON_FAILED;
}

// Two units take part, in this order: DeviceTests prepares the reader test, then the self-test
// unit starts the reader. Only the second one decides the result, and m_state is not set here.
int CMaintenanceAutomaton::BeginCSCReaderTest() {
    if (m_deviceTests != nullptr) m_deviceTests->BeginReaderTest();
    return m_deviceSelfTests != nullptr ? m_deviceSelfTests->BeginReader().result : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::BeginTouchScreenTest() {
    m_state = STATE_MAINTENANCE_TOUCH_SCREEN_TEST;
    if (m_deviceSelfTests != nullptr) m_deviceSelfTests->BeginTouchScreen();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTimeoutTestPeriph() {
    m_state = STATE_TIMEOUT_PERIPH_TEST;
    if (m_deviceSelfTests != nullptr) m_deviceSelfTests->BeginPeripheralTimeout();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginLightIlluminationTest() {
    if (m_deviceTests != nullptr) m_deviceTests->BeginLightTest();
    return AUTOMATON_OK;
}

// Answers -1 without the unit, the same value the links' MixerVolume gives without screens, so a
// caller has one value to test for.
int CMaintenanceAutomaton::GetLoudSpeakerVolume(std::uint32_t componentType) {
    return m_loudSpeakerTest != nullptr ? m_loudSpeakerTest->Volume(componentType) : -1;
}

// The value comes first and the component second, the reverse of the links' SetMixerVolume, which
// takes the line first. Both are integers, so swapped arguments would still compile.
bool CMaintenanceAutomaton::SetLoudSpeakerVolume(int value, std::uint32_t componentType) {
    return m_loudSpeakerTest != nullptr && m_loudSpeakerTest->SetVolume(value, componentType);
}

bool CMaintenanceAutomaton::SetLoudSpeakerPercent(int percent) {
    return m_loudSpeakerTest != nullptr && m_loudSpeakerTest->SetPercent(percent);
}

int CMaintenanceAutomaton::BeginAdjustLoudSpeaker() {
    if (m_loudSpeakerTest != nullptr) m_loudSpeakerTest->Begin();
    return AUTOMATON_OK;
}

// Its single return is AUTOMATON_FAILED, the 5 written in the closing log line, so the result does
// not tell whether the screen was shown.
int CMaintenanceAutomaton::BeginPeripheralTest() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginPeripheralTest - new state = STATE_MAINTENANCE_PERIPHERAL_TEST");
    // Both states are set before the screen is shown, so no earlier next state remains pending.
    m_state = m_nextState = STATE_MAINTENANCE_PERIPHERAL_TEST;
    (void)ShowMaintenancePeripheralTest();
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginPeripheralTest - 5");
    return AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::ShowMaintenancePeripheralTest() {
    if (m_deviceTests != nullptr) m_deviceTests->ShowPeripheralTest();
    return AUTOMATON_OK;
}

// The first argument is ignored; the row alone selects the value, and 0 is returned without the
// unit.
int CMaintenanceAutomaton::SetRowPeripheralValue(int, int row) {
    return m_deviceTests != nullptr ? m_deviceTests->PeripheralRowValue(row) : 0;
}
