// The token-dispenser test on the automaton: the unit's entries and answers,
// and its ports on the test commands, timers and the dispenser's settings.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTestLinks.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/framework/IDispenser.h"

// Connects the token dispenser's test to the automaton, in a classic form and a newer one driven
// by the keyboard screens. The entries set the state, then call the unit, which works back through
// the links object on the dispenser, counters, timers and shared flags. In the newer form,
// container, number and destination each have a check entry of their own before the execute entry.
// Answers from the screens and the end of a dispenser's action come in through the last two
// methods. The unit holds plain pointers to the links object and is therefore dropped before the
// links are replaced.
void CMaintenanceAutomaton::MakeTokenDispenserTest() {
    m_tokenDispenserTest.reset();
    m_tokenDispenserTestLinks = std::make_unique<TokenDispenserTestLinks>(*this);
    TokenDispenserTestPorts ports;
    ports.screens = m_tokenDispenserTestLinks.get();
    ports.keyboard = m_peers.deviceTestScreens;
    // The links' dispenser methods use cstDispenser without testing it, and Read and Add do the
    // same with the counter store. The two ports are therefore null when their device is absent,
    // and the unit has to test the port before it calls.
    ports.dispenser = m_n.cstDispenser != nullptr ? m_tokenDispenserTestLinks.get() : nullptr;
    ports.counters = m_n.maintenanceCounter != nullptr ? m_tokenDispenserTestLinks.get() : nullptr;
    ports.host = m_tokenDispenserTestLinks.get();
    ports.trace = m_pTrace;
    m_tokenDispenserTest = std::make_unique<TokenDispenserTest>(ports);
}

void CMaintenanceAutomaton::TokenDispenserTestLinks::SendTestCommand(std::int32_t command, std::int32_t status,
                                                                     std::initializer_list<std::int32_t> values) {
    (void)m_automaton.SendTestCommand(command, TokenDispenserTest::kFunction, status, values);
}

void CMaintenanceAutomaton::TokenDispenserTestLinks::ShowTestMenu() {
    (void)m_automaton.ShowMaintenanceTestPeripheralMenu();
}

int CMaintenanceAutomaton::TokenDispenserTestLinks::TestDispenser(const DispenserTestRequest& request) {
    return m_automaton.m_n.cstDispenser->TestDispenser(&request);
}

int CMaintenanceAutomaton::TokenDispenserTestLinks::RwIsCardPresent() {
    return m_automaton.m_n.cstDispenser->RwIsCardPresent();
}

bool CMaintenanceAutomaton::TokenDispenserTestLinks::IsCardPrepared() {
    return m_automaton.m_n.cstDispenser->IsCardPrepared();
}

int CMaintenanceAutomaton::TokenDispenserTestLinks::TrashCard() { return m_automaton.m_n.cstDispenser->TrashCard(); }

// True only for code 0. On false, value must not be relied on.
bool CMaintenanceAutomaton::TokenDispenserTestLinks::Read(int index, std::int32_t& value) {
    return m_automaton.m_n.maintenanceCounter->GetValue(index, value) == 0;
}

void CMaintenanceAutomaton::TokenDispenserTestLinks::Add(int index, std::int32_t delta) {
    (void)m_automaton.m_n.maintenanceCounter->Add(index, delta, true);
}

// Sets both states, so that the unit's choice is not followed by an older pending state.
void CMaintenanceAutomaton::TokenDispenserTestLinks::Settle(int state) {
    m_automaton.m_state = m_automaton.m_nextState = state;
}

void CMaintenanceAutomaton::TokenDispenserTestLinks::RelaunchAgentTimer() {
    m_automaton.RelaunchTimer(TokenDispenserTest::kFunction);
}

void CMaintenanceAutomaton::TokenDispenserTestLinks::DisarmAgentTimer() { m_automaton.DisarmPassiveTimer(); }

bool CMaintenanceAutomaton::TokenDispenserTestLinks::DeviceTestRunning() { return m_automaton.DeviceTestRunning(); }

