/*
 * Asks the bank-note module for its status and shows the answer. Begin puts up the wait screen and
 * sends the request; the result follows later through OnCashEvent, or at once when the request
 * cannot be made. Both ways meet in ShowResult, which keeps the mode and text, moves to the end
 * state and lets Send build the screen. OnScreen sends the kept pair again when a language is
 * chosen, so the module is not asked twice. A null port means its steps are skipped.
 */
#include "Appli/src/maintenance/devicetests/BnaStatus.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devicetests/CashDiagnostics.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/ICashAcceptanceTest.h"

namespace {
constexpr std::int16_t kBankNoteModuleDisconnected = 14;
constexpr std::uint32_t kBankNoteModule = 2;
constexpr std::size_t kStatusSize = 10;
constexpr std::int32_t kChinese = 1;
// The screen codes Chinese as 0 while the machine's language codes it as 1, so the two constants
// cannot be swapped.
constexpr std::int32_t kChineseOnScreen = 0;
}  // namespace

std::span<const ScreenRoute<BnaStatus>> BnaStatus::ScreenRoutes() {
    static constexpr ScreenRoute<BnaStatus> kRoutes[] = {
        {STATE_MAINTENANCE_BNA_STATUS, &BnaStatus::OnScreen},
        {STATE_MAINTENANCE_BNA_STATUS_END, &BnaStatus::OnScreen},
    };
    // The table is static, so the span returned stays valid after the call.
    return kRoutes;
}

void BnaStatus::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void BnaStatus::Begin() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginBNAStatus");
    if (m_ports.host != nullptr) {
        m_ports.host->Settle(STATE_MAINTENANCE_BNA_STATUS);
        // Lowered first, then raised again by ShowWait, so the flag is up while the module is
        // asked.
        m_ports.host->SetDeviceTestRunning(false);
    }
    ShowWait();
    const bool disconnected =
        m_ports.host != nullptr && m_ports.host->AlarmActive(RORORODUZ_COMP, kBankNoteModuleDisconnected);
    const bool asked =
        m_ports.cash != nullptr && !disconnected && m_ports.cash->GetPeripheralModuleStatus(kBankNoteModule) == 0;
    // With no request accepted no answer will come, so the blank result is shown here; otherwise
    // the wait screen would stay.
    if (!asked) ShowResult(kNone, std::string(kStatusSize, ' '));
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(kFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginBNAStatus");
}

void BnaStatus::ShowWait() {
    if (m_ports.host != nullptr) m_ports.host->SetDeviceTestRunning(true);
    if (m_ports.screens != nullptr) m_ports.screens->ShowWait();
}

void BnaStatus::ShowResult(int mode, const std::string& status) {
    m_result = mode;
    m_text = status;
    std::int32_t language = 0;
    if (m_ports.host != nullptr) {
        // Enter leaves the next state as Begin settled it.
        m_ports.host->Enter(STATE_MAINTENANCE_BNA_STATUS_END);
        m_ports.host->SetDeviceTestRunning(false);
        language = m_ports.host->Language();
    }
    Send(mode, status, language == kChinese, language);
}

void BnaStatus::OnCashEvent(const CKIVEvent& event) {
    if (event.GetUserType() != RORORODUZ_EVT_USERTYPE_BNA_STATUS) return;
    char text[kStatusSize + 1] = {};
    // Eleven bytes are read, ten characters and a last one overwritten by the terminator, so
    // building the string cannot run past the buffer.
    if (event.GetStatus() != 0 && maintevent::ReadExact(event, RORORODUZ_EVT_TAG_ERROR_CODE_TEXT, text, sizeof text)) {
        text[kStatusSize] = '\0';
        ShowResult(kRead, text);
    } else {
        ShowResult(kNone, std::string(kStatusSize, ' '));
    }
}

void BnaStatus::Send(int mode, const std::string& status, bool chinese, std::int32_t language) {
    if (m_ports.screens == nullptr) return;
    const cashdiagnostics::BnaStatus reading{status};
    const std::string line = cashdiagnostics::BnaErrorLine(reading.Code(), chinese);
    // Without a reading the screen gets the error line alone, here worked out from blanks.
    if (mode != kRead) {
        m_ports.screens->ShowStatus(mode, line, nullptr);
        return;
    }
    const BnaStatusValues values{status, language, reading.DigitValue()};
    m_ports.screens->ShowStatus(mode, line, &values);
}

MaintenanceStep BnaStatus::OnScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, "TreatAllMMIAll - bna status ");
    switch (screen.code) {
        case E_TEST_PERIPH:
            if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_FUNCTION_CHOICE:
            if (screen.record.number != kFunction) return MaintenanceStep::Stay();
            return MaintenanceStep::To(STATE_MAINTENANCE_BNA_STATUS);
        case E_KIV_SELECTION:
            // The status again in the language chosen on the screen: 0 Chinese, any other English.
            if (screen.state == STATE_MAINTENANCE_BNA_STATUS_END)
                Send(m_result, m_text, screen.record.language == kChineseOnScreen, screen.record.language);
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kDebug, "TreatAllMMIAll - current state STATE_MAINTENANCE_BNA_Status - ignored evt");
            return MaintenanceStep::Stay();
    }
}
