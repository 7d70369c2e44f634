// The screen-event handler of the maintenance automaton: what it reads from
// an event of the user-interface bridge, the prologue, the table of the
// states' handlers, and the identification and degraded-logon screens.
// Typed texts, PINs and check values never reach a trace.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/Crc16Xmodem.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogEventRecords.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"

namespace {

constexpr std::size_t kKeyedTextSize = 16;
constexpr std::uint16_t kPassiveTimer = 23;
constexpr std::int32_t kLogonRecord = 4;
constexpr int kRefusedLogonCounter = 15;
constexpr int kOutOfServiceReason = 47;
constexpr int kRetryIdentification = 2;
constexpr std::int16_t kReceiptPrinterOutOfPaper = 2;
// Where the posted verdict carries its seal: bytes of the record no screen reads.
constexpr std::size_t kSealOffset = 456;
constexpr std::size_t kPendingVerdicts = 8;

}  // namespace

void CMaintenanceAutomaton::BuildMMIStateTable() {
    m_mmiStateHandlers.fill({});
    SetMMIStateHandler(STATE_MAINTENANCE_IDENTIFICATION, &CMaintenanceAutomaton::TreatIdentificationScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_MENU_SELECTION, &CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection);
    SetMMIStateHandler(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED,
                       &CMaintenanceAutomaton::TreatDegradedIdentificationScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_PASSWORD_DEGRADED, &CMaintenanceAutomaton::TreatDegradedPasswordScreen);
    SetHistoryScreenHandlers();
    SetCashTestScreenHandlers();
    SetDeviceTestScreenHandlers();
    SetMMIStateHandler(STATE_MAINTENANCE_PERIPH_STATE, &CMaintenanceAutomaton::TreatPeripheralStatesScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_END_OF_INTERVENTION, &CMaintenanceAutomaton::TreatEndOfInterventionScreen);
    SetMMIStateHandler(STATE_TIMEOUT_PERIPH_TEST, &CMaintenanceAutomaton::TreatTimeoutPeripheralTestScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_PERIPH_ALARM, &CMaintenanceAutomaton::TreatPeripheralAlarmScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_PERIPH_STATE_DETAIL, &CMaintenanceAutomaton::TreatPeripheralDetailScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CASH_MANAGEMENT, &CMaintenanceAutomaton::TreatCashManagementScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION, &CMaintenanceAutomaton::TreatCheckNotInPositionScreen);
    for (int state = STATE_MAINTENANCE_NEWMMI_TEST_DIO; state < kMaintenanceStateCount; ++state) {
        if (newscreens::IsManagerMenu(state))
            SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatManagerMenuScreen);
        else if (newscreens::IsDeviceStatusScreen(state))
            SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatDeviceStatusScreen);
        else if (newscreens::LeaveOnAnyEvent(state).next != newscreens::kNone)
            SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatLeaveOnAnyEvent);
        else if (newscreens::EscapeWaitsForCommand(state))
            SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatCommandScreenEscape);
    }
    SetDeviceCommandScreenHandlers();
    SetResetScreenHandlers();
    SetBoxScreenHandlers();
    SetRecyclerScreenHandlers();
    SetCashScreenHandlers();
    SetContainerScreenHandlers();
    SetSystemControlScreenHandlers();
}

void CMaintenanceAutomaton::SetMMIStateHandler(int state, MMIStateHandler handler) {
    if (state >= 0 && state < kMaintenanceStateCount)
        m_mmiStateHandlers[static_cast<std::size_t>(state)] = MMIStateEntry{handler, nullptr};
}

void CMaintenanceAutomaton::SetMMIStateHandler(int state, ScreenHandler handler) {
    if (state >= 0 && state < kMaintenanceStateCount)
        m_mmiStateHandlers[static_cast<std::size_t>(state)] = MMIStateEntry{nullptr, handler};
}

CMaintenanceAutomaton::MMIStateHandler CMaintenanceAutomaton::GetMMIStateHandler(int state) const {
    return (state >= 0 && state < kMaintenanceStateCount)
               ? m_mmiStateHandlers[static_cast<std::size_t>(state)].withoutScreen
               : nullptr;
}

