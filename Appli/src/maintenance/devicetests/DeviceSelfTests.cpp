/*
 * Starts the maintenance tests of the doors' alarm, temperature, receipt printer, card dispensers,
 * terminal, card reader and touch screen, and answers the screen events received while one is
 * displayed. A Begin method typically announces its test, calls the device, reports a failure and
 * arms the agent's timer under the test's function number. ScreenRoutes then sends later events to
 * the On handler of the current state, which stays, restarts or leaves. The handlers and Begin
 * methods share the ports, each checked for null before use, and the device-test flag raised
 * through SetRunning.
 */
#include "Appli/src/maintenance/devicetests/DeviceSelfTests.h"

#include <algorithm>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTests.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashAcceptanceTest.h"
#include "Services/framework/IDeviceTest.h"
#include "Services/framework/IDispenser.h"
#include "Services/receiptprinter/IReceiptPrinterTest.h"

namespace {
constexpr int kTemperatureFunction = 35;
constexpr std::int32_t kPrinterTestLayout = 5;
constexpr int kPrinterFunction = 40;
constexpr int kTerminalFunction = 39;
constexpr int kReaderFunction = 38;
constexpr int kTouchScreenFunction = 46;
constexpr int kButtonAnswer = 3;
constexpr int kPeripheralTimeoutFunction = 3;
constexpr std::int16_t kServitudeOutOfService = 0;

// One row describes a card dispenser's test: the state that selects it, the names used in traces,
// its function number, and the commands sent at the start and on failure. BeginCardDispenser works
// from these rows.
struct CardDispenserTest {
    int state;
    const char* name;
    const char* stateName;
    int function;
    std::int32_t command;
    std::int32_t failureCommand;
    // The TFC's test arms its timer at its end and keeps whether it started.
    bool timerAtEnd;
};
// A state added here also needs its device chosen in BeginCardDispenser, where a state other than
// CT or CSC gets the TFC's dispenser, and a handler in ScreenRoutes.
constexpr CardDispenserTest kCardDispenserTests[] = {
    {STATE_MAINTENANCE_CT_DISPENSOR_TEST, "BeginCTDispensorTest", "STATE_MAINTENANCE_CT_DISPENSOR_TEST", 43,
     E_TEST_CT_DISP_BEGIN, E_TEST_CT_DISP_END, false},
    {STATE_MAINTENANCE_CSC_DISPENSOR_TEST, "BeginCSCDispensorTest", "STATE_MAINTENANCE_CSC_DISPENSOR_TEST", 44,
     E_TEST_CSC_DISP_BEGIN, E_TEST_CSC_DISP_END, false},
    {STATE_MAINTENANCE_TFC_DISPENSOR_TEST, "BeginTFCDispensorTest", "STATE_MAINTENANCE_TFC_DISPENSOR_TEST", 42,
     E_TEST_TFC_DISP_BEGIN, E_TEST_TFC_DISP_END, true},
};

std::string Unhandled(const char* state, int code) {
    return AutomatonText("TreatAllMMIAll - %s. UnHandled evtUserType (cf arg) - %d", state, code);
}

template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
    // Stops at the first zero or at the end of the array, so a field filled to its last character
    // is read whole and not beyond.
    return std::string(field.data(), strnlen(field.data(), field.size()));
}
}  // namespace

std::span<const ScreenRoute<DeviceSelfTests>> DeviceSelfTests::ScreenRoutes() {
    // The four states of the card dispensers and the terminal share one handler, which tells them
    // apart by the event's state. The table is static because the returned span refers to it.
    static constexpr ScreenRoute<DeviceSelfTests> kRoutes[] = {
        {STATE_MAINTENANCE_INTRUSION_TEST, &DeviceSelfTests::OnIntrusionScreen},
        {STATE_MAINTENANCE_TEMPERATURE_TEST, &DeviceSelfTests::OnTemperatureScreen},
        {STATE_MAINTENANCE_PRINTER_TEST, &DeviceSelfTests::OnPrinterScreen},
        {STATE_MAINTENANCE_CT_DISPENSOR_TEST, &DeviceSelfTests::OnDispenserScreen},
        {STATE_MAINTENANCE_CSC_DISPENSOR_TEST, &DeviceSelfTests::OnDispenserScreen},
        {STATE_MAINTENANCE_TFC_DISPENSOR_TEST, &DeviceSelfTests::OnDispenserScreen},
        {STATE_MAINTENANCE_TPE_TEST, &DeviceSelfTests::OnDispenserScreen},
        {STATE_MAINTENANCE_RW_TEST, &DeviceSelfTests::OnReaderScreen},
        {STATE_MAINTENANCE_TOUCH_SCREEN_TEST, &DeviceSelfTests::OnTouchScreen},
    };
    return kRoutes;
}

