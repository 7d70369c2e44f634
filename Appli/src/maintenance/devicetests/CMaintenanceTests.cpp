// The entries of the peripheral-test menu: each sets its state, starts its
// test on the device and arms the agent's timer; the device's answer comes
// back as an event of its source.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/devicetests/TopPanelTest.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "MsgCom/IMsgCom.h"
#include "Peripherals/IMixer.h"
#include "platform/Utf16.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDeviceTest.h"
#include "Services/framework/IDispenser.h"
#include "Services/receiptprinter/IReceiptPrinterTest.h"

namespace {

constexpr std::size_t kDoorBytes = 12;
constexpr std::int16_t kServitudeOutOfService = 0;
constexpr std::int32_t kPrinterTestLayout = 5;
constexpr std::int32_t kTestScreenCommand = 190;
constexpr int kPrinterFunction = 40;
constexpr int kLoudSpeakerFunction = 82;

}  // namespace

// The door bytes travel in the values, the screen's name in the text.
bool CMaintenanceAutomaton::CreateIntrusionScreen(const std::uint8_t* doors, MMIMaintMsg& message) {
    if (doors == nullptr) return false;
    for (std::size_t i = 0; i < kDoorBytes; ++i) maintmsg::PutInt(message, maintmsg::kValues + 4 * i, doors[i]);
    if (!maintmsg::PutText(message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "In CreateIntrusionScreen() - error computing temporary file name");
        return false;
    }
    std::string states;
    for (std::size_t i = 0; i < kDoorBytes; ++i) states += std::to_string(doors[i]) + " ";
    Line(CTrace::kInfo, "In CreateIntrusionScreen() - doors state : " + states);
    return true;
}

int CMaintenanceAutomaton::BeginIntrusionTest() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginIntrusionTest - new state = STATE_MAINTENANCE_INTRUSION_TEST");
    m_state = m_nextState = STATE_MAINTENANCE_INTRUSION_TEST;
    int result = AUTOMATON_FAILED;
    std::uint8_t doors[kDoorBytes] = {};
    if (m_n.servitude == nullptr) {
        Line(CTrace::kError, "In BeginIntrusionTest() - m_pServitude NULL Pointer ");
    } else if (IsAlarmActive(SERVITUDE_COMP, kServitudeOutOfService)) {
        Line(CTrace::kError, "In BeginIntrusionTest() - Servitude Out Of Service");
    } else if (m_n.cash == nullptr || m_n.cash->GetDoorsState(doors, kDoorBytes) != 0) {
        Line(CTrace::kError, "In BeginIntrusionTest() - Error on BoxSecuGetDoorsState command");
    } else {
        auto message = std::make_unique<MMIMaintMsg>();
        InitMMIMaintMsg(*message);
        message->command = 113;
        maintmsg::PutInt(*message, maintmsg::kFunction, 36);
        if (!CreateIntrusionScreen(doors, *message)) {
            Line(CTrace::kError, "In BeginIntrusionTest() - CreateIntrusionScreen failed");
        } else {
            if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
            RelaunchTimer(36);
            result = AUTOMATON_OK;
        }
    }
    if (result != AUTOMATON_OK) (void)DisplayErrorMsg(36, -1);
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginIntrusionTest - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginTemperatureTest() {
    m_state = STATE_MAINTENANCE_TEMPERATURE_TEST;
    const bool outOfService = IsAlarmActive(SERVITUDE_COMP, kServitudeOutOfService);
    // Without the servitude nobody can give the temperature: the test fails.
    ITemperatureTest* const servitude = m_peers.temperatureTest;
    const int asked = servitude != nullptr ? servitude->AirCondGetTemperatureStatus() : AUTOMATON_FAILED;
    if (asked != 0 || outOfService) {
        Line(CTrace::kError, "In BeginTemperatureTest() - Error in GetTemperatureStatus command");
        (void)SendTestCommand(102, 35, 0);
    }
    RelaunchTimer(35);
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginTemperatureTest");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginExternalCommunicationTest() {
    Line(
        CTrace::kInfo,
        "Begin of CMaintenanceAutomaton::BeginExternalCommunicationTest - new state = STATE_MAINTENANCE_EXTERNAL_COM_TEST");
    m_state = STATE_MAINTENANCE_EXTERNAL_COM_TEST;
    std::string address = "0.0.0.0";
    if (IMsgCom* const msgCom = m_peers.msgCom) {
        char16_t wide[260] = {};
        msgCom->GetScIpAddress(wide, 259);
        address = platform::ToUtf8(std::u16string_view(wide));
    }
    (void)SendTestCommand(118, 33, -2);
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayCommunicationTestResult(address.c_str(), 0);
    RelaunchTimer(33);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginExternalCommunicationTest");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginPrinterTest() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginPrinterTest - new state = STATE_MAINTENANCE_PRINTER_TEST");
    m_state = STATE_MAINTENANCE_PRINTER_TEST;
    (void)SendTestCommand(139, kPrinterFunction);
    IMaintenanceMmi* const screens = Screens();
    const auto failed = [&](const char* error) {
        (void)SendTestCommand(140, kPrinterFunction);
        if (screens != nullptr) (void)screens->DisplayPrinterTestResult(2);
        Line(CTrace::kError, error);
    };
    int result = AUTOMATON_FAILED;
    if (IReceiptPrinterTest* const printer = m_peers.printerTest) {
        ReceiptLayout layout;
        if (printer->GetReceiptLayout(kPrinterTestLayout, layout) != 0) {
            failed("BeginPrinterTest: PrintTestReceipt return error (cf arg)");
        } else {
            if (screens != nullptr) (void)screens->DisplayPrinterTestResult(1);
            result = printer->PrintTestReceipt(layout);
            // A page that did not print is a failed test, not one left printing.
            if (result != 0) failed("BeginPrinterTest: PrintTestReceipt return error (cf arg)");
        }
    } else {
        failed("BeginPrinterTest: Unable to get ReceiptPrinter interface");
    }
    RelaunchTimer(kPrinterFunction);
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginPrinterTest - %d", result));
    if (result == 0 && screens != nullptr) (void)screens->DisplayPrinterTestResult(3);
    return result;
}

