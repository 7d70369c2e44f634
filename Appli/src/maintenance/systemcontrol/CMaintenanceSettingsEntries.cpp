// The entries of the test, information and settings screens of the newer
// menus: the input/output and sensor tests, the recycler and token-trash
// resets, the power supply's readings and information, the network address,
// the offline parameter load, the clock, the control computer and LED board
// screens, the module check before the leave, the denomination report and the
// add-value reader's tests.
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/menus/NewScreenRules.h"
#include "Appli/src/maintenance/systemcontrol/CardLoaderTest.h"
#include "Appli/src/maintenance/systemcontrol/SystemSettings.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/DeviceStatusScreens.h"
#include "mmi/IAgentDeviceScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/FileVersion.h"
#include "platform/PathMap.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/Inta/ICmdPowerSupply.h"
#include "Services/servitude/IServitudeTests.h"

namespace {

// The function numbers down to kLedTestFunction are what the entries hand to RelaunchTimer, one
// per screen. An entry must pass the number of the screen it shows, since the inactivity timer is
// relaunched for that function.
constexpr int kDioTestFunction = 57;
constexpr int kDioSensorFunction = 59;
constexpr int kResetRecyclerFunction = 85;
constexpr int kResetTokenTrashFunction = 86;
constexpr int kUpsTestFunction = 56;
constexpr int kUpsInfoFunction = 60;
constexpr int kOfflineLoadFunction = 88;
constexpr int kEcuFunction = 62;
constexpr int kLedTestFunction = 61;
constexpr std::uint32_t kDenominationReportMs = 10000;
constexpr int kAddValueDioCaption = 104;
constexpr int kAddValueVersionCaption = 107;
constexpr int kUpsAlarm = 17;
// The length of the driver's text without a closing zero; the buffer that receives it is one byte
// longer.
constexpr std::size_t kUpsInfoSize = 12;
// Four numbers as large as 65535 take 23 characters with their dots, so 32 bytes hold them and the
// zero. A longer text would be cut by snprintf, still ended by a zero.
constexpr std::size_t kVersionTextSize = 32;
template <std::size_t N>
void PutText(std::array<char, N>& field, std::string_view text) {
    // Clearing the whole field first is what ends the text, because copy writes no zero itself. At
    // most N - 1 characters follow: in a field of 8, a text of 10 keeps its first 7 and the last
    // byte stays zero.
    field.fill('\0');
    (void)text.copy(field.data(), N - 1);
}

// A text field of a driver record, up to its first zero.
template <std::size_t N>
std::string_view Field(const char (&field)[N]) {
    // strnlen stops at N, so a field the driver filled to its last byte is read to its end and not
    // beyond.
    return std::string_view(field, strnlen(field, N));
}

}  // namespace