void DeviceSelfTests::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void DeviceSelfTests::RelaunchTimer(int function) {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(function);
}

void DeviceSelfTests::Command(std::int32_t command, int function, std::int32_t status) {
    if (m_ports.commands != nullptr) m_ports.commands->SendTestCommand(command, function, status, {});
}

void DeviceSelfTests::SetRunning(bool running) {
    // The flag lives behind the port, so a method that returns without lowering it leaves it
    // raised for the rest of the application.
    if (m_ports.flag != nullptr) m_ports.flag->SetDeviceTestRunning(running);
}

MaintenanceStep DeviceSelfTests::BackToTestMenu() {
    if (m_ports.commands != nullptr) m_ports.commands->ShowTestMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

// ----------------------------------------------------------------- the doors' alarm

std::optional<IntrusionScreen> DeviceSelfTests::CreateIntrusionScreen(const std::uint8_t* doors) {
    static constexpr std::size_t kNameSize = 256;
    if (doors == nullptr) return std::nullopt;
    IntrusionScreen screen;
    // The caller's buffer must hold at least kDoorBytes bytes, as no length is passed along;
    // BeginIntrusion sizes its array with the same constant.
    std::copy(doors, doors + IntrusionScreen::kDoorBytes, screen.doors.begin());
    if (m_ports.screens != nullptr) screen.name = m_ports.screens->TemporaryName("TO_MMI_");
    // Without the screens port the name stays empty and ends here too, so a screen record is
    // returned only with a name of 1 to 256 characters.
    if (screen.name.empty() || screen.name.size() > kNameSize) {
        Trace(CTrace::kError, "In CreateIntrusionScreen() - error computing temporary file name");
        return std::nullopt;
    }
    std::string states;
    // to_string writes each byte as a number, so bytes 1 and 0 are traced as "1 0 " and not as
    // control characters.
    for (std::uint8_t door : screen.doors) states += std::to_string(door) + " ";
    Trace(CTrace::kInfo, "In CreateIntrusionScreen() - doors state : " + states);
    return screen;
}

bool DeviceSelfTests::BeginIntrusion() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginIntrusionTest - new state = STATE_MAINTENANCE_INTRUSION_TEST");
    // The state is settled before the doors are read, thus also when the test then fails to start.
    if (m_ports.host != nullptr) m_ports.host->Settle(STATE_MAINTENANCE_INTRUSION_TEST);
    // Stays false through each failing branch below, so that all of them share the single error
    // screen and the closing trace at the end.
    bool started = false;
    std::array<std::uint8_t, IntrusionScreen::kDoorBytes> doors{};
    IDoorSecurity* const security = m_ports.doors;
    // The checks go from the cheapest to the real reading: a servitude must exist, then be in
    // service, before its doors are asked. The first one to fail decides the trace.
    if (security == nullptr || !security->HasServitude()) {
        Trace(CTrace::kError, "In BeginIntrusionTest() - m_pServitude NULL Pointer ");
    } else if (security->ServitudeOutOfService()) {
        Trace(CTrace::kError, "In BeginIntrusionTest() - Servitude Out Of Service");
    } else if (security->ReadDoors(doors.data(), doors.size()) != 0) {
        Trace(CTrace::kError, "In BeginIntrusionTest() - Error on BoxSecuGetDoorsState command");
    } else {
        const std::optional<IntrusionScreen> screen = CreateIntrusionScreen(doors.data());
        if (!screen) {
            Trace(CTrace::kError, "In BeginIntrusionTest() - CreateIntrusionScreen failed");
        } else {
            if (m_ports.screens != nullptr) m_ports.screens->SendIntrusionScreen(*screen);
            // The timer is armed only once the screen was built; a test that did not start shows
            // its error and leaves the timer as it was.
            RelaunchTimer(kIntrusionFunction);
            started = true;
        }
    }
    if (!started && m_ports.screens != nullptr) m_ports.screens->ShowError(kIntrusionFunction);
    Trace(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginIntrusionTest - %d",
                                       started ? AUTOMATON_OK : AUTOMATON_FAILED));
    return started;
}

