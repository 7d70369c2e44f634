// The entries of the peripheral-test menu: each sets its state, starts its
// test on the device and arms the agent's timer; the device's answer comes
// back as an event of its source.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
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
constexpr std::size_t kElementWords = 21;
constexpr std::int16_t kServitudeOutOfService = 0;
constexpr std::int32_t kPrinterTestLayout = 5;
constexpr std::int32_t kTestScreenCommand = 190;
constexpr std::int32_t kTestGridKind = 48;
constexpr std::int32_t kRowLabelSet = 5;
constexpr std::int32_t kRowValueSet = 6;
constexpr std::int32_t kFaultIcon = 6;
constexpr std::int32_t kRowsPerPage = 11;
constexpr std::int16_t kTokenHopper1Empty = 50;
constexpr std::int16_t kTokenHopper2Empty = 51;
constexpr int kCounterTokens1 = 140;
constexpr int kCounterTokens2 = 141;
constexpr int kPrinterFunction = 40;
constexpr int kLoudSpeakerFunction = 82;

// The element-state record of the cash elements as 21 words; false when it cannot be read.
bool ReadElementState(IMaintenanceCash* cash, std::array<std::uint32_t, kElementWords>& words) {
    if (cash == nullptr) return false;
    std::array<std::uint8_t, kElementWords * 4> bytes{};
    if (cash->GetElementState(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0) return false;
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return true;
}

bool Faulty(std::uint32_t word) { return (word & 1u) != 0; }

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
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginTopPanelTest - new state = STATE_MAINTENANCE_TOP_PANEL_TEST");
    m_state = STATE_MAINTENANCE_TOP_PANEL_TEST;
    (void)SendTestCommand(137, 41);
    RelaunchTimer(41);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginTopPanelTest");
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
            m_test.deviceTestRunning = result == 0;                                                            \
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
    m_test.deviceTestRunning = true;
    int result = AUTOMATON_FAILED;
    if (IDeviceTest* const terminal = m_peers.terminalTest) {
        result = terminal->TestPeripheral();
        if (result != 0) Line(CTrace::kError, "In BeginTPETest() - Command TestPeripheral failed");
    } else {
        Line(CTrace::kError, "In BeginTPETest() - Unable to get TPE interface");
    }
    m_test.deviceTestRunning = false;
    (void)SendTestCommand(130, 39, result == 0 ? 1 : 0);
    RelaunchTimer(39);
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginTPETest - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginCSCReaderTest() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginCSCReaderTest - new state = STATE_MAINTENANCE_RW_TEST");
    m_state = m_nextState = STATE_MAINTENANCE_RW_TEST;
    m_test.cardDetected = false;
    (void)SendTestCommand(kTestScreenCommand, 38);
    m_test.deviceTestRunning = true;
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
        m_test.deviceTestRunning = false;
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
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginLightIlluminationTest - new state = "
         "STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST");
    if (m_n.servitude == nullptr || m_pApplication == nullptr) {
        Line(CTrace::kError,
             "BeginLightIlluminationTest(): current state STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST. problem with "
             "servitude");
        return AUTOMATON_OK;
    }
    const std::uint8_t* const flags = m_pApplication->GetUnavailabilityFlags();
    const struct {
        std::int32_t id;
        bool on;
        const char* text;
    } lights[5] = {
        {13, false, "In BeginLightIlluminationTest() : State In Service "},
        {14, true, "In BeginLightIlluminationTest() : State Out Service "},
        {17, flags[8] != 0, "In BeginLightIlluminationTest() : State No Change "},
        {16, flags[7] != 0 && flags[6] == 0, "In BeginLightIlluminationTest() : State Coin Only "},
        {18, false, "In BeginLightIlluminationTest() : State Tray light "},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        m_test.lights[i] = {lights[i].id, lights[i].on ? 1 : 0};
        m_test.lightStates[i] = m_test.lights[i].state;
        Line(CTrace::kInfo, lights[i].text);
    }
    m_state = m_nextState = STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST;
    (void)SendTestCommand(kTestScreenCommand, 49);
    RelaunchTimer(49);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginLightIlluminationTest");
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
    MaintenanceGrid grid(kTestGridKind);
    const auto row = [&](int number, bool fault) {
        grid.AddIcon(kRowLabelSet, number);
        grid.AddIcon(kRowValueSet, fault ? kFaultIcon : SetRowPeripheralValue(kRowValueSet, number));
    };
    std::array<std::uint32_t, kElementWords> w{};
    if (ReadElementState(m_peers.cash, w)) {
        row(0, false);
        row(6, Faulty(w[4]) || Faulty(w[7]) || Faulty(w[8]) || Faulty(w[9]) || Faulty(w[10]));
        row(1, false);
        row(8, Faulty(w[9]));
        row(3, Faulty(w[10]));
        if (w[5] != 0) {
            row(2, false);
            row(7, Faulty(w[6]));
        } else {
            Line(CTrace::kInfo,
                 AutomatonText("In ShowMaintenancePeripheralTest() - BNA absent or not define %u", w[5]));
        }
    }
    if (m_n.cstDispenser != nullptr) {
        row(4, false);
        row(9, IsAlarmActive(CST_DISPENSER_COMP, kTokenHopper1Empty));
        row(5, false);
        row(10, IsAlarmActive(CST_DISPENSER_COMP, kTokenHopper2Empty));
    }
    m_test.peripheralTestPages = static_cast<std::int32_t>(grid.Count() / 2 / kRowsPerPage);
    m_test.peripheralTestPage = 1;
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->SendMaintGridMsg(&grid.Record());
    RelaunchTimer(kTestGridKind);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatPeripheralTestScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    Line(CTrace::kDebug, "TreatAllMMIAll - tags ");
    if (screen.code == E_BUTTON_SELECTED) {
        RelaunchTimer(kTestGridKind);
        return AUTOMATON_OK;
    }
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    std::array<std::uint32_t, kElementWords> w{};
    if (!ReadElementState(m_peers.cash, w)) return AUTOMATON_OK;
    // A bit of a kept word that is clear now.
    const auto lost = [](std::int32_t kept, std::uint32_t now) {
        return (static_cast<std::uint32_t>(kept) & ~now) != 0;
    };
    const auto& kept = m_test.keptElementWords;
    if (lost(kept[0], w[13]) || (lost(kept[1], w[14]) && lost(kept[1], w[15])) || lost(kept[2], w[6]))
        return ShowMaintenancePeripheralTest();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::SetRowPeripheralValue(int, int row) {
    std::array<std::uint32_t, kElementWords> w{};
    const bool read = ReadElementState(m_peers.cash, w);
    const auto counter = [this](int index) {
        std::int32_t value = 0;
        if (m_n.maintenanceCounter != nullptr) (void)m_n.maintenanceCounter->GetValue(index, value);
        return static_cast<std::uint32_t>(value);
    };
    const auto cashAlarm = [this](std::int16_t alarm) { return IsAlarmActive(RORORODUZ_COMP, alarm); };
    const auto tokenAlarm = [this](std::int16_t alarm) { return IsAlarmActive(CST_DISPENSER_COMP, alarm); };
    // A coin hopper: faulty, full, or by its alarms.
    const auto hopper = [&](std::size_t word, int count, std::int16_t first, std::int16_t second) {
        if (!read || Faulty(w[word])) return 5;
        if (counter(count) >= 2000) return 2;
        return cashAlarm(first) ? 5 : cashAlarm(second) ? 4 : 3;
    };
    // A box: faulty or empty, else by its alarms.
    const auto box = [&](std::size_t word, int count, std::int16_t first, std::int16_t second) {
        if (!read || Faulty(w[word]) || counter(count) == 0) return 5;
        return cashAlarm(first) ? 2 : cashAlarm(second) ? 3 : 4;
    };
    const auto tokens = [&](std::int16_t first, std::int16_t second, int count) {
        if (tokenAlarm(first)) return 5;
        if (tokenAlarm(second)) return 4;
        return counter(count) > 2499 ? 2 : 3;
    };
    switch (row) {
        case 0:
            if (!read) return 1;
            m_test.keptElementWords[0] = static_cast<std::int32_t>(w[13]);
            return (w[13] & 0x400u) != 0 ? 0 : 1;
        case 1:
            if (!read) return 1;
            m_test.keptElementWords[1] = static_cast<std::int32_t>(w[15]);
            return (w[14] & 0x400u) != 0 && (w[15] & 0x400u) != 0 ? 0 : 1;
        case 2:
            if (!read) return 1;
            m_test.keptElementWords[2] = static_cast<std::int32_t>(w[6]);
            return Faulty(w[6]) ? 1 : 0;
        case 3:
            return hopper(9, 601, 23, 20);
        case 8:
            return hopper(10, 602, 25, 22);
        case 6:
            return box(4, 367, 8, 9);
        case 7:
            return box(6, 369, 16, 17);
        case 4:
            return tokenAlarm(kTokenHopper1Empty) ? 1 : 0;
        case 5:
            return tokenAlarm(kTokenHopper2Empty) ? 1 : 0;
        case 9:
            return tokens(42, 44, kCounterTokens1);
        case 10:
            return tokens(43, 45, kCounterTokens2);
        default:
            return 0;
    }
}