// Sets m_state and m_nextState to the same value, the pattern of the entries in this group: with
// AUTOMATON_OK the automaton stays on this screen. A move needs a different m_nextState and
// AUTOMATON_NEXT_STATE, as in BeginCheckNotInPositionBeforeLeave. The inactivity timer is
// relaunched even when the screens are absent.
int CMaintenanceAutomaton::BeginNewMMIMaintenanceTestDio() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceTestDio - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_TEST_DIO;
    if (auto* const screens = m_peers.testScreens) (void)screens->DisplayDioTest(-1, 0);
    RelaunchTimer(kDioTestFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceTestDio - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceTestDioSensor() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceTestDioSensor - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR;
    // The zeros are what the screen shows when there is no cash board to ask.
    std::uint8_t sensors[8] = {};
    if (auto* const board = m_peers.cashTests) {
        // The states are read before the test mode is switched on, so the first picture shows the
        // sensors as they stood on entry.
        board->GetDioSensorStates(&sensors);
        board->SetDioSensorTestMode(true);
    }
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayDioSensorTest(sensors);
    RelaunchTimer(kDioSensorFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceTestDioSensor - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceResetRecycler() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceResetRecycler - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER;
    if (auto* const screens = m_peers.testScreens) (void)screens->DisplayResetRecycler(-1, 0);
    RelaunchTimer(kResetRecyclerFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceResetRecycler - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceResetTokenTrash() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceResetTokenTrash - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH;
    if (auto* const screens = m_peers.testScreens) (void)screens->DisplayResetTokenTrashResult(0);
    RelaunchTimer(kResetTokenTrashFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceResetTokenTrash - END");
    return AUTOMATON_OK;
}

// Gathers two separate readings of the power supply, the test values as texts and the status as a
// raw record, and sends both to one screen. The test texts pass through UpsReading because the
// driver's fields may lack a closing zero.
int CMaintenanceAutomaton::BeginNewMMITestUPS() {
    Line(CTrace::kDebug, "BeginNewMMITestUPS - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_UPS_STATUS;
    DisarmPassiveTimer();
    // The preset texts stand for what the power supply does not read.
    SPowerTestRecord test;
    std::strcpy(test.inputVoltage, "100.0");
    std::strcpy(test.inputFaultVoltage, "101.0");
    std::strcpy(test.outputVoltage, "101.0");
    std::strcpy(test.outputCurrent, "333");
    std::strcpy(test.inputFrequency, "52.0");
    std::strcpy(test.batteryVoltage, "54.0");
    std::strcpy(test.temperature, "36.8");
    SPowerRecord status;
    if (auto* const power = m_peers.servitudeTests) {
        (void)power->PowSupGetTestStatus(test);
        // A failed status read is replaced by a default record, so nothing half filled reaches the
        // screen. The test reading above is handled differently: its result is ignored and the
        // record is shown as the call left it.
        if (power->PowSupGetStatus(status) != 0) status = SPowerRecord{};
    }
    UpsReading reading;
    // Field bounds the read of the driver's text and PutText bounds the write, so the two field
    // sizes need not match; a text too long for the screen's field loses its end.
    PutText(reading.inputVoltage, Field(test.inputVoltage));
    PutText(reading.inputFaultVoltage, Field(test.inputFaultVoltage));
    PutText(reading.outputVoltage, Field(test.outputVoltage));
    PutText(reading.outputCurrent, Field(test.outputCurrent));
    PutText(reading.inputFrequency, Field(test.inputFrequency));
    PutText(reading.batteryVoltage, Field(test.batteryVoltage));
    PutText(reading.temperature, Field(test.temperature));
    if (auto* const screens = m_peers.testScreens) {
        (void)screens->DisplayUpsTest(&reading, reinterpret_cast<const std::uint8_t*>(&status));
        // Here the inactivity timer is relaunched only once the screen has been asked for. Without
        // screens the passive timer disarmed above stays disarmed and an error is traced.
        RelaunchTimer(kUpsTestFunction);
    } else {
        Line(CTrace::kError, "m_pKIVMMI");
    }
    Line(CTrace::kDebug, "BeginNewMMITestUPS - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIUPSInfo() {
    Line(CTrace::kDebug, "BeginNewMMIUPSInfo - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_UPS_INFO;
    DisarmPassiveTimer();
    // Thirteen zero bytes: twelve for the driver's text and one to end it. Without a power supply
    // the screen therefore gets an empty text.
    std::array<char, kUpsInfoSize + 1> text{};
    bool alarm = false;
    if (auto* const power = m_peers.servitudeTests) {
        // The information is the driver's 12-byte text.
        (void)power->PowSupGetInfo(reinterpret_cast<SPowerSupplyInfo*>(text.data()));
        // Index 12 lies just past the driver's twelve bytes, so the text ends there even when all
        // twelve are used.
        text.back() = '\0';
        SAlarmRecord record{};
        // The alarm is looked up only when the power supply's service is present, and is set for
        // the screen on a successful read with the value 1. An absent alarm manager leaves it
        // false.
        if (m_n.alarmManager != nullptr && m_n.alarmManager->GetAlarmState(SERVITUDE_COMP, kUpsAlarm, record) == 0 &&
            record.value == 1) {
            Line(CTrace::kError, "BeginNewMMIUPSInfo - UPS alarm 17 set");
            alarm = true;
        }
    }
    if (auto* const screens = m_peers.testScreens) {
        (void)screens->DisplayUpsInfo(text.data(), alarm);
        RelaunchTimer(kUpsInfoFunction);
    } else {
        Line(CTrace::kError, "m_pKIVMMI");
    }
    Line(CTrace::kDebug, "BeginNewMMIUPSInfo - END");
    return AUTOMATON_OK;
}

// Takes the state and leaves the rest to the settings unit, which was given its own callback to
// RelaunchTimer when it was made; that is why no timer is handled here.
// BeginNewMMIMaintenanceSetSystemTime works the same way.
int CMaintenanceAutomaton::BeginNewMMIMaintenanceSetIP() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_SET_IP;
    if (m_systemSettings != nullptr) m_systemSettings->BeginAddress();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceOfflineUpdate() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceOfflineUpdate - START");
    m_state = m_nextState = STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE;
    // Cleared on each entry, so that a timeout shown during an earlier load does not carry over
    // into this one. The entry itself asks for no screen.
    m_load.loadTimeoutShown = false;
    RelaunchTimer(kOfflineLoadFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceOfflineUpdate - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceSetSystemTime() {
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME;
    if (m_systemSettings != nullptr) m_systemSettings->BeginClock();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginECU() {
    Line(CTrace::kDebug, "BeginECU - START");
    m_state = m_nextState = STATE_MAINTENANCE_ECU;
    DisarmPassiveTimer();
    if (IMaintenanceMmi* const screens = Screens())
        (void)screens->DisplayEcuStatus(1);
    else
        Line(CTrace::kError, "m_pKIVMMI");
    // Relaunched whether or not the screen could be shown, unlike the two power supply entries.
    // BeginNewMMITestLed does the same.
    RelaunchTimer(kEcuFunction);
    Line(CTrace::kDebug, "BeginECU - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMITestLed() {
    Line(CTrace::kDebug, "BeginNewMMITestLed - START");
    m_state = m_nextState = STATE_MAINTENANCE_NEWMMI_TEST_LED;
    DisarmPassiveTimer();
    if (auto* const screens = m_peers.testScreens)
        (void)screens->DisplayLedTest();
    else
        Line(CTrace::kError, "m_pKIVMMI");
    RelaunchTimer(kLedTestFunction);
    Line(CTrace::kDebug, "BeginNewMMITestLed - END");
    return AUTOMATON_OK;
}

// A gate before the end of the intervention: with every module in place it moves straight on
// without a screen, otherwise it warns and stays. It needs m_newScreenRules to have been made
// beforehand.
int CMaintenanceAutomaton::BeginCheckNotInPositionBeforeLeave() {
    Line(CTrace::kDebug, "BeginCheckNotInPositionBeforeLeave - START");
    m_state = m_nextState = STATE_MAINTENANCE_CHECK_NOT_IN_POSITION;
    const std::array<std::uint8_t, 14> flags = m_newScreenRules->ModulesNotInPosition();
    bool any = false;
    // One non-zero flag among the fourteen is enough: with only flags[3] set, any becomes true and
    // the warning is shown with the whole array.
    for (const std::uint8_t flag : flags) any |= flag != 0;
    if (!any) {
        Line(CTrace::kDebug, "BeginCheckNotInPositionBeforeLeave - every module in place - END");
        // The target must be in m_nextState before AUTOMATON_NEXT_STATE is returned, since that
        // result carries no state of its own. m_state still names the check at this point.
        m_nextState = STATE_MAINTENANCE_END_OF_INTERVENTION;
        return AUTOMATON_NEXT_STATE;
    }
    if (auto* const screens = m_peers.testScreens) (void)screens->DisplayNotInPositionWarning(flags.data());
    Line(CTrace::kDebug, "BeginCheckNotInPositionBeforeLeave - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginF56DenominationReport() {
    Line(CTrace::kDebug, "BeginF56DenominationReport - START");
    m_state = m_nextState = STATE_MAINTENANCE_F56_DENOMINATION_REPORT;
    if (auto* const screens = m_peers.testScreens) (void)screens->DisplayDenominationReport();
    // The timer running for the previous screen is disarmed before the report's own delay of
    // 10,000 ms, ten seconds, is armed. The delay is fixed here and does not go through
    // RelaunchTimer.
    DisarmPassiveTimer();
    ArmPassiveTimer(kDenominationReportMs);
    Line(CTrace::kDebug, "BeginF56DenominationReport - END");
    return AUTOMATON_OK;
}

// The state matters beyond the screen: TreatAllAddValueAll passes the reader's events to the test
// only while m_state is this one.
int CMaintenanceAutomaton::BeginCardLoaderTest() {
    m_state = m_nextState = STATE_MAINTENANCE_CARDLOADER_TEST;
    if (m_cardLoaderTest != nullptr) m_cardLoaderTest->Begin();
    return AUTOMATON_OK;
}

std::string CMaintenanceAutomaton::AddValueLibraryVersion() const {
    const std::optional<platform::FileVersion> version =
        platform::ReadFileVersion(platform::MapLibraryName(m_options.addValueLibrary));
    if (!version) return {};
    std::array<char, kVersionTextSize> text{};
    std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", version->numbers[0], version->numbers[1],
                  version->numbers[2], version->numbers[3]);
    return text.data();
}

int CMaintenanceAutomaton::BeginAddvalueAPIVersion() {
    Line(CTrace::kDebug, "BeginAddvalueAPIVersion - START");
    m_state = m_nextState = STATE_MAINTENANCE_ADDVALUE_API_VERSION;
    const std::string version = AddValueLibraryVersion();
    if (IMaintenanceMmi* const screens = Screens())
        (void)screens->DisplayFirmwareVersion(kAddValueVersionCaption, 1, version.c_str());
    Line(CTrace::kDebug, "BeginAddvalueAPIVersion - END");
    return AUTOMATON_OK;
}

// Runs the whole test within the entry. With a reader the screen receives 1 then 3; without one it
// receives 1, 2 and 3. PrinterTest hands back no result here, so 3 is sent whatever the printer
// did.
int CMaintenanceAutomaton::BeginAddValuePrinterTest() {
    Line(CTrace::kDebug, "BeginAddValuePrinterTest - START");
    m_state = m_nextState = STATE_MAINTENANCE_ADDVALUE_PRINTER_TEST;
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr) (void)screens->DisplayPrinterTestResult(1);
    if (auto* const reader = m_peers.addValueTests)
        reader->PrinterTest();
    else if (screens != nullptr)
        (void)screens->DisplayPrinterTestResult(2);
    if (screens != nullptr) (void)screens->DisplayPrinterTestResult(3);
    Line(CTrace::kDebug, "BeginAddValuePrinterTest - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginAddValueDioTest() {
    Line(CTrace::kDebug, "BeginAddValueDioTest - START");
    m_state = m_nextState = STATE_MAINTENANCE_ADDVALUE_DIO_TEST;
    // Borrows the card-loader screen with its own caption, 104 instead of 103, and the value 2,
    // where the card-loader test sends 0 or 1. As the state differs too, the reader's card events
    // do not reach this screen.
    if (auto* const screens = m_peers.deviceScreens) (void)screens->DisplayCardLoaderTest(kAddValueDioCaption, 2);
    Line(CTrace::kDebug, "BeginAddValueDioTest - END");
    return AUTOMATON_OK;
}