CMaintenanceAutomaton::ScreenHandler CMaintenanceAutomaton::GetScreenHandler(int state) const {
    return (state >= 0 && state < kMaintenanceStateCount)
               ? m_mmiStateHandlers[static_cast<std::size_t>(state)].withScreen
               : nullptr;
}

bool CMaintenanceAutomaton::HasMMIStateHandler(int state) const {
    if (state < 0 || state >= kMaintenanceStateCount) return false;
    const MMIStateEntry& entry = m_mmiStateHandlers[static_cast<std::size_t>(state)];
    return entry.withoutScreen != nullptr || entry.withScreen != nullptr;
}

std::string CMaintenanceAutomaton::KeyedText(const CKIVEvent& event, std::size_t bufferSize) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (bufferSize == 0 || event.FindTag(MMICode(KIVMMI_TAG_KEY_TEXT), offset, length) != 0 || length >= bufferSize)
        return {};
    const auto data = event.UsedData();
    if (static_cast<std::size_t>(offset) + length > data.size()) return {};
    const char* const text = reinterpret_cast<const char*>(data.data() + offset);
    return std::string(text, strnlen(text, length));
}

int CMaintenanceAutomaton::KeyedNumber(const std::string& text) { return ::KeyedNumber(text); }

int CMaintenanceAutomaton::TreatAllMMIAll(const CKIVEvent& event) {
    m_screen = MMIScreenEvent{};
    m_screen.code = event.GetUserType();
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.FindTag(MMICode(KIVMMI_TAG_ANSWER_RECORD), offset, length) == 0 && length == sizeof(MMIAnswerRecord) &&
        event.GetData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &m_screen.record, sizeof(MMIAnswerRecord)) != 0)
        m_screen.record = MMIAnswerRecord{};
    m_screen.typed = KeyedText(event, kKeyedTextSize);
    if (m_screen.code == E_CHANGE_LANGAGE) m_selectedLanguage = m_screen.record.language;
    if (!HasMMIStateHandler(m_state)) {
        Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - (cf arg) cannot handle MMI event - %d", m_state));
        return AUTOMATON_OK;
    }
    const MMIStateEntry& entry = m_mmiStateHandlers[static_cast<std::size_t>(m_state)];
    if (entry.withScreen != nullptr) {
        const MMIScreenEvent screen = m_screen;
        return (this->*entry.withScreen)(event, screen);
    }
    return (this->*entry.withoutScreen)(event);
}

void CMaintenanceAutomaton::PostPasswordVerdict(bool accepted, MMIAnswerRecord record) {
    if (m_pMaintenanceMmi == nullptr) return;
    if (!accepted) {
        (void)m_pMaintenanceMmi->PostMMIEvent(static_cast<std::uint16_t>(E_PASSWORD_ERROR), 0, nullptr, 0);
        return;
    }
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t seal = 0;
    while (seal == 0) seal = generator();
    if (m_passwordVerdictSeals.size() >= kPendingVerdicts) m_passwordVerdictSeals.pop_front();
    m_passwordVerdictSeals.push_back(seal);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + kSealOffset, &seal, sizeof seal);
    (void)m_pMaintenanceMmi->PostMMIEvent(static_cast<std::uint16_t>(E_PASSWORD_OK), MMICode(KIVMMI_TAG_ANSWER_RECORD),
                                          &record, static_cast<std::uint16_t>(sizeof record));
}

bool CMaintenanceAutomaton::TakePasswordVerdict() {
    std::uint64_t seal = 0;
    std::memcpy(&seal, reinterpret_cast<const std::uint8_t*>(&m_screen.record) + kSealOffset, sizeof seal);
    const auto found = std::find(m_passwordVerdictSeals.begin(), m_passwordVerdictSeals.end(), seal);
    if (seal != 0 && found != m_passwordVerdictSeals.end()) {
        m_passwordVerdictSeals.erase(found);
        return true;
    }
    Line(CTrace::kWarning,
         AutomatonText("TreatAllMMIAll - E_PASSWORD_OK not posted by the maintenance automaton refused - State[%d]",
                       m_state));
    return false;
}