void DeviceSelfTests::DoorMode(bool on) {
    // A missing port is handled like a refused command. The result is traced and goes no further,
    // so callers carry on with the doors even when the mode did not change.
    const int result = m_ports.doorMode != nullptr ? m_ports.doorMode->BoxSecuSetMaintenanceMode(on) : AUTOMATON_FAILED;
    if (result != 0)
        Trace(CTrace::kError, AutomatonText("TreatAllMMIAll - Test Alarm : error in SetMaintenanceMode  - %d", result));
}

// Undoes what E_TEST_ALARM did, in the same order: first the maintenance mode, then the opening of
// the doors. The returned value is that of AcceptOpening alone; a failure of the mode shows only
// in the trace.
int DeviceSelfTests::StopAlarm() {
    Trace(CTrace::kInfo, "TreatAllMMIAll - E_STOP_ALARM received from MMI. Stop Test Alarm ");
    DoorMode(false);
    const int result = m_ports.doors != nullptr ? m_ports.doors->AcceptOpening() : AUTOMATON_FAILED;
    if (result != 0)
        Trace(CTrace::kError,
              AutomatonText("TreatAllMMIAll - Test Alarm : error in BoxSecuAcceptOpening  - %d", result));
    RelaunchTimer(kIntrusionFunction);
    return result;
}

ScreenAnswer DeviceSelfTests::OnIntrusionScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_TEST_ALARM: {
            Trace(CTrace::kInfo, "TreatAllMMIAll - E_TEST_ALARM received from MMI. Start Test Alarm ");
            DoorMode(true);
            // The result of denying the opening travels back with the step, so the caller of the
            // handler learns whether the alarm test took effect.
            const int result = m_ports.doors != nullptr ? m_ports.doors->DenyOpening() : AUTOMATON_FAILED;
            if (result != 0)
                Trace(CTrace::kError,
                      AutomatonText("TreatAllMMIAll - Test Alarm : error in BoxSecuDenyOpening  - %d", result));
            RelaunchTimer(kIntrusionFunction);
            return {MaintenanceStep::Stay(), result};
        }
        case E_STOP_ALARM:
            return {MaintenanceStep::Stay(), StopAlarm()};
        // Leaving by this event ends the alarm first, so the doors are not left denied with the
        // maintenance mode on. The result is dropped because the test menu is shown whatever it
        // was.
        case E_TEST_PERIPH:
            (void)StopAlarm();
            return {BackToTestMenu()};
        // The alarm's own event is expected during this test: it is acknowledged and the screen
        // stays.
        case E_INTRUSION:
            Trace(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_INTRUSION");
            return {MaintenanceStep::Stay()};
        case E_INFO_ACTION_RETURN:
            return {BackToTestMenu()};
        default:
            return {MaintenanceStep::Stay()};
    }
}

// ----------------------------------------------------------------- temperature

