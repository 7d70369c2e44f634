// The agent's answers on the device test screens: the doors' alarm test, the
// temperature, the communication with the station's network (a ping of the
// typed address, never through a shell), the printer, the top panel, the
// dispensers' and the payment terminal's tests, the card reader, the touch
// screen, the lights and the loudspeaker volume.
#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"
#include "KivCore/IModePeripherals.h"
#include "kivtools/CPing.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Peripherals/IMixer.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/framework/IDeviceTest.h"

namespace {
constexpr int kIntrusionFunction = 36;
constexpr int kCommunicationFunction = 33;
constexpr int kLoudSpeakerFunction = 82;
constexpr std::int32_t kCommunicationRunningMessage = 11;
constexpr std::uint32_t kEchoes = 4;
constexpr int kNoReply = -1;
constexpr int kNoAddress = -2;
constexpr int kCommunicationRunning = 1;
constexpr int kCommunicationPassed = 2;
constexpr int kCommunicationFailed = 3;
constexpr std::size_t kVolumeTextSize = 32;
constexpr int kVolumeSequence = 3;
constexpr int kTouchScreenFunction = 46;
constexpr int kButtonAnswer = 3;

std::string Unhandled(const char* state, int code) {
    return AutomatonText("TreatAllMMIAll - %s. UnHandled evtUserType (cf arg) - %d", state, code);
}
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
    ICashAcceptanceTest* const doors = m_peers.acceptanceCash;
    const auto maintenanceMode = [&](bool on) {
        const int result = doors != nullptr ? doors->BoxSecuSetMaintenanceMode(on) : AUTOMATON_FAILED;
        if (result != 0)
            Line(CTrace::kError,
                 AutomatonText("TreatAllMMIAll - Test Alarm : error in SetMaintenanceMode  - %d", result));
    };
    const auto stopAlarm = [&] {
        Line(CTrace::kInfo, "TreatAllMMIAll - E_STOP_ALARM received from MMI. Stop Test Alarm ");
        maintenanceMode(false);
        const int result = m_n.cash != nullptr ? m_n.cash->BoxSecuAcceptOpening(0) : AUTOMATON_FAILED;
        if (result != 0)
            Line(CTrace::kError,
                 AutomatonText("TreatAllMMIAll - Test Alarm : error in BoxSecuAcceptOpening  - %d", result));
        RelaunchTimer(kIntrusionFunction);
        return result;
    };
    switch (screen.code) {
        case E_TEST_ALARM: {
            Line(CTrace::kInfo, "TreatAllMMIAll - E_TEST_ALARM received from MMI. Start Test Alarm ");
            maintenanceMode(true);
            const int result = m_n.cash != nullptr ? m_n.cash->BoxSecuDenyOpening(0) : AUTOMATON_FAILED;
            if (result != 0)
                Line(CTrace::kError,
                     AutomatonText("TreatAllMMIAll - Test Alarm : error in BoxSecuDenyOpening  - %d", result));
            RelaunchTimer(kIntrusionFunction);
            return result;
        }
        case E_STOP_ALARM:
            return stopAlarm();
        case E_TEST_PERIPH:
            (void)stopAlarm();
            return BackToTestMenu();
        case E_INTRUSION:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_INTRUSION");
            return AUTOMATON_OK;
        case E_INFO_ACTION_RETURN:
            return BackToTestMenu();
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatTemperatureTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == E_TEST_TEMPERATURE_VALUE) return AUTOMATON_OK;
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    Line(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_TEMPERATURE_TEST. UnHandled evtUserType "
                                       "(cf arg) - %d",
                                       static_cast<int>(screen.code)));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::PingAddress(const std::string& address) {
    in_addr parsed{};
    // Only a dotted IPv4 address is pinged; anything else is a failed test.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return kNoAddress;
    std::uint32_t answer = CPing::kFailed;
    if (m_options.ping) {
        answer = m_options.ping(kEchoes, address);
    } else {
        CPing ping(nullptr);
        answer = ping.Ping(kEchoes, address);
    }
    if (answer == CPing::kFailed) return kNoReply;
    return answer == 0 ? 1 : static_cast<int>(std::min<std::uint32_t>(answer, INT32_MAX));
}

