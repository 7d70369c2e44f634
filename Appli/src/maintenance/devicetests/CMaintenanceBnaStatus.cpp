// The bank-note module's status (states 68 and 85) on the automaton: the unit
// made at activation with its ports, its entries, and the error codes the
// change module's command log gives for the alarm-history screen.
#include <cstring>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/BnaStatusLinks.h"
#include "Appli/src/maintenance/devicetests/CashDiagnostics.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/MMICodes.h"
#include "platform/PathMap.h"

namespace {
constexpr std::size_t kStatusSize = 10;
// Byte offsets inside the values area: the ten status characters take 0 to 9, the language starts
// at 12 and the digit at 16. Bytes 10 and 11 stay unwritten between them, and a longer status
// would need both offsets moved.
constexpr std::size_t kLanguageValue = maintmsg::kValues + 12;
constexpr std::size_t kDigitValue = maintmsg::kValues + 16;
constexpr std::size_t kLogPathCapacity = 261;
}  // namespace

void CMaintenanceAutomaton::MakeBnaStatus() {
    // The old unit goes before its links, because it keeps plain pointers to them.
    m_bnaStatus.reset();
    m_bnaStatusLinks = std::make_unique<BnaStatusLinks>(*this);
    BnaStatusPorts ports;
    ports.screens = m_bnaStatusLinks.get();
    // May be null; the unit then shows the blank result instead of asking.
    ports.cash = m_peers.acceptanceCash;
    ports.host = m_bnaStatusLinks.get();
    ports.trace = m_pTrace;
    m_bnaStatus = std::make_unique<BnaStatus>(ports);
}

void CMaintenanceAutomaton::BnaStatusLinks::ShowWait() {
    (void)m_automaton.SendTestCommand(E_FUNCTION_DISPLAY, BnaStatus::kFunction);
}

// Builds the result message by hand, since it carries text and raw characters besides integers.
void CMaintenanceAutomaton::BnaStatusLinks::ShowStatus(int mode, const std::string& errorLine,
                                                       const BnaStatusValues* values) {
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = E_FUNCTION_DISPLAY;
    maintmsg::PutInt(*message, maintmsg::kFunction, BnaStatus::kFunction);
    maintmsg::PutInt(*message, maintmsg::kStatus, mode);
    std::string line = errorLine;
    // Cut to leave one byte for a terminator: a line of exactly kTextSize characters loses its
    // last one.
    if (line.size() >= maintmsg::kTextSize) line.resize(maintmsg::kTextSize - 1);
    (void)maintmsg::PutText(*message, line);
    // Without values this area stays as InitMMIMaintMsg left it, and the mode tells the screen not
    // to expect a reading.
    if (values != nullptr) {
        auto* const bytes = reinterpret_cast<std::uint8_t*>(message.get());
        // The copy is bounded by both sizes, so a short status reads nothing past its end and a
        // long one cannot reach the language field. No terminator is written after it.
        std::memcpy(bytes + maintmsg::kValues, values->status.data(), std::min(values->status.size(), kStatusSize));
        maintmsg::PutInt(*message, kLanguageValue, values->language);
        maintmsg::PutInt(*message, kDigitValue, values->digit);
    }
    m_automaton.SendMaintMsg(*message);
}

void CMaintenanceAutomaton::BnaStatusLinks::ShowTestMenu() { (void)m_automaton.ShowMaintenanceTestPeripheralMenu(); }

// The next state is left alone here, while Settle moves both.
void CMaintenanceAutomaton::BnaStatusLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::BnaStatusLinks::Settle(int state) { m_automaton.m_state = m_automaton.m_nextState = state; }

void CMaintenanceAutomaton::BnaStatusLinks::SetDeviceTestRunning(bool running) {
    m_automaton.SetDeviceTestRunning(running);
}

void CMaintenanceAutomaton::BnaStatusLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

bool CMaintenanceAutomaton::BnaStatusLinks::AlarmActive(std::int16_t component, std::int16_t alarm) {
    return m_automaton.IsAlarmActive(component, alarm);
}

std::int32_t CMaintenanceAutomaton::BnaStatusLinks::Language() {
    IModeAccess* const access = GetModeAccess();
    // Without mode access the language is 0, which ShowResult takes as not Chinese.
    return access != nullptr ? access->GetLanguage() : 0;
}

int CMaintenanceAutomaton::BeginBNAStatus() {
    if (m_bnaStatus != nullptr) m_bnaStatus->Begin();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayWaitScreenForBNAStatus() {
    if (m_bnaStatus != nullptr) m_bnaStatus->ShowWait();
    return AUTOMATON_OK;
}

// Lets the automaton show a result of its own; the unit keeps it, so a later language choice
// repeats this one.
int CMaintenanceAutomaton::DisplayResultScreenForBNAStatus(int mode, const std::string& status) {
    if (m_bnaStatus != nullptr) m_bnaStatus->ShowResult(mode, status);
    return AUTOMATON_OK;
}

// Looks up the given texts in the command log named by the configuration. If the log cannot be
// opened the result is a single "N/A", however many texts were given, so callers must not index it
// by text.
std::vector<std::string> CMaintenanceAutomaton::GetErrorCodeFromDriverLog(const std::vector<std::string>& texts) {
    std::string path;
    if (!CIniFile("Maintenance").GetKey("GeneralConfig", "CnfCoinSCommandLog", path, {}, kLogPathCapacity)) {
        // A missing key is not an error: this relative path is tried instead.
        path = "..\\Data\\toto.txt";
        Line(CTrace::kDebug, "Load key simulation From .ini is failed we use the default path");
    }
    // The path is mapped for the platform just for opening; the trace below shows it as
    // configured.
    const auto codes = cashdiagnostics::DriverLogCodes(platform::MapPath(path), texts);
    if (!codes) {
        Line(CTrace::kError, "CMaintenanceAutomaton::GetErrorCodeFromDriverLog - error opening driver Log: " + path);
        return {"N/A"};
    }
    return *codes;
}