void DeviceSelfTests::BeginTemperature() {
    // A null doors port does not count as out of service here; the temperature request then
    // decides alone.
    const bool outOfService = m_ports.doors != nullptr && m_ports.doors->ServitudeOutOfService();
    // Without the servitude nobody can give the temperature: the test fails.
    const int asked =
        m_ports.temperature != nullptr ? m_ports.temperature->AirCondGetTemperatureStatus() : AUTOMATON_FAILED;
    // The request is sent even when the servitude is out of service, and either condition is
    // enough to report failure. On success nothing is sent from here, as the call only asks for
    // the status.
    if (asked != 0 || outOfService) {
        Trace(CTrace::kError, "In BeginTemperatureTest() - Error in GetTemperatureStatus command");
        Command(E_TEST_TEMPERATURE_VALUE, kTemperatureFunction);
    }
    // Armed after success and failure alike, so the screen does not wait on the agent without a
    // limit.
    RelaunchTimer(kTemperatureFunction);
    Trace(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginTemperatureTest");
}

MaintenanceStep DeviceSelfTests::OnTemperatureScreen(const MMIScreenEvent& screen) {
    // This is the code BeginTemperature sends on failure; coming back from the screen it needs no
    // action and no error trace.
    if (screen.code == E_TEST_TEMPERATURE_VALUE) return MaintenanceStep::Stay();
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    Trace(CTrace::kError, Unhandled("STATE_MAINTENANCE_TEMPERATURE_TEST", screen.code));
    return MaintenanceStep::Stay();
}

// ----------------------------------------------------------------- printer

DeviceSelfTests::TestStart DeviceSelfTests::BeginPrinter() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginPrinterTest - new state = STATE_MAINTENANCE_PRINTER_TEST");
    // The screen follows the numbers passed to showResult: 1 while printing, then 3 when printed
    // or 2 when failed. A good run shows 1 then 3, a page that fails shows 1 then 2, and a missing
    // printer or layout shows 2 alone.
    Command(E_TEST_PRINTER_BEGIN, kPrinterFunction);
    const auto showResult = [this](int result) {
        if (m_ports.screens != nullptr) m_ports.screens->ShowPrinterResult(result);
    };
    // Gathers the three steps of a failure, so that each failing branch sends the end command and
    // shows step 2 in the same order.
    const auto failed = [&](const char* error) {
        Command(E_TEST_PRINTER_END, kPrinterFunction);
        showResult(2);
        Trace(CTrace::kError, error);
    };
    // Keeps this value when there is no printer or no layout, since neither branch calls
    // PrintTestReceipt.
    int result = AUTOMATON_FAILED;
    if (IReceiptPrinterTest* const printer = m_ports.printer) {
        ReceiptLayout layout;
        if (printer->GetReceiptLayout(kPrinterTestLayout, layout) != 0) {
            failed("BeginPrinterTest: PrintTestReceipt return error (cf arg)");
        } else {
            showResult(1);
            result = printer->PrintTestReceipt(layout);
            // A page that did not print is a failed test, not one left printing.
            if (result != 0) failed("BeginPrinterTest: PrintTestReceipt return error (cf arg)");
        }
    } else {
        failed("BeginPrinterTest: Unable to get ReceiptPrinter interface");
    }
    RelaunchTimer(kPrinterFunction);
    Trace(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginPrinterTest - %d", result));
    // Success is shown last, after the timer is armed; failures were already shown by the helper
    // above.
    if (result == 0) showResult(3);
    return {result};
}

MaintenanceStep DeviceSelfTests::OnPrinterScreen(const MMIScreenEvent& screen) {
    // The two ways out differ: this event returns to the test menu, while escape goes to the
    // printer's own menu.
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    if (IsEscape(screen)) return MaintenanceStep::To(STATE_PRINTER_MAINTEN_MENU);
    Trace(CTrace::kError, Unhandled("STATE_MAINTENANCE_PRINTER_TEST", screen.code));
    return MaintenanceStep::Stay();
}

// ----------------------------------------------------------------- card dispensers and terminal

DeviceSelfTests::TestStart DeviceSelfTests::BeginCardDispenser(int state) {
    const CardDispenserTest* test = nullptr;
    for (const CardDispenserTest& each : kCardDispenserTests)
        if (each.state == state) test = &each;
    // An unknown state leaves before any command, timer or flag is touched.
    if (test == nullptr) return {AUTOMATON_FAILED};
    Trace(CTrace::kInfo,
          AutomatonText("Begin of CMaintenanceAutomaton::%s - new state = %s", test->name, test->stateName));
    Command(test->command, test->function);
    // The CT and CSC tests arm the timer before calling the device, the TFC test after it, so for
    // the TFC the time spent in TestFunction is not taken from the agent's delay.
    if (!test->timerAtEnd) RelaunchTimer(test->function);
    // This starting value matters only when no device is found, because TestFunction's own answer
    // replaces it otherwise.
    int result = test->timerAtEnd ? AUTOMATON_FAILED : AUTOMATON_OK;
    IDispenser* const device = state == STATE_MAINTENANCE_CT_DISPENSOR_TEST    ? m_ports.ctDispenser
                               : state == STATE_MAINTENANCE_CSC_DISPENSOR_TEST ? m_ports.cscDispenser
                                                                               : m_ports.tfcDispenser;
    if (device != nullptr) {
        result = device->TestFunction(0, nullptr, 0);
        if (result != 0) {
            Command(test->failureCommand, test->function);
            Trace(CTrace::kError, AutomatonText("In %s - TestFunction return error (cf arg)", test->name));
        }
    } else {
        Trace(CTrace::kError, AutomatonText("In %s - Unable to get IDispenser interface", test->name));
    }
    if (test->timerAtEnd) {
        // Only the TFC test touches the flag: it is raised when the device accepted the test and
        // lowered when it failed or is missing. It is still raised when this method returns after
        // a good start.
        SetRunning(result == 0);
        RelaunchTimer(test->function);
    }
    Trace(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::%s - %d", test->name, result));
    return {result};
}

DeviceSelfTests::TestStart DeviceSelfTests::BeginTerminal() {
    Trace(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginTPETest - new state = STATE_MAINTENANCE_TPE_TEST");
    // The whole test happens inside TestPeripheral: the flag is raised just around that call, and
    // the verdict goes out at once as the status of the end command, 1 for passed and 0 for failed
    // or no terminal.
    Command(E_TEST_TPE_BEGIN, kTerminalFunction);
    SetRunning(true);
    int result = AUTOMATON_FAILED;
    if (IDeviceTest* const terminal = m_ports.terminal) {
        result = terminal->TestPeripheral();
        if (result != 0) Trace(CTrace::kError, "In BeginTPETest() - Command TestPeripheral failed");
    } else {
        Trace(CTrace::kError, "In BeginTPETest() - Unable to get TPE interface");
    }
    SetRunning(false);
    Command(E_TEST_TPE_END, kTerminalFunction, result == 0 ? 1 : 0);
    RelaunchTimer(kTerminalFunction);
    Trace(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginTPETest - %d", result));
    return {result};
}

MaintenanceStep DeviceSelfTests::OnDispenserScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const int state = screen.state;
    const int status = static_cast<int>(event.GetStatus());
    // Checked before the state is looked at, so the way back to the menu is the same for the four
    // tests that share this handler.
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    const bool cardDispensers =
        state == STATE_MAINTENANCE_CSC_DISPENSOR_TEST || state == STATE_MAINTENANCE_TFC_DISPENSOR_TEST;
    // The CSC and TFC states both accept the TFC's begin and end codes as acknowledgements. In the
    // CT and terminal states the same codes fall through to the error trace.
    if (cardDispensers && (screen.code == E_TEST_TFC_DISP_BEGIN || screen.code == E_TEST_TFC_DISP_END)) {
        Trace(CTrace::kDebug,
              AutomatonText(screen.code == E_TEST_TFC_DISP_BEGIN
                                ? "TreatAllMMIAll - acknowledge E_TEST_TFC_DISP_BEGIN (status in arg) - %d"
                                : "TreatAllMMIAll - acknowledge E_TEST_TFC_DISP_END (status in arg) - %d",
                            status));
        return MaintenanceStep::Stay();
    }
    // An event left over in the CSC state is traced under the TFC's name, which matters when
    // reading the log.
    const char* const name = cardDispensers                        ? "STATE_MAINTENANCE_TFC_DISPENSOR_TEST"
                             : state == STATE_MAINTENANCE_TPE_TEST ? "STATE_MAINTENANCE_TPE_TEST"
                                                                   : "STATE_MAINTENANCE_CT_DISPENSOR_TEST";
    Trace(CTrace::kError, Unhandled(name, screen.code));
    return MaintenanceStep::Stay();
}

// ----------------------------------------------------------------- card reader

DeviceSelfTests::TestStart DeviceSelfTests::BeginReader() {
    Trace(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginCSCReaderTest - new state = STATE_MAINTENANCE_RW_TEST");
    // Settled first, so that the state is already the reader's when the device is called.
    if (m_ports.host != nullptr) m_ports.host->Settle(STATE_MAINTENANCE_RW_TEST);
    Command(E_FUNCTION_DISPLAY, kReaderFunction);
    // Unlike the terminal's test, this one goes on after the method returns: when TestPeripheral
    // answers 0 the flag stays raised, and only a failed start lowers it here.
    SetRunning(true);
    IDeviceTest* const reader = m_ports.reader;
    int result = AUTOMATON_FAILED;
    if (reader != nullptr) {
        result = reader->TestPeripheral();
        if (result != 0) Trace(CTrace::kError, "In BeginCSCReaderTest() - Command TestPeripheral failed");
    } else {
        Trace(CTrace::kError, "In BeginCSCReaderTest() - Unable to get CSCCReader interface");
    }
    if (result != 0) {
        // The display command is sent a second time with status 2, which sets this failure apart
        // from the first announcement.
        Command(E_FUNCTION_DISPLAY, kReaderFunction, 2);
        // No reader event will end a test that did not start.
        SetRunning(false);
    }
    // The presence is asked for after a failed test too, as long as a reader exists. The answer is
    // not used here; the call is made for what it sets going in the reader.
    if (ICardPresence* const presence = reader != nullptr ? m_ports.cardPresence : nullptr)
        (void)presence->IsCardPresent();
    RelaunchTimer(kReaderFunction);
    Trace(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginCSCReaderTest - %d", result));
    return {result};
}

MaintenanceStep DeviceSelfTests::OnReaderScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_FUNCTION_DISPLAY:
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - STATE_MAINTENANCE_RW_TEST. E_FUNCTION_DISPLAY acknowledge "
                  "evtUserType (cf arg)");
            return MaintenanceStep::Stay();
        case E_RETEST:
            // The card's presence is asked again before the state is requested anew, and its
            // answer is ignored as in BeginReader.
            if (ICardPresence* const reader = m_ports.cardPresence) (void)reader->IsCardPresent();
            return MaintenanceStep::To(STATE_MAINTENANCE_RW_TEST);
        case E_TEST_PERIPH:
            return BackToTestMenu();
        default:
            Trace(CTrace::kError, Unhandled("STATE_MAINTENANCE_RW_TEST", screen.code));
            return MaintenanceStep::Stay();
    }
}

// ----------------------------------------------------------------- touch screen and time-out

void DeviceSelfTests::BeginTouchScreen() {
    Trace(CTrace::kDebug,
          "Begin of CMaintenanceAutomaton::BeginTouchScreenTest - new state = STATE_MAINTENANCE_TOUCH_SCREEN_TEST");
    Command(E_TEST_TOUCH_SCREEN_BEGIN, kTouchScreenFunction);
    // The timer is armed before the screens.
    RelaunchTimer(kTouchScreenFunction);
    if (m_ports.screens != nullptr) {
        // The test screen must come before its result: step 1 with a null button is the opening
        // display, before anything was touched.
        m_ports.screens->ShowTouchScreenTest();
        m_ports.screens->ShowTouchScreenResult(1, nullptr);
    }
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginTouchScreenTest");
}

MaintenanceStep DeviceSelfTests::OnTouchScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, "TreatAllMMIAll - touch screen");
    switch (screen.code) {
        case E_BUTTON_SELECTED: {
            // Each touch re-arms the timer, so an agent who keeps pressing buttons is not timed
            // out in the middle of the test.
            RelaunchTimer(kTouchScreenFunction);
            const std::string button = Text(screen.record.buttonId);
            // The pointer refers to a local string and is valid only until this case returns.
            if (m_ports.screens != nullptr) m_ports.screens->ShowTouchScreenResult(kButtonAnswer, button.c_str());
            Trace(CTrace::kDebug,
                  "TreatAllMMIAll - current state STATE_MAINTENANCE_TOUCH_SCREEN_TEST. The agent has clicked on a "
                  "button!(cf arg) - " +
                      button);
            return MaintenanceStep::Stay();
        }
        case E_TEST_PERIPH:
            // Lowers the shared flag before leaving, and goes to the touch screen's own menu
            // instead of the general test menu.
            SetRunning(false);
            return MaintenanceStep::To(STATE_TOUCHSCREEN_MAINTEN_MENU);
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            // Escape does not change the state itself. It posts E_TEST_PERIPH, and the case above
            // performs the exit when that event reaches this handler; without the screens port the
            // key has no effect.
            if (m_ports.screens != nullptr) {
                m_ports.screens->PostScreenEvent(E_TEST_PERIPH);
                m_ports.screens->SendInService();
            }
            return MaintenanceStep::Stay();
        // These codes belong to the test's own commands, so their return is accepted without an
        // error trace.
        case E_TEST_TOUCH_SCREEN_BEGIN:
        case E_TEST_TOUCH_SCREEN_END:
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kError, Unhandled("STATE_MAINTENANCE_TOUCH_SCREEN_TEST", screen.code));
            return MaintenanceStep::Stay();
    }
}

void DeviceSelfTests::BeginPeripheralTimeout() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginTimeoutTestPeriph - new state = STATE_TIMEOUT_PERIPH_TEST");
    // No device or screen is involved: entering this state just arms the timer, under a function
    // number of its own.
    RelaunchTimer(kPeripheralTimeoutFunction);
}