int CMaintenanceAutomaton::BeginTopPanelTest() {
    m_state = STATE_MAINTENANCE_TOP_PANEL_TEST;
    if (m_topPanelTest != nullptr) m_topPanelTest->Begin();
    return AUTOMATON_OK;
}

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

namespace {
struct DispenserTest {
    int state;
    const char* name;
    const char* stateName;
    int function;
    std::int32_t command;
    std::int32_t failureCommand;
};
constexpr DispenserTest kCtTest{21, "BeginCTDispensorTest", "STATE_MAINTENANCE_CT_DISPENSOR_TEST", 43, 148, 149};
constexpr DispenserTest kCscTest{22, "BeginCSCDispensorTest", "STATE_MAINTENANCE_CSC_DISPENSOR_TEST", 44, 133, 134};
constexpr DispenserTest kTfcTest{23, "BeginTFCDispensorTest", "STATE_MAINTENANCE_TFC_DISPENSOR_TEST", 42, 135, 136};
}  // namespace

// The card dispensers' self test; the TFC test arms its timer at the end and
// keeps whether it started.
#define KIV_DISPENSER_TEST(entry, test, dispenser, timerAtEnd)                                                 \
    int CMaintenanceAutomaton::entry() {                                                                       \
        Line(CTrace::kInfo,                                                                                    \
             AutomatonText("Begin of CMaintenanceAutomaton::%s - new state = %s", test.name, test.stateName)); \
        m_state = test.state;                                                                                  \
        (void)SendTestCommand(test.command, test.function);                                                    \
        if (!timerAtEnd) RelaunchTimer(test.function);                                                         \
        int result = timerAtEnd ? AUTOMATON_FAILED : AUTOMATON_OK;                                             \
        if (IDispenser* const device = m_n.dispenser) {                                                        \
            result = device->TestFunction(0, nullptr, 0);                                                      \
            if (result != 0) {                                                                                 \
                (void)SendTestCommand(test.failureCommand, test.function, 0);                                  \
                Line(CTrace::kError, AutomatonText("In %s - TestFunction return error (cf arg)", test.name));  \
            }                                                                                                  \
        } else {                                                                                               \
            Line(CTrace::kError, AutomatonText("In %s - Unable to get IDispenser interface", test.name));      \
        }                                                                                                      \
        if (timerAtEnd) {                                                                                      \
            SetDeviceTestRunning(result == 0);                                                                 \
            RelaunchTimer(test.function);                                                                      \
        }                                                                                                      \
        Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::%s - %d", test.name, result));        \
        return result;                                                                                         \
    }
KIV_DISPENSER_TEST(BeginCTDispensorTest, kCtTest, ctDispenser, false)
KIV_DISPENSER_TEST(BeginCSCDispensorTest, kCscTest, cscDispenser, false)
KIV_DISPENSER_TEST(BeginTFCDispensorTest, kTfcTest, tfcDispenser, true)
#undef KIV_DISPENSER_TEST

int CMaintenanceAutomaton::BeginTPETest() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginTPETest - new state = STATE_MAINTENANCE_TPE_TEST");
    m_state = STATE_MAINTENANCE_TPE_TEST;
    (void)SendTestCommand(129, 39);
    SetDeviceTestRunning(true);
    int result = AUTOMATON_FAILED;
    if (IDeviceTest* const terminal = m_peers.terminalTest) {
        result = terminal->TestPeripheral();
        if (result != 0) Line(CTrace::kError, "In BeginTPETest() - Command TestPeripheral failed");
    } else {
        Line(CTrace::kError, "In BeginTPETest() - Unable to get TPE interface");
    }
    SetDeviceTestRunning(false);
    (void)SendTestCommand(130, 39, result == 0 ? 1 : 0);
    RelaunchTimer(39);
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginTPETest - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginCSCReaderTest() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginCSCReaderTest - new state = STATE_MAINTENANCE_RW_TEST");
    m_state = m_nextState = STATE_MAINTENANCE_RW_TEST;
    if (m_deviceTests != nullptr) m_deviceTests->BeginReaderTest();
    (void)SendTestCommand(kTestScreenCommand, 38);
    SetDeviceTestRunning(true);
    IDeviceTest* const reader = m_peers.readerTest;
    int result = AUTOMATON_FAILED;
    if (reader != nullptr) {
        result = reader->TestPeripheral();
        if (result != 0) Line(CTrace::kError, "In BeginCSCReaderTest() - Command TestPeripheral failed");
    } else {
        Line(CTrace::kError, "In BeginCSCReaderTest() - Unable to get CSCCReader interface");
    }
    if (result != 0) {
        (void)SendTestCommand(kTestScreenCommand, 38, 2);
        // No reader event will end a test that did not start.
        SetDeviceTestRunning(false);
    }
    if (ICardPresence* const presence = reader != nullptr ? m_peers.cardPresence : nullptr)
        (void)presence->IsCardPresent();
    RelaunchTimer(38);
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginCSCReaderTest - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginTimeoutTestPeriph() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginTimeoutTestPeriph - new state = STATE_TIMEOUT_PERIPH_TEST");
    m_state = STATE_TIMEOUT_PERIPH_TEST;
    RelaunchTimer(3);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginLightIlluminationTest() {
    if (m_deviceTests != nullptr) m_deviceTests->BeginLightTest();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::GetLoudSpeakerVolume(std::uint32_t componentType) {
    IMaintenanceMmi* const screens = Screens();
    return screens != nullptr ? screens->GetMixerVolume(componentType) : -1;
}

bool CMaintenanceAutomaton::SetLoudSpeakerVolume(int value, std::uint32_t componentType) {
    IMaintenanceMmi* const screens = Screens();
    return screens != nullptr && value >= 0 && value <= kMixerFullScale &&
           screens->SetMixerVolume(componentType, value);
}

bool CMaintenanceAutomaton::SetLoudSpeakerPercent(int percent) {
    if (percent < 0 || percent > 100) return false;
    return SetLoudSpeakerVolume(static_cast<int>(static_cast<long long>(percent) * kMixerFullScale / 100),
                                kMixerWaveOut);
}

int CMaintenanceAutomaton::BeginAdjustLoudSpeaker() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginAdjustLoudSpeaker - new state = STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER");
    m_state = m_nextState = STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER;
    if (IMaintenanceMmi* const screens = Screens()) {
        const int volume = GetLoudSpeakerVolume(kMixerWaveOut);
        const int percent = volume < 0 ? 0 : static_cast<int>(static_cast<long long>(volume) * 100 / kMixerFullScale);
        (void)screens->DisplayLoudSpeakerVolume(percent);
    }
    RelaunchTimer(kLoudSpeakerFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginAdjustLoudSpeaker");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginPeripheralTest() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginPeripheralTest - new state = STATE_MAINTENANCE_PERIPHERAL_TEST");
    m_state = m_nextState = STATE_MAINTENANCE_PERIPHERAL_TEST;
    (void)ShowMaintenancePeripheralTest();
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginPeripheralTest - 5");
    return AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::ShowMaintenancePeripheralTest() {
    if (m_deviceTests != nullptr) m_deviceTests->ShowPeripheralTest();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatPeripheralTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_deviceTests != nullptr ? Follow(m_deviceTests->OnPeripheralScreen(screen)) : AUTOMATON_OK;
}

int CMaintenanceAutomaton::SetRowPeripheralValue(int, int row) {
    return m_deviceTests != nullptr ? m_deviceTests->PeripheralRowValue(row) : 0;
}