void CMaintenanceAutomaton::CheckTypedPassword() {
    const MaintenanceAgentProfile agent = CurrentAgent();
    // An intervention opened without an identified agent (no profile) admits no password at all.
    if (agent.agentType == 0) {
        Line(CTrace::kWarning, "TreatAllMMIAll - no agent profile: the password is refused");
        PostPasswordVerdict(false);
        return;
    }
    const std::uint32_t check = Crc16Xmodem().Compute(m_screen.typed);
    PostPasswordVerdict(check == agent.passwordCheck);
}

void CMaintenanceAutomaton::ShowOutOfService() {
    if (m_n.mmi == nullptr) return;
    const int equipment = m_pApplication != nullptr ? m_pApplication->GetDeviceId() : 0;
    (void)m_n.mmi->DisplayOutOfService(kOutOfServiceReason, equipment);
}

void CMaintenanceAutomaton::ArmPassiveTimer(std::uint32_t milliseconds) {
    if (m_pApplication != nullptr)
        (void)m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer).Arm(milliseconds);
}

void CMaintenanceAutomaton::DisarmPassiveTimer() {
    if (m_pApplication != nullptr)
        (void)m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer).Disarm();
}

void CMaintenanceAutomaton::SendLogonReport(std::int32_t value) {
    if (m_n.centralProxy == nullptr) return;
    auto record = std::make_unique<RStatusEvent>();
    record->tagIndex = kLogonRecord;
    record->value = value;
    (void)m_n.centralProxy->setStatusChangeEvent(kLogonRecord, record.get());
}

void CMaintenanceAutomaton::CountRefusedLogon() {
    if (m_n.maintenanceCounter != nullptr) (void)m_n.maintenanceCounter->Add(kRefusedLogonCounter, 1, true);
}