void CMaintenanceAutomaton::TokenDispenserTestLinks::SetDeviceTestRunning(bool running) {
    m_automaton.SetDeviceTestRunning(running);
}

// Written to the area shared by the devices and not kept in the unit, so the destination is
// visible to whatever else reads that area.
void CMaintenanceAutomaton::TokenDispenserTestLinks::SetEjectMode(std::int32_t destination) {
    m_automaton.m_devices.Shared().testEjectMode = destination;
}

// Only ever raises the flag in the load data; nothing in the token test's links lowers it again.
void CMaintenanceAutomaton::TokenDispenserTestLinks::MarkOperationFailed() {
    m_automaton.m_load.operationFailed = true;
}

// The setting is looked up at each call and not kept here. The threshold starts at 0, so a read
// that writes nothing gives 0, and its return code is not examined.
int CMaintenanceAutomaton::TokenDispenserTestLinks::EmptyThreshold() {
    int threshold = 0;
    (void)CIniFile("TokenDispenser").GetIntKey("MEDIA_DISPENSER", "EmptyThreshold", threshold, 0);
    return threshold;
}

void CMaintenanceAutomaton::EjectToken() {
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->EjectToken();
}

// Starts the classic form, whose screen answers go to OnClassicScreen. The state is entered even
// without the unit.
int CMaintenanceAutomaton::BeginTokenDispensorTest() {
    m_state = STATE_MAINTENANCE_CST_DISPENSOR_TEST;
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->BeginClassic();
    return AUTOMATON_OK;
}

// Starts the form that uses the keyboard port. It has a state of its own, and the check entries
// below move on from it one state at a time.
int CMaintenanceAutomaton::BeginNewMMITokenDispensorTest() {
    m_state = STATE_NEWMMI_CST_DISPENSOR_TEST;
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->BeginKeyboard();
    return AUTOMATON_OK;
}

// Sets the state before the check, as the next entries do. The outcome is not returned:
// AUTOMATON_OK says nothing about whether the container was accepted.
int CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper() {
    m_state = STATE_NEWMMI_CST_DISPENSOR_SELECT_HOPPER;
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->CheckContainer();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount() {
    m_state = STATE_NEWMMI_CST_DISPENSOR_INPUT_AMOUNT;
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->CheckNumber();
    return AUTOMATON_OK;
}

// Unlike the container and number checks, this one yields a step, and Follow turns it into the
// automaton's result. Discarding it would lose what the unit decided.
int CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckDestination() {
    m_state = STATE_NEWMMI_CST_DISPENSOR_INPUT_DESTINATION;
    return m_tokenDispenserTest != nullptr ? Follow(m_tokenDispenserTest->CheckDestination()) : AUTOMATON_OK;
}

// Meant to come after the three checks; this entry does not repeat them and hands over to the unit
// at once.
int CMaintenanceAutomaton::BeginNewMMITokenDispensorExecute() {
    m_state = STATE_NEWMMI_CST_DISPENSOR_EXECUTE;
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->Execute();
    return AUTOMATON_OK;
}

// The event is parsed together with the current state, and the unit's step is carried out by
// Follow, whose result is returned. Without the unit the event is dropped and counts as handled.
int CMaintenanceAutomaton::TreatAllMMIEvtDuringTokenDispenserTest(const CKIVEvent& event) {
    if (m_tokenDispenserTest == nullptr) return AUTOMATON_OK;
    return Follow(m_tokenDispenserTest->OnClassicScreen(ParseScreenEvent(event, m_state)));
}

// The status is reduced to a flag: 0 gives false and any other value, such as 3, gives true, so
// the unit does not see the exact code. The current state goes along, which lets the unit tell at
// which point of the test the end arrived.
int CMaintenanceAutomaton::TreatAllMediaDispenserEvtDuringDispenserTest(const CKIVEvent& event) {
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->OnDispenserEnd(event.GetStatus() != 0, m_state);
    return AUTOMATON_OK;
}
