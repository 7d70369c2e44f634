// The device tests on the automaton: the unit made at activation, the flag the
// other tests share, and its ports on the screens, devices, state and timers.
#include <cstring>
#include <memory>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTestsLinks.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "mmi/IMaintenanceMmi.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/servitude/IServitudeTests.h"

void CMaintenanceAutomaton::MakeDeviceTests() {
    m_deviceTests.reset();
    m_topPanelTest.reset();
    m_deviceTestsLinks = std::make_unique<DeviceTestsLinks>(*this);
    DeviceTestsPorts ports;
    ports.screens = m_deviceTestsLinks.get();
    ports.indicators = m_n.servitude != nullptr ? m_deviceTestsLinks.get() : nullptr;
    ports.sources = m_deviceTestsLinks.get();
    ports.host = m_deviceTestsLinks.get();
    ports.trace = m_pTrace;
    m_deviceTests = std::make_unique<DeviceTests>(ports);
    TopPanelTestPorts topPanel;
    topPanel.screens = m_deviceTestsLinks.get();
    topPanel.signals = m_n.servitude != nullptr ? m_deviceTestsLinks.get() : nullptr;
    topPanel.host = m_deviceTestsLinks.get();
    topPanel.trace = m_pTrace;
    m_topPanelTest = std::make_unique<TopPanelTest>(topPanel);
}

bool CMaintenanceAutomaton::DeviceTestRunning() const { return m_deviceTests != nullptr && m_deviceTests->Running(); }

void CMaintenanceAutomaton::SetDeviceTestRunning(bool running) {
    if (m_deviceTests != nullptr) m_deviceTests->SetRunning(running);
}

void CMaintenanceAutomaton::DeviceTestsLinks::SendTestCommand(std::int32_t command, int function, std::int32_t status,
                                                              std::initializer_list<std::int32_t> values) {
    (void)m_automaton.SendTestCommand(command, function, status, values);
}

void CMaintenanceAutomaton::DeviceTestsLinks::SendGrid(const MMIMaintGridMsg& grid) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->SendMaintGridMsg(&grid);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowTestMenu() { (void)m_automaton.ShowMaintenanceTestPeripheralMenu(); }

int CMaintenanceAutomaton::DeviceTestsLinks::StartSignal(std::int32_t id, std::int32_t state) {
    return m_automaton.m_n.servitude->IndicStartSoundSignal(id, -1, state, 0);
}

bool CMaintenanceAutomaton::DeviceTestsLinks::ReadElementState(ElementWords& words) {
    IMaintenanceCash* const cash = m_automaton.m_peers.cash;
    if (cash == nullptr) return false;
    std::array<std::uint8_t, kElementWords * 4> bytes{};
    if (cash->GetElementState(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0) return false;
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return true;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::AlarmActive(std::int16_t component, std::int16_t alarm) {
    return m_automaton.IsAlarmActive(component, alarm);
}

std::uint32_t CMaintenanceAutomaton::DeviceTestsLinks::Counter(int index) {
    std::int32_t value = 0;
    if (m_automaton.m_n.maintenanceCounter != nullptr) (void)m_automaton.m_n.maintenanceCounter->GetValue(index, value);
    return static_cast<std::uint32_t>(value);
}

bool CMaintenanceAutomaton::DeviceTestsLinks::HasTokenDispenser() { return m_automaton.m_n.cstDispenser != nullptr; }

void CMaintenanceAutomaton::DeviceTestsLinks::Settle(int state) {
    m_automaton.m_state = m_automaton.m_nextState = state;
}

void CMaintenanceAutomaton::DeviceTestsLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

const std::uint8_t* CMaintenanceAutomaton::DeviceTestsLinks::UnavailabilityFlags() {
    return m_automaton.m_pApplication != nullptr ? m_automaton.m_pApplication->GetUnavailabilityFlags() : nullptr;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::StartIndicator(int indicator) {
    return m_automaton.m_n.servitude->IndicStartSoundSignal(indicator, -1, 1, 0) == 0;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::StopIndicator(int indicator) {
    return m_automaton.m_n.servitude->IndicStopSignal(indicator) == 0;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::SetPicto(bool on) {
    static constexpr int kPicto = 8;
    static constexpr std::int32_t kPictoOn = 6;
    IServitudeTests* const picto = m_automaton.m_peers.servitudeTests;
    return picto == nullptr || picto->IndicStartSignalPicto(kPicto, -1, on ? kPictoOn : 0, 0, 0) == 0;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::UseMode(int mode) {
    return m_automaton.m_n.servitude->IndicUseMode(mode) == 0;
}

int CMaintenanceAutomaton::DeviceTestsLinks::CurrentMode() {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr ? mode->GetCurrentMode() : 0;
}