int CMaintenanceAutomaton::LogOnAgent(bool degraded) {
    if (degraded) {
        if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
        if (m_n.cash != nullptr) (void)m_n.cash->BoxSecuAcceptOpening(0);
    }
    if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->TreatLogon();
    m_agentLoggedOn = 1;
    SendLogonReport(CurrentAgent().logonValue);
    (void)InitializeAgentTransaction(false);
    SAlarmRecord paper{};
    if (m_n.alarmManager != nullptr &&
        m_n.alarmManager->GetAlarmState(RECEIPT_COMP, kReceiptPrinterOutOfPaper, paper) == 0 && paper.value == 1)
        Line(CTrace::kInfo, degraded ? "In BeginEndOfIntervention() - No paper ==> No Printing)"
                                     : "TreatAllMMIAll - Print is out of paper ==> unable to print");
    else
        StartMaintenanceReceipt();
    if (!degraded && CheckOutstandingCHSAlarms())
        Line(CTrace::kInfo,
             "TreatAllMMIAll - Agent login OK. There is outstanding CHS alarm. This agent should fix them.");
    if (degraded) {
        ForgetDegradedFailures();
        LogInSuccess_BuzzerOff();
    }
    m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
    if (degraded && m_pApplication != nullptr) m_pApplication->SetLoginStarted(false);
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::TreatIdentificationScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            CheckTypedPassword();
            return AUTOMATON_OK;
        case E_PASSWORD_OK:
            return TakePasswordVerdict() ? LogOnAgent(false) : AUTOMATON_OK;
        case E_PASSWORD_ERROR: {
            DisarmPassiveTimer();
            ++m_pinRetries;
            const int limit = m_pApplication != nullptr ? m_pApplication->GetPinEntryRetries() : 0;
            if (m_pinRetries >= static_cast<std::uint32_t>(limit < 0 ? 0 : limit)) {
                return PauseThen(m_options.failedLogonPause, [this] {
                    CountRefusedLogon();
                    SendLogonReport(m_pApplication != nullptr ? m_pApplication->GetSpsLogonFailedValue() : 0);
                    m_nextState = STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE;
                    return AUTOMATON_NEXT_STATE;
                });
            }
            ShowOutOfService();
            if (m_pApplication != nullptr)
                ArmPassiveTimer(static_cast<std::uint32_t>(m_pApplication->GetPinEntryTimeout()));
            if (m_n.mmi != nullptr) (void)m_n.mmi->DisplayIdentification(kRetryIdentification, nullptr);
            return AUTOMATON_OK;
        }
        case E_PASSWORD_CANCEL:
            DisarmPassiveTimer();
            m_nextState = STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE;
            return AUTOMATON_NEXT_STATE;
        case E_MAINTENANCE:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_MAINTENANCE.");
            return AUTOMATON_OK;
        case E_BUTTON_SELECTED:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_BUTTON_SELECTED.");
            return AUTOMATON_OK;
        case E_EP_BLACKLIST:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_EP_BLACKLIST.");
            return AUTOMATON_OK;
        default:
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_IDENTIFICATION. Unknown evtUserType (cf arg) - %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatDegradedIdentificationScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            MMIAnswerRecord record;
            record.number = KeyedNumber(screen.typed);
            PostPasswordVerdict(true, record);
            return AUTOMATON_OK;
        }
        case E_PASSWORD_OK:
            if (TakePasswordVerdict()) (void)TreatDegradedLogonId(screen.record.number);
            return AUTOMATON_OK;
        case E_PASSWORD_CANCEL:
            DisarmPassiveTimer();
            if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
            m_nextState = STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION;
            return AUTOMATON_NEXT_STATE;
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatDegradedPasswordScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    Line(CTrace::kInfo, "TreatAllMMIAll - STATE DEGRADED PASSWORD!");
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            CheckTypedPassword();
            return AUTOMATON_OK;
        case E_PASSWORD_OK:
            return TakePasswordVerdict() ? LogOnAgent(true) : AUTOMATON_OK;
        case E_PASSWORD_ERROR: {
            ++m_degradedRetries;
            CountDegradedPasswordFailure();
            Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - Password ERROR  - %u", m_degradedRetries));
            const int limit = m_pApplication != nullptr ? m_pApplication->GetDegradedIdentificationRetries() : 0;
            const std::int32_t failed = m_pApplication != nullptr ? m_pApplication->GetSpsLogonFailedValue() : 0;
            if (m_degradedRetries < static_cast<std::uint32_t>(limit < 0 ? 0 : limit)) {
                Line(CTrace::kInfo, AutomatonText("Retry password - %u", m_degradedRetries));
                return PauseThen(m_options.failedLogonPause, [this, failed] {
                    CountRefusedLogon();
                    SendLogonReport(failed);
                    m_nextState = STATE_MAINTENANCE_PASSWORD_DEGRADED;
                    return AUTOMATON_NEXT_STATE;
                });
            }
            Line(CTrace::kError, AutomatonText("TreatAllMMIAll - Error : Max Try Reached  - %u", m_degradedRetries));
            if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
            return PauseThen(m_options.failedLogonPause, [this, failed] {
                CountRefusedLogon();
                SendLogonReport(failed);
                m_nextState = STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION;
                LogInError_BuzzerOn();
                return AUTOMATON_NEXT_STATE;
            });
        }
        case E_PASSWORD_CANCEL:
            DisarmPassiveTimer();
            if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
            m_nextState = STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION;
            return AUTOMATON_NEXT_STATE;
        case E_MAINTENANCE:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_MAINTENANCE.");
            return AUTOMATON_OK;
        default:
            Line(
                CTrace::kWarning,
                AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_PASSWORD_DEGRADED. Unknown evtUserType (cf arg) - %d",
                              static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}

// The logged-on agent's receipt starts empty.
void CMaintenanceAutomaton::StartMaintenanceReceipt() {
    if (m_pMaintenanceReceiptPrinter) m_pMaintenanceReceiptPrinter->Reset();
}
