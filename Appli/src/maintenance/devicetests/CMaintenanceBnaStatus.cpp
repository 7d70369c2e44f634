// The bank-note module's status (states 68 and 85) and the error codes the
// change module's command log gives for the alarm-history screen.
#include <cstring>
#include <memory>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/CashDiagnostics.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/MMICodes.h"
#include "platform/PathMap.h"
#include "Services/cash/ICashAcceptanceTest.h"

namespace {
constexpr int kBnaStatusFunction = 47;
constexpr std::int16_t kBankNoteModuleDisconnected = 14;
constexpr std::uint32_t kBankNoteModule = 2;
constexpr int kStatusRead = 0;
constexpr int kNoStatus = 2;
constexpr std::size_t kStatusSize = 10;
constexpr std::size_t kLanguageValue = maintmsg::kValues + 12;
constexpr std::size_t kDigitValue = maintmsg::kValues + 16;
constexpr std::size_t kLogPathCapacity = 261;
}  // namespace

int CMaintenanceAutomaton::BeginBNAStatus() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginBNAStatus");
    m_state = m_nextState = STATE_MAINTENANCE_BNA_STATUS;
    SetDeviceTestRunning(false);
    (void)DisplayWaitScreenForBNAStatus();
    const bool disconnected = IsAlarmActive(RORORODUZ_COMP, kBankNoteModuleDisconnected);
    ICashAcceptanceTest* const cash = m_peers.acceptanceCash;
    int result = AUTOMATON_FAILED;
    if (cash != nullptr && !disconnected) result = cash->GetPeripheralModuleStatus(kBankNoteModule);
    if (result != 0) {
        m_devices.SetBnaStatus(std::string(kStatusSize, ' '), kNoStatus);
        (void)DisplayResultScreenForBNAStatus(kNoStatus, m_devices.BnaStatusText());
    }
    RelaunchTimer(kBnaStatusFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginBNAStatus");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayWaitScreenForBNAStatus() {
    SetDeviceTestRunning(true);
    (void)SendTestCommand(E_FUNCTION_DISPLAY, kBnaStatusFunction);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::SendBnaStatusScreen(int mode, const std::string& status, bool chinese,
                                                std::int32_t language) {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_FUNCTION_DISPLAY;
    maintmsg::PutInt(*message, maintmsg::kFunction, kBnaStatusFunction);
    maintmsg::PutInt(*message, maintmsg::kStatus, mode);
    const cashdiagnostics::BnaStatus reading{status};
    std::string line = cashdiagnostics::BnaErrorLine(reading.Code(), chinese);
    if (line.size() >= maintmsg::kTextSize) line.resize(maintmsg::kTextSize - 1);
    (void)maintmsg::PutText(*message, line);
    if (mode == kStatusRead) {
        auto* const bytes = reinterpret_cast<std::uint8_t*>(message.get());
        std::memcpy(bytes + maintmsg::kValues, status.data(), std::min(status.size(), kStatusSize));
        maintmsg::PutInt(*message, kLanguageValue, language);
        maintmsg::PutInt(*message, kDigitValue, reading.DigitValue());
    }
    SendMaintMsg(*message);
}

int CMaintenanceAutomaton::DisplayResultScreenForBNAStatus(int mode, const std::string& status) {
    m_state = STATE_MAINTENANCE_BNA_STATUS_END;
    SetDeviceTestRunning(false);
    IModeAccess* const access = GetModeAccess();
    const std::int32_t language = access != nullptr ? access->GetLanguage() : 0;
    SendBnaStatusScreen(mode, status, language == 1, language);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatBnaStatusScreen(const CKIVEvent&, const MMIScreenEvent& screenEvent) {
    Line(CTrace::kDebug, "TreatAllMMIAll - bna status ");
    switch (screenEvent.code) {
        case E_TEST_PERIPH:
            (void)ShowMaintenanceTestPeripheralMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
            return AUTOMATON_NEXT_STATE;
        case E_FUNCTION_CHOICE:
            if (screenEvent.record.number != kBnaStatusFunction) return AUTOMATON_OK;
            m_nextState = STATE_MAINTENANCE_BNA_STATUS;
            return AUTOMATON_NEXT_STATE;
        case E_KIV_SELECTION:
            // The status again in the language chosen on the screen: 0 Chinese, any other English.
            if (m_state == STATE_MAINTENANCE_BNA_STATUS_END)
                SendBnaStatusScreen(m_devices.BnaStatusResult(), m_devices.BnaStatusText(),
                                    screenEvent.record.language == 0, screenEvent.record.language);
            return AUTOMATON_OK;
        default:
            Line(CTrace::kDebug, "TreatAllMMIAll - current state STATE_MAINTENANCE_BNA_Status - ignored evt");
            return AUTOMATON_OK;
    }
}

std::vector<std::string> CMaintenanceAutomaton::GetErrorCodeFromDriverLog(const std::vector<std::string>& texts) {
    std::string path;
    if (!CIniFile("Maintenance").GetKey("GeneralConfig", "CnfCoinSCommandLog", path, {}, kLogPathCapacity)) {
        path = "..\\Data\\toto.txt";
        Line(CTrace::kDebug, "Load key simulation From .ini is failed we use the default path");
    }
    const auto codes = cashdiagnostics::DriverLogCodes(platform::MapPath(path), texts);
    if (!codes) {
        Line(CTrace::kError, "CMaintenanceAutomaton::GetErrorCodeFromDriverLog - error opening driver Log: " + path);
        return {"N/A"};
    }
    return *codes;
}
