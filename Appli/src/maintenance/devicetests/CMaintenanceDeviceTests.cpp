// The device tests on the automaton: the units made at activation, the flag the
// other tests share, and their ports on the screens, devices, state and timers.
#include <cstring>
#include <memory>

#include "Appli/src/automaton/ISubAutomaton.h"

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/DeviceTestsLinks.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CPing.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "MsgCom/IMsgCom.h"
#include "platform/Utf16.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/servitude/IServitudeTests.h"

namespace {
// The doors' bytes travel in the values, the screen's name in the text.
bool PutIntrusionScreen(const IntrusionScreen& screen, MMIMaintMsg& message) {
    // Each door takes four bytes from kValues on, so door 0 lies at kValues and door 2 at kValues
    // + 8.
    for (std::size_t i = 0; i < screen.doors.size(); ++i)
        maintmsg::PutInt(message, maintmsg::kValues + 4 * i, screen.doors[i]);
    // PutText comes last and its answer becomes the result, so on false the door values are
    // already in the message.
    return maintmsg::PutText(message, screen.name);
}
}  // namespace

// Builds the links object and the five units that work through it. The one links object serves as
// most of their ports, while device services go in directly from m_peers and m_n. A second call
// replaces the units, so what the old ones held, such as the running flag kept by DeviceTests,
// goes with them.
void CMaintenanceAutomaton::MakeDeviceTests() {
    // The units hold plain pointers to the links object, so all five are dropped before it is
    // replaced below. Replacing the links first would leave the old units pointing at a destroyed
    // object.
    m_deviceTests.reset();
    m_topPanelTest.reset();
    m_deviceSelfTests.reset();
    m_loudSpeakerTest.reset();
    m_communicationTest.reset();
    m_deviceTestsLinks = std::make_unique<DeviceTestsLinks>(*this);
    DeviceTestsPorts ports;
    ports.screens = m_deviceTestsLinks.get();
    // StartIndicator, StopIndicator, UseMode and StartSignal use the servitude pointer without
    // testing it. Leaving this port null when there is no servitude is what keeps a unit from
    // reaching such a call through it; the signals port of the top panel follows the same rule.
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
    DeviceSelfTestsPorts selfTests;
    selfTests.commands = m_deviceTestsLinks.get();
    selfTests.screens = m_deviceTestsLinks.get();
    selfTests.doors = m_deviceTestsLinks.get();
    // From here to cardPresence the service pointers are handed over as they are held, with no
    // test, whereas the ports served by the links object are set in every case.
    selfTests.doorMode = m_peers.acceptanceCash;
    selfTests.temperature = m_peers.temperatureTest;
    selfTests.printer = m_peers.printerTest;
    selfTests.ctDispenser = m_n.ctDispenser;
    selfTests.cscDispenser = m_n.cscDispenser;
    selfTests.tfcDispenser = m_n.tfcDispenser;
    selfTests.terminal = m_peers.terminalTest;
    selfTests.reader = m_peers.readerTest;
    selfTests.cardPresence = m_peers.cardPresence;
    selfTests.flag = m_deviceTestsLinks.get();
    selfTests.host = m_deviceTestsLinks.get();
    selfTests.trace = m_pTrace;
    m_deviceSelfTests = std::make_unique<DeviceSelfTests>(selfTests);
    m_loudSpeakerTest = std::make_unique<LoudSpeakerTest>(
        LoudSpeakerTestPorts{m_deviceTestsLinks.get(), m_deviceTestsLinks.get(), m_pTrace});
    m_communicationTest = std::make_unique<CommunicationTest>(
        CommunicationTestPorts{m_deviceTestsLinks.get(), m_deviceTestsLinks.get(), m_deviceTestsLinks.get(), m_pTrace});
}

