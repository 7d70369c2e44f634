// The degraded logon: the identifier typed while the central system cannot
// be reached, checked against the agents' white list, the password asked of
// a listed agent, the failures counted per attempt and per identifier, and
// the logon buzzer. An identifier that reached the limit is refused for the
// degraded time-out, whatever attempt it comes in. No PIN reaches a trace.
#include <chrono>
#include <thread>

#include "Appli/src/application/AgentIdentification.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Data/AgentAuthorizationData.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "platform/Clock.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"

namespace {

constexpr int kIdentifierEntry = 3;
constexpr int kIdentifierRetry = 4;
constexpr std::uint32_t kLogonBuzzer = 4;
constexpr std::int32_t kCustomerLanguage = 1;

}  // namespace

int CMaintenanceAutomaton::DegradedTimeoutSeconds() const {
    return m_pApplication != nullptr ? m_pApplication->GetDegradedIdentificationTimeout() : 0;
}

int CMaintenanceAutomaton::BeginDegradedIdentification() {
    Line(CTrace::kDebug, "BeginDegradedIdentification - START");
    m_state = m_nextState = STATE_MAINTENANCE_IDENTIFICATION_DEGRADED;
    DisarmPassiveTimer();
    ArmPassiveTimer(static_cast<std::uint32_t>(DegradedTimeoutSeconds()) * 1000u);
    m_degradedRetries = 0;
    (void)DisplayIdentificationScreen(0);
    if (m_n.mmi != nullptr) {
        ShowOutOfService();
        if (IModeAccess* const mode = GetModeAccess(); mode != nullptr) mode->SetLanguage(kCustomerLanguage);
        (void)m_n.mmi->DisplayIdentification(kIdentifierEntry, nullptr);
    }
    Line(CTrace::kDebug, "BeginDegradedIdentification - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginDegradedPassword() {
    Line(CTrace::kDebug, "BeginDegradedPassword - START");
    m_state = m_nextState = STATE_MAINTENANCE_PASSWORD_DEGRADED;
    (void)LoadAgentFunctionAccessRightsToMMI(false);
    Line(CTrace::kDebug, "BeginDegradedPassword - END");
    return AUTOMATON_OK;
}

bool CMaintenanceAutomaton::IsIdentifierLockedOut(std::int32_t agentId) {
    const auto found = m_degradedFailures.find(agentId);
    if (found == m_degradedFailures.end() || found->second.lockedUntil == platform::TimePoint{}) return false;
    if (platform::Now() < found->second.lockedUntil) return true;
    m_degradedFailures.erase(found);
    return false;
}

void CMaintenanceAutomaton::CountIdentifierFailure(std::int32_t agentId) {
    DegradedIdentifierFailures& failures = m_degradedFailures[agentId];
    ++failures.count;
    const int limit = m_pApplication != nullptr ? m_pApplication->GetDegradedIdentificationRetries() : 0;
    if (failures.count < static_cast<std::uint32_t>(limit < 0 ? 0 : limit)) return;
    failures.count = 0;
    failures.lockedUntil = platform::Now() + std::chrono::seconds(DegradedTimeoutSeconds());
    Line(CTrace::kWarning, AutomatonText("LogonIDFailure - agent %d refused for %d s: too many failed degraded logons",
                                         agentId, DegradedTimeoutSeconds()));
}

int CMaintenanceAutomaton::TreatDegradedLogonId(std::int32_t agentId) {
    AgentAuthorizationData agent;
    agent.SetAgentId(agentId);
    if (m_n.parameters == nullptr) {
        Line(CTrace::kError, "In TreatDegradedLogonId() - m_pParameters is null");
        return AUTOMATON_FAILED;
    }
    if (IsIdentifierLockedOut(agentId)) {
        Line(
            CTrace::kWarning,
            AutomatonText("In TreatDegradedLogonId() - agent %d refused: locked out after too many failures", agentId));
        LogonIDFailure();
        return AUTOMATON_FAILED;
    }
    const int result = m_n.parameters->VerifyWhiteList(agent, true);
    if (result != 0) {
        CountIdentifierFailure(agentId);
        LogonIDFailure();
        agent.Reset();
        return result;
    }
    if (m_n.addValueReader != nullptr) m_n.addValueReader->StopPollingAddValue();
    if (m_n.cash != nullptr) m_n.cash->Rororoduz_SetDisablePolling(false);
    Line(CTrace::kDebug, "In TreatDegradedLogonId() - This agent is whitelisted so password required");
    m_degradedRetries = 0;
    const int prepared = m_pApplication != nullptr
                             ? m_pApplication->PrepareAgentIdentificationDEG(agent.GetAgentId(), agent.GetAgentType(),
                                                                             agent.GetAccessLevel(), agent.GetPin())
                             : agentid::kRefused;
    agent.Reset();  // the PIN goes with it
    if (prepared == agentid::kAccepted) {
        m_degradedAgentId = agentId;
        m_agentType = CurrentAgent().agentType;
        m_state = STATE_MAINTENANCE_PASSWORD_DEGRADED;
        (void)LoadAgentFunctionAccessRightsToMMI(false);
    } else {
        CountIdentifierFailure(agentId);
        LogonIDFailure();
    }
    return result;
}

void CMaintenanceAutomaton::LogonIDFailure() {
    SendLogonReport(m_pApplication != nullptr ? m_pApplication->GetSpsLogonFailedValue() : 0);
    ++m_degradedRetries;
    Line(CTrace::kInfo, AutomatonText("In LogonIDFailure() - Error : Nbtry  - %u", m_degradedRetries));
    const int limit = m_pApplication != nullptr ? m_pApplication->GetDegradedIdentificationRetries() : 0;
    if (m_degradedRetries < static_cast<std::uint32_t>(limit < 0 ? 0 : limit)) {
        Line(CTrace::kInfo, "In LogonIDFailure() - Retry identif.");
        m_state = STATE_MAINTENANCE_IDENTIFICATION_DEGRADED;
        (void)DisplayIdentificationScreen(1);
        if (m_n.mmi != nullptr) {
            ShowOutOfService();
            (void)m_n.mmi->DisplayIdentification(kIdentifierRetry, nullptr);
        }
        return;
    }
    Line(CTrace::kError,
         AutomatonText("In LogonIDFailure() - Error : Identification Max Try Reached  - %u", m_degradedRetries));
    if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
    LogInError_BuzzerOn();
    (void)BeginEndDegradedIdentification();
}

void CMaintenanceAutomaton::CountDegradedPasswordFailure() { CountIdentifierFailure(m_degradedAgentId); }

void CMaintenanceAutomaton::ForgetDegradedFailures() { m_degradedFailures.erase(m_degradedAgentId); }

int CMaintenanceAutomaton::BeginEndDegradedIdentification() {
    Line(CTrace::kDebug, "BeginEndDegradedIdentification - START");
    if (m_agentPowerCut != 0) SendPowerOffMessage();
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    if (m_agentPowerCut != 0) {
        if (m_pSession != nullptr) m_pSession->RequestPowerOff();
    } else {
        if (m_pSession != nullptr) {
            CKIVEvent failed(static_cast<std::uint16_t>(m_ownerId), AUTO_EVENT);
            failed.SetUserType(AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED);
            failed.SetStatus(0);
            m_pSession->QueueToApplication(failed);
        }
        if (m_n.mmi != nullptr) (void)m_n.mmi->ShowBasePanel();
    }
    if (m_pApplication != nullptr) m_pApplication->SetLoginStarted(false);
    Line(CTrace::kDebug, "BeginEndDegradedIdentification - END");
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::SwitchLogonBuzzer(bool on) {
    const char* const name = on ? "LogInError_BuzzerOn" : "LogInSuccess_BuzzerOff";
    Line(CTrace::kDebug, AutomatonText("%s - Start", name));
    if (m_n.cash != nullptr)
        Line(CTrace::kDebug,
             AutomatonText("%s - %s", name, m_n.cash->StartDIOSignal(kLogonBuzzer, on) == 0 ? "Success" : "Failed"));
    Line(CTrace::kDebug, AutomatonText("%s - End", name));
}

void CMaintenanceAutomaton::LogInSuccess_BuzzerOff() { SwitchLogonBuzzer(false); }

void CMaintenanceAutomaton::LogInError_BuzzerOn() { SwitchLogonBuzzer(true); }
