// The agent's answers on the device test screens, each the answer of its
// unit: the doors' alarm test, the temperature, the communication with the
// station's network, the printer, the top panel, the dispensers' and the
// payment terminal's tests, the card reader, the touch screen, the lights,
// the peripheral test and the loudspeaker volume.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/CommunicationTest.h"
#include "Appli/src/maintenance/devicetests/DeviceSelfTests.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/LoudSpeakerTest.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"

namespace {
constexpr std::size_t kVolumeTextSize = 32;
}  // namespace

void CMaintenanceAutomaton::SetDeviceTestScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_INTRUSION_TEST, &CMaintenanceAutomaton::TreatIntrusionTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TEMPERATURE_TEST, &CMaintenanceAutomaton::TreatTemperatureTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_EXTERNAL_COM_TEST, &CMaintenanceAutomaton::TreatCommunicationTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_PRINTER_TEST, &CMaintenanceAutomaton::TreatPrinterTestScreen);
    for (int state : {STATE_MAINTENANCE_CT_DISPENSOR_TEST, STATE_MAINTENANCE_CSC_DISPENSOR_TEST,
                      STATE_MAINTENANCE_TFC_DISPENSOR_TEST, STATE_MAINTENANCE_TPE_TEST})
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatDispenserTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_RW_TEST, &CMaintenanceAutomaton::TreatCardReaderTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER, &CMaintenanceAutomaton::TreatLoudSpeakerScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TOP_PANEL_TEST, &CMaintenanceAutomaton::TreatTopPanelTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TOUCH_SCREEN_TEST, &CMaintenanceAutomaton::TreatTouchScreenTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST, &CMaintenanceAutomaton::TreatLightTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_PERIPHERAL_TEST, &CMaintenanceAutomaton::TreatPeripheralTestScreen);
}

int CMaintenanceAutomaton::TreatIntrusionTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (m_deviceSelfTests == nullptr) return AUTOMATON_OK;
    const DeviceSelfTests::IntrusionAnswer answer = m_deviceSelfTests->OnIntrusionScreen(screen);
    return answer.step.Moves() ? Follow(answer.step) : answer.result;
}

int CMaintenanceAutomaton::TreatTemperatureTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceSelfTests != nullptr ? Follow(m_deviceSelfTests->OnTemperatureScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatCommunicationTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_communicationTest != nullptr ? Follow(m_communicationTest->OnScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatPrinterTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceSelfTests != nullptr ? Follow(m_deviceSelfTests->OnPrinterScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatDispenserTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    return m_deviceSelfTests != nullptr
               ? Follow(m_deviceSelfTests->OnDispenserScreen(m_state, screen, static_cast<int>(event.GetStatus())))
               : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatCardReaderTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceSelfTests != nullptr ? Follow(m_deviceSelfTests->OnReaderScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatLoudSpeakerScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    MMIScreenEvent keyed = screen;
    keyed.typed = KeyedText(event, kVolumeTextSize);
    return m_loudSpeakerTest != nullptr ? Follow(m_loudSpeakerTest->OnScreen(keyed)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTopPanelTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_topPanelTest != nullptr ? Follow(m_topPanelTest->OnScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTouchScreenTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceSelfTests != nullptr ? Follow(m_deviceSelfTests->OnTouchScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatLightTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceTests != nullptr ? Follow(m_deviceTests->OnLightScreen(screen)) : AUTOMATON_OK;
}