// Fills a message owned by the caller and sends nothing. Only the door values and the name are
// written; command and function stay as the caller set them, unlike in SendIntrusionScreen. The
// result is false without the self-test unit, when the unit gives no screen for these doors, or
// when the name cannot be put.
bool CMaintenanceAutomaton::CreateIntrusionScreen(const std::uint8_t* doors, MMIMaintMsg& message) {
    const std::optional<IntrusionScreen> screen =
        m_deviceSelfTests != nullptr ? m_deviceSelfTests->CreateIntrusionScreen(doors) : std::nullopt;
    return screen && PutIntrusionScreen(*screen, message);
}

// The flag itself lives in DeviceTests; the automaton only forwards to it. Without that unit no
// test counts as running.
bool CMaintenanceAutomaton::DeviceTestRunning() const { return m_deviceTests != nullptr && m_deviceTests->Running(); }

// Other tests, such as the tag test and the token dispenser's, reach the flag through their own
// links and this method, so they all share one value. Without the DeviceTests unit the new value
// is dropped.
void CMaintenanceAutomaton::SetDeviceTestRunning(bool running) {
    if (m_deviceTests != nullptr) m_deviceTests->SetRunning(running);
}

void CMaintenanceAutomaton::DeviceTestsLinks::SendTestCommand(std::int32_t command, int function, std::int32_t status,
                                                              std::initializer_list<std::int32_t> values) {
    (void)m_automaton.SendTestCommand(command, function, status, values);
}