int CMaintenanceAutomaton::TreatCommunicationTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    IMaintenanceMmi* const screens = Screens();
    switch (screen.code) {
        case E_TEST_SC_COM: {
            const std::string address(screen.record.ipAddress.data(),
                                      strnlen(screen.record.ipAddress.data(), screen.record.ipAddress.size()));
            (void)SendTestCommand(E_INFORMATION_MSG, kCommunicationFunction, 0, {kCommunicationRunningMessage});
            if (screens != nullptr)
                (void)screens->DisplayCommunicationTestResult(address.c_str(), kCommunicationRunning);
            Line(CTrace::kInfo, "Extrenal Communication test -> PING the following IP = " + address);
            const int result = PingAddress(address);
            Line(CTrace::kInfo, AutomatonText("Extrenal Communication test -> PING Result = %d", result));
            auto message = std::make_unique<MMIMaintMsg>();
            InitMMIMaintMsg(*message);
            message->command = E_TEST_SC_VAL;
            maintmsg::PutInt(*message, maintmsg::kFunction, kCommunicationFunction);
            maintmsg::PutInt(*message, maintmsg::kValues, result);
            (void)maintmsg::PutText(*message, address);
            SendMaintMsg(*message);
            if (screens != nullptr)
                (void)screens->DisplayCommunicationTestResult(
                    address.c_str(),
                    result == kNoReply || result == kNoAddress ? kCommunicationFailed : kCommunicationPassed);
            RelaunchTimer(kCommunicationFunction);
            return AUTOMATON_OK;
        }
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            if (KeyedNumber(screen.typed) == 1 && Screens() != nullptr) {
                MMIAnswerRecord record{};
                record.number = kCommunicationFunction;
                (void)Screens()->PostMMIEvent(E_TEST_SC_COM, 0, &record, sizeof record);
            }
            return AUTOMATON_OK;
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            m_nextState = STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU;
            return AUTOMATON_NEXT_STATE;
        case E_TEST_PERIPH:
            return BackToTestMenu();
        default:
            Line(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_EXTERNAL_COM_TEST. UnHandled "
                                               "evtUserType (cf arg) - %d",
                                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatPrinterTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        m_nextState = STATE_PRINTER_MAINTEN_MENU;
        return AUTOMATON_NEXT_STATE;
    }
    Line(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_PRINTER_TEST. UnHandled evtUserType (cf "
                                       "arg) - %d",
                                       static_cast<int>(screen.code)));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatDispenserTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    const bool cardDispensers =
        m_state == STATE_MAINTENANCE_CSC_DISPENSOR_TEST || m_state == STATE_MAINTENANCE_TFC_DISPENSOR_TEST;
    if (cardDispensers && (screen.code == E_TEST_TFC_DISP_BEGIN || screen.code == E_TEST_TFC_DISP_END)) {
        Line(CTrace::kDebug,
             AutomatonText(screen.code == E_TEST_TFC_DISP_BEGIN
                               ? "TreatAllMMIAll - acknowledge E_TEST_TFC_DISP_BEGIN (status in arg) - %d"
                               : "TreatAllMMIAll - acknowledge E_TEST_TFC_DISP_END (status in arg) - %d",
                           static_cast<int>(event.GetStatus())));
        return AUTOMATON_OK;
    }
    const char* const name = cardDispensers                          ? "STATE_MAINTENANCE_TFC_DISPENSOR_TEST"
                             : m_state == STATE_MAINTENANCE_TPE_TEST ? "STATE_MAINTENANCE_TPE_TEST"
                                                                     : "STATE_MAINTENANCE_CT_DISPENSOR_TEST";
    Line(CTrace::kError, AutomatonText("TreatAllMMIAll - %s. UnHandled evtUserType (cf arg) - %d", name,
                                       static_cast<int>(screen.code)));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatCardReaderTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_FUNCTION_DISPLAY:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_RW_TEST. E_FUNCTION_DISPLAY acknowledge "
                 "evtUserType (cf arg)");
            return AUTOMATON_OK;
        case E_RETEST:
            if (ICardPresence* const reader = m_peers.cardPresence) (void)reader->IsCardPresent();
            m_nextState = STATE_MAINTENANCE_RW_TEST;
            return AUTOMATON_NEXT_STATE;
        case E_TEST_PERIPH:
            return BackToTestMenu();
        default:
            Line(CTrace::kError, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_RW_TEST. UnHandled evtUserType (cf "
                                               "arg) - %d",
                                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatLoudSpeakerScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    Line(CTrace::kDebug, "TreatAllMMIAll - adjust loud speaker");
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ESC Received - %d", static_cast<int>(screen.code)));
        m_nextState = STATE_ECU_MAINTEN_MENU;
        return AUTOMATON_NEXT_STATE;
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const std::string typed = KeyedText(event, kVolumeTextSize);
    Line(CTrace::kInfo, "KeyBoard Key IN [" + typed + "]");
    const int volume = KeyedNumber(typed);
    if (volume >= 0 && volume <= 100 && SetLoudSpeakerPercent(volume)) {
        if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayLoudSpeakerVolume(volume);
        if (m_n.mmi != nullptr) m_n.mmi->PlayVoiceGuidance({VoiceGuidanceItem{kVolumeSequence, 0, 0}});
    }
    RelaunchTimer(kLoudSpeakerFunction);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTopPanelTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_topPanelTest != nullptr ? Follow(m_topPanelTest->OnScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatTouchScreenTestScreen(const CKIVEvent&, const MMIScreenEvent& screenEvent) {
    Line(CTrace::kDebug, "TreatAllMMIAll - touch screen");
    switch (screenEvent.code) {
        case E_BUTTON_SELECTED: {
            RelaunchTimer(kTouchScreenFunction);
            const std::string button(screenEvent.record.buttonId.data(),
                                     strnlen(screenEvent.record.buttonId.data(), screenEvent.record.buttonId.size()));
            if (IMaintenanceMmi* const screens = Screens())
                (void)screens->DisplayTouchScreenTestResult(kButtonAnswer, button.c_str());
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_TOUCH_SCREEN_TEST. The agent has clicked on a "
                 "button!(cf arg) - " +
                     button);
            return AUTOMATON_OK;
        }
        case E_TEST_PERIPH:
            SetDeviceTestRunning(false);
            m_nextState = STATE_TOUCHSCREEN_MAINTEN_MENU;
            return AUTOMATON_NEXT_STATE;
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            (void)PostScreenEvent(E_TEST_PERIPH);
            if (m_n.mmi != nullptr) (void)m_n.mmi->SendServiceStatus(1, 0);
            return AUTOMATON_OK;
        case E_TEST_TOUCH_SCREEN_BEGIN:
        case E_TEST_TOUCH_SCREEN_END:
            return AUTOMATON_OK;
        default:
            Line(CTrace::kError, Unhandled("STATE_MAINTENANCE_TOUCH_SCREEN_TEST", screenEvent.code));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatLightTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceTests != nullptr ? Follow(m_deviceTests->OnLightScreen(screen)) : AUTOMATON_OK;
}