void CMaintenanceAutomaton::DeviceTestsLinks::SendGrid(const MMIMaintGridMsg& grid) {
    // Screens() is asked at each call instead of being kept. When it gives null the grid is
    // dropped silently, and the unit is not told.
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->SendMaintGridMsg(&grid);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowTestMenu() { (void)m_automaton.ShowMaintenanceTestPeripheralMenu(); }

// Passes back the servitude's own code and takes the state from the caller. StartIndicator makes
// the same call with state 1 and reduces the code to true for 0.
int CMaintenanceAutomaton::DeviceTestsLinks::StartSignal(std::int32_t id, std::int32_t state) {
    return m_automaton.m_n.servitude->IndicStartSoundSignal(id, -1, state, 0);
}

// Returns false without the cash service or on a non-zero code, and in both cases leaves words
// untouched, so a caller can keep its former values.
bool CMaintenanceAutomaton::DeviceTestsLinks::ReadElementState(ElementWords& words) {
    IMaintenanceCash* const cash = m_automaton.m_peers.cash;
    if (cash == nullptr) return false;
    // The service fills plain bytes, so they are received in a zeroed buffer first; any byte it
    // does not write reaches the words as 0.
    std::array<std::uint8_t, kElementWords * 4> bytes{};
    if (cash->GetElementState(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0) return false;
    // The copy keeps the bytes as they lie, so the words come out in the machine's own byte order.
    // Its length is kElementWords * 4, which ElementWords must be able to hold.
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return true;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::AlarmActive(std::int16_t component, std::int16_t alarm) {
    return m_automaton.IsAlarmActive(component, alarm);
}

// Gives 0 without a counter store. The result of the read is ignored, so the caller cannot tell a
// failed read from a real value. The cast keeps the bits: a stored -1 comes out as 4294967295.
std::uint32_t CMaintenanceAutomaton::DeviceTestsLinks::Counter(int index) {
    std::int32_t value = 0;
    if (m_automaton.m_n.maintenanceCounter != nullptr) (void)m_automaton.m_n.maintenanceCounter->GetValue(index, value);
    return static_cast<std::uint32_t>(value);
}

bool CMaintenanceAutomaton::DeviceTestsLinks::HasTokenDispenser() { return m_automaton.m_n.cstDispenser != nullptr; }

void CMaintenanceAutomaton::DeviceTestsLinks::Settle(int state) {
    // Current and next state are set together, so no different next state stays pending after the
    // unit has settled.
    m_automaton.m_state = m_automaton.m_nextState = state;
}

void CMaintenanceAutomaton::DeviceTestsLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

// Null when there is no application, so the caller has to test the pointer before reading a flag.
const std::uint8_t* CMaintenanceAutomaton::DeviceTestsLinks::UnavailabilityFlags() {
    return m_automaton.m_pApplication != nullptr ? m_automaton.m_pApplication->GetUnavailabilityFlags() : nullptr;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::StartIndicator(int indicator) {
    return m_automaton.m_n.servitude->IndicStartSoundSignal(indicator, -1, 1, 0) == 0;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::StopIndicator(int indicator) {
    return m_automaton.m_n.servitude->IndicStopSignal(indicator) == 0;
}

// Without the servitude's test service this answers true, so a missing picto does not count as a
// failed one. With it, only code 0 counts as done; state 6 is sent for on and 0 for off.
bool CMaintenanceAutomaton::DeviceTestsLinks::SetPicto(bool on) {
    static constexpr int kPicto = 8;
    static constexpr std::int32_t kPictoOn = 6;
    IServitudeTests* const picto = m_automaton.m_peers.servitudeTests;
    return picto == nullptr || picto->IndicStartSignalPicto(kPicto, -1, on ? kPictoOn : 0, 0, 0) == 0;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::UseMode(int mode) {
    return m_automaton.m_n.servitude->IndicUseMode(mode) == 0;
}

// Gives 0 when there is no mode access, the same value a mode numbered 0 would give.
int CMaintenanceAutomaton::DeviceTestsLinks::CurrentMode() {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr ? mode->GetCurrentMode() : 0;
}

// Builds the same door values and name as CreateIntrusionScreen, but with command and function
// set, and sends the message itself.
void CMaintenanceAutomaton::DeviceTestsLinks::SendIntrusionScreen(const IntrusionScreen& screen) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_INTRUSION;
    maintmsg::PutInt(*message, maintmsg::kFunction, DeviceSelfTests::kIntrusionFunction);
    // A screen whose name could not be put is not sent at all, so the agent never sees door values
    // without their screen.
    if (PutIntrusionScreen(screen, *message)) m_automaton.SendMaintMsg(*message);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowError(int function) {
    (void)m_automaton.DisplayErrorMsg(function, -1);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowPrinterResult(int result) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayPrinterTestResult(result);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowTouchScreenTest() {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayTouchScreenTest();
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowTouchScreenResult(int result, const char* button) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayTouchScreenTestResult(result, button);
}

void CMaintenanceAutomaton::DeviceTestsLinks::PostScreenEvent(std::int16_t code) {
    (void)m_automaton.PostScreenEvent(code);
}

void CMaintenanceAutomaton::DeviceTestsLinks::SendInService() {
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->SendServiceStatus(1, 0);
}

std::string CMaintenanceAutomaton::DeviceTestsLinks::TemporaryName(const char* prefix) {
    return MaintenanceTemporaryName(prefix);
}

bool CMaintenanceAutomaton::DeviceTestsLinks::HasServitude() { return m_automaton.m_n.servitude != nullptr; }

// Judged from the servitude's alarm 0 and not by asking the servitude, so it can be called even
// when HasServitude answers false.
bool CMaintenanceAutomaton::DeviceTestsLinks::ServitudeOutOfService() {
    static constexpr std::int16_t kOutOfService = 0;
    return m_automaton.IsAlarmActive(SERVITUDE_COMP, kOutOfService);
}

// Without the cash service this gives AUTOMATON_FAILED and leaves the doors array as it was.
// DenyOpening and AcceptOpening answer the same way, so the unit handles a missing service like a
// failing one.
int CMaintenanceAutomaton::DeviceTestsLinks::ReadDoors(std::uint8_t* doors, std::size_t count) {
    IApplicationCash* const cash = m_automaton.m_n.cash;
    return cash != nullptr ? cash->GetDoorsState(doors, count) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::DeviceTestsLinks::DenyOpening() {
    IApplicationCash* const cash = m_automaton.m_n.cash;
    return cash != nullptr ? cash->BoxSecuDenyOpening(0) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::DeviceTestsLinks::AcceptOpening() {
    IApplicationCash* const cash = m_automaton.m_n.cash;
    return cash != nullptr ? cash->BoxSecuAcceptOpening(0) : AUTOMATON_FAILED;
}

void CMaintenanceAutomaton::DeviceTestsLinks::SetDeviceTestRunning(bool running) {
    m_automaton.SetDeviceTestRunning(running);
}

// Answers -1 without screens, which keeps a missing mixer apart from a volume of 0.
int CMaintenanceAutomaton::DeviceTestsLinks::MixerVolume(std::uint32_t line) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    return screens != nullptr ? screens->GetMixerVolume(line) : -1;
}

bool CMaintenanceAutomaton::DeviceTestsLinks::SetMixerVolume(std::uint32_t line, int value) {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    return screens != nullptr && screens->SetMixerVolume(line, value);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowVolume(int percent) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayLoudSpeakerVolume(percent);
}

// Plays a guidance list of one item, sequence 3. Without the application's screens nothing is
// heard and nothing is reported.
void CMaintenanceAutomaton::DeviceTestsLinks::PlaySample() {
    static constexpr int kVolumeSequence = 3;
    if (m_automaton.m_n.mmi != nullptr)
        m_automaton.m_n.mmi->PlayVoiceGuidance({VoiceGuidanceItem{kVolumeSequence, 0, 0}});
}

// No value means that there is no message service to ask. If the service is there but writes
// nothing, the result is an empty string, so a caller must treat the two cases separately.
std::optional<std::string> CMaintenanceAutomaton::DeviceTestsLinks::StationAddress() {
    IMsgCom* const msgCom = m_automaton.m_peers.msgCom;
    if (msgCom == nullptr) return std::nullopt;
    char16_t wide[260] = {};
    // The buffer is zeroed and the service is told 259 of its 260 characters. The last one
    // therefore stays zero, and the view below, which reads up to the first zero, ends inside the
    // buffer even for the longest address.
    msgCom->GetScIpAddress(wide, 259);
    return platform::ToUtf8(std::u16string_view(wide));
}

// A ping function set in the options replaces the real one, and its count is returned unchanged.
// CPing is built only when none is set.
std::uint32_t CMaintenanceAutomaton::DeviceTestsLinks::Ping(std::uint32_t count, const std::string& host) {
    if (m_automaton.m_options.ping) return m_automaton.m_options.ping(count, host);
    CPing ping(nullptr);
    return ping.Ping(count, host);
}

void CMaintenanceAutomaton::DeviceTestsLinks::ShowResult(const std::string& address, int step) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayCommunicationTestResult(address.c_str(), step);
}

// Sends the result as the first value and the address as the text. A failure to put the address is
// ignored, so the result still goes out, whereas SendIntrusionScreen holds its message back in
// that case.
void CMaintenanceAutomaton::DeviceTestsLinks::SendResult(int result, const std::string& address) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_TEST_SC_VAL;
    maintmsg::PutInt(*message, maintmsg::kFunction, CommunicationTest::kFunction);
    maintmsg::PutInt(*message, maintmsg::kValues, result);
    (void)maintmsg::PutText(*message, address);
    m_automaton.SendMaintMsg(*message);
}

// Asks for the test by posting a screen event instead of calling the unit, so the request comes in
// by the same way as an answer from the screens. The record is zeroed and carries only the
// communication test's function number.
void CMaintenanceAutomaton::DeviceTestsLinks::AskTest() {
    IMaintenanceMmi* const screens = m_automaton.Screens();
    if (screens == nullptr) return;
    MMIAnswerRecord record{};
    record.number = CommunicationTest::kFunction;
    (void)screens->PostMMIEvent(E_TEST_SC_COM, 0, &record, sizeof record);
}
