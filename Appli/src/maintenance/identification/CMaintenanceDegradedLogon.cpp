// The log-on on the automaton: the unit made at activation with its ports, the
// identification entries and screens handed to it, the logon of an accepted
// agent and the end of a failed degraded attempt.
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/AgentLogonLinks.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Data/AgentAuthorizationData.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"

namespace {

constexpr int kIdentifierEntryMode = 3;
constexpr std::uint32_t kLogonBuzzer = 4;
constexpr std::int32_t kCustomerLanguage = 1;
constexpr int kIdentificationOutOfService = 47;
constexpr int kRefusedLogonCounter = 15;
constexpr std::int16_t kReceiptPrinterOutOfPaper = 2;

}  // namespace

// Can be called again to rebuild the log-on unit.
void CMaintenanceAutomaton::MakeAgentLogon() {
    // The old unit goes first because it holds plain pointers to the links object that the next
    // line replaces.
    m_logon.reset();
    m_logonLinks = std::make_unique<AgentLogonLinks>(*this);
    AgentLogonPorts ports;
    ports.screens = m_logonLinks.get();
    ports.devices = m_logonLinks.get();
    ports.host = m_logonLinks.get();
    // The application is passed as it is and may be null, as the other methods here allow for.
    ports.application = m_pApplication;
    ports.trace = m_pTrace;
    m_logon = std::make_unique<AgentLogon>(ports, m_options.failedLogonPause);
}

// ---- the facade ---------------------------------------------------------------------

int CMaintenanceAutomaton::BeginDegradedIdentification() {
    // Before MakeAgentLogon has run there is no unit; the entry then does nothing and still
    // reports AUTOMATON_OK.
    if (m_logon != nullptr) m_logon->BeginDegradedIdentification();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginDegradedPassword() {
    if (m_logon != nullptr) m_logon->BeginDegradedPassword();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatDegradedLogonId(std::int32_t agentId) {
    // Unlike the two entries above, a missing unit counts as a failure here, so an identifier is
    // not taken as accepted when nothing checked it.
    return m_logon != nullptr ? m_logon->CheckDegradedIdentifier(agentId) : AUTOMATON_FAILED;
}

void CMaintenanceAutomaton::LogInError_BuzzerOn() {
    if (m_logon != nullptr) m_logon->SwitchBuzzer(true);
}

std::int32_t CMaintenanceAutomaton::GetDegradedAgentId() const {
    return m_logon != nullptr ? m_logon->DegradedAgentId() : 0;
}

// The common end of the normal and the degraded log-on. It marks the agent logged on, reports it,
// opens the transaction and starts the receipt, then returns the step to the peripheral-states
// screen for the caller to follow. The degraded flag adds the closing of the degraded
// identification and leaves out the outstanding alarms' check.
MaintenanceStep CMaintenanceAutomaton::LogOnAgent(bool degraded) {
    if (degraded) {
        // The session stops being a degraded identification as soon as the agent is accepted, so
        // IsDegradedIdentification no longer steers a later rights load into its degraded branch.
        if (m_pSession != nullptr) m_pSession->SetDegradedIdentification(false);
        if (m_n.cash != nullptr) (void)m_n.cash->BoxSecuAcceptOpening(0);
    }
    if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->TreatLogon();
    m_agent.SetLoggedOn(true);
    SendLogonReport(CurrentAgent().logonValue);
    (void)InitializeAgentTransaction(false);
    SAlarmRecord paper{};
    // The receipt is skipped only when the alarm was read successfully and its value is 1. With no
    // alarm manager, or when the read fails, the receipt is started all the same.
    if (m_n.alarmManager != nullptr &&
        m_n.alarmManager->GetAlarmState(RECEIPT_COMP, kReceiptPrinterOutOfPaper, paper) == 0 && paper.value == 1)
        Line(CTrace::kInfo, degraded ? "In BeginEndOfIntervention() - No paper ==> No Printing)"
                                     : "TreatAllMMIAll - Print is out of paper ==> unable to print");
    else
        StartMaintenanceReceipt();
    // The test on degraded comes first, so the alarms are not even queried on a degraded log-on.
    if (!degraded && CheckOutstandingCHSAlarms())
        Line(CTrace::kInfo,
             "TreatAllMMIAll - Agent login OK. There is outstanding CHS alarm. This agent should fix them.");
    if (degraded && m_logon != nullptr) m_logon->DegradedLoggedOn();
    // Clears the application's log-in mark; BeginEndDegradedIdentification does the same when the
    // attempt fails, so both outcomes of a degraded attempt release it.
    if (degraded && m_pApplication != nullptr) m_pApplication->SetLoginStarted(false);
    return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
}

// Ends a failed degraded attempt in one of two ways. After a power cut the machine is asked to
// power off; otherwise the application is told of the failure and the base panel comes back.
int CMaintenanceAutomaton::BeginEndDegradedIdentification() {
    Line(CTrace::kDebug, "BeginEndDegradedIdentification - START");
    // Sent while the automaton is still in its identification state, before the next line makes it
    // idle.
    if (m_agentPowerCut != 0) SendPowerOffMessage();
    // Both states are set, so no transition to an earlier next state is left pending.
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    if (m_agentPowerCut != 0) {
        if (m_pSession != nullptr) m_pSession->RequestPowerOff();
    } else {
        if (m_pSession != nullptr) {
            // The event carries this automaton's owner id and goes to the application's own queue,
            // not to the dispatcher.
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

// ---- the ports ----------------------------------------------------------------------

void CMaintenanceAutomaton::AgentLogonLinks::ShowOutOfService() {
    if (m_automaton.m_n.mmi == nullptr) return;
    // Equipment number 0 stands in when there is no application to ask.
    const int equipment = m_automaton.m_pApplication != nullptr ? m_automaton.m_pApplication->GetDeviceId() : 0;
    (void)m_automaton.m_n.mmi->DisplayOutOfService(kIdentificationOutOfService, equipment);
}

void CMaintenanceAutomaton::AgentLogonLinks::ShowIdentification(int mode) {
    if (m_automaton.m_n.mmi != nullptr) (void)m_automaton.m_n.mmi->DisplayIdentification(mode, nullptr);
}

void CMaintenanceAutomaton::AgentLogonLinks::ShowIdentifierEntry() {
    if (m_automaton.m_n.mmi == nullptr) return;
    ShowOutOfService();
    // The language is changed before the identification screen is requested, and skipped when
    // there is no mode access.
    if (IModeAccess* const mode = GetModeAccess(); mode != nullptr) mode->SetLanguage(kCustomerLanguage);
    (void)m_automaton.m_n.mmi->DisplayIdentification(kIdentifierEntryMode, nullptr);
}

void CMaintenanceAutomaton::AgentLogonLinks::SendIdentificationCommand(bool retry) {
    m_automaton.DisplayIdentificationScreen(retry ? 1 : 0);
}

void CMaintenanceAutomaton::AgentLogonLinks::PostVerdict(bool accepted, const MMIAnswerRecord& record) {
    IMaintenanceMmi* const mmi = m_automaton.m_pMaintenanceMmi;
    if (mmi == nullptr) return;
    // A refusal is posted without data. An acceptance carries the answer record, passed by address
    // with its size in bytes.
    if (!accepted)
        (void)mmi->PostMMIEvent(static_cast<std::uint16_t>(E_PASSWORD_ERROR), 0, nullptr, 0);
    else
        (void)mmi->PostMMIEvent(static_cast<std::uint16_t>(E_PASSWORD_OK), MMICode(KIVMMI_TAG_ANSWER_RECORD), &record,
                                static_cast<std::uint16_t>(sizeof record));
}

void CMaintenanceAutomaton::AgentLogonLinks::ReportLogon(std::int32_t value) { m_automaton.SendLogonReport(value); }

void CMaintenanceAutomaton::AgentLogonLinks::CountRefusedLogon() {
    if (m_automaton.m_n.maintenanceCounter != nullptr)
        (void)m_automaton.m_n.maintenanceCounter->Add(kRefusedLogonCounter, 1, true);
}

// Three outcomes are kept apart: no cash service gives kAbsent, a zero return from the signal
// gives kSwitched and any other return gives kFailed.
LogonBuzzer CMaintenanceAutomaton::AgentLogonLinks::SwitchBuzzer(bool on) {
    if (m_automaton.m_n.cash == nullptr) return LogonBuzzer::kAbsent;
    return m_automaton.m_n.cash->StartDIOSignal(kLogonBuzzer, on) == 0 ? LogonBuzzer::kSwitched : LogonBuzzer::kFailed;
}

void CMaintenanceAutomaton::AgentLogonLinks::HoldPolling() {
    if (m_automaton.m_n.addValueReader != nullptr) m_automaton.m_n.addValueReader->StopPollingAddValue();
    if (m_automaton.m_n.cash != nullptr) m_automaton.m_n.cash->Rororoduz_SetDisablePolling(false);
}

// Has to be true before CheckWhiteList is called, because that method uses the parameters without
// testing them.
bool CMaintenanceAutomaton::AgentLogonLinks::HasWhiteList() { return m_automaton.m_n.parameters != nullptr; }

int CMaintenanceAutomaton::AgentLogonLinks::CheckWhiteList(AgentAuthorizationData& agent) {
    return m_automaton.m_n.parameters->VerifyWhiteList(agent, true);
}

// Changes the current state alone and leaves the next state as it was, whereas Settle below sets
// both.
void CMaintenanceAutomaton::AgentLogonLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::AgentLogonLinks::Settle(int state) {
    m_automaton.m_state = m_automaton.m_nextState = state;
}

MaintenanceAgentProfile CMaintenanceAutomaton::AgentLogonLinks::Agent() { return m_automaton.CurrentAgent(); }

void CMaintenanceAutomaton::AgentLogonLinks::ServeAgentType(std::int32_t agentType) {
    m_automaton.m_agent.Serve(agentType);
}

// The password screen comes with the rights load: it sends the rights, shows the identification
// and, for a normal identification, arms the password timer. Its result is dropped.
void CMaintenanceAutomaton::AgentLogonLinks::AskPassword() {
    (void)m_automaton.LoadAgentFunctionAccessRightsToMMI(false);
}

MaintenanceStep CMaintenanceAutomaton::AgentLogonLinks::LogOn(bool degraded) {
    return m_automaton.LogOnAgent(degraded);
}

// Goes through the whole end of a failed attempt, with its state change and event, while
// EndDegradedSession below only clears the session's flag.
void CMaintenanceAutomaton::AgentLogonLinks::EndDegradedIdentification() {
    (void)m_automaton.BeginEndDegradedIdentification();
}

void CMaintenanceAutomaton::AgentLogonLinks::EndDegradedSession() {
    if (m_automaton.m_pSession != nullptr) m_automaton.m_pSession->SetDegradedIdentification(false);
}

void CMaintenanceAutomaton::AgentLogonLinks::ArmInactivity(std::uint32_t milliseconds) {
    m_automaton.ArmPassiveTimer(milliseconds);
}

void CMaintenanceAutomaton::AgentLogonLinks::DisarmInactivity() { m_automaton.DisarmPassiveTimer(); }

// Runs the continuation after the pause and delivers its step exactly one way: as the return value
// if it ran during this call, or through Follow if it runs later.
MaintenanceStep CMaintenanceAutomaton::AgentLogonLinks::AfterPause(std::chrono::milliseconds pause,
                                                                   std::function<MaintenanceStep()> then) {
    // Run at once (no pause), its step is the handler's; run later, the automaton follows it then.
    std::optional<MaintenanceStep> atOnce;
    // The continuation can outlive this call, so it holds a shared cell pointing at the local
    // atOnce instead of a reference to it. The cell is cleared before returning, which stops a
    // late run from writing to a local that no longer exists.
    auto slot = std::make_shared<std::optional<MaintenanceStep>*>(&atOnce);
    (void)m_automaton.PauseThen(pause, [this, slot, then = std::move(then)] {
        // This runs with the captured links object, which must still exist when the pause ends.
        const MaintenanceStep step = then();
        // A filled cell means AfterPause is still on the stack. For a run at once, the step is
        // stored and returned to the handler; following it here too would apply it twice.
        if (*slot != nullptr) {
            **slot = step;
            return AUTOMATON_OK;
        }
        // AfterPause has already returned Stay, so nobody else will apply this step.
        return m_automaton.Follow(step);
    });
    *slot = nullptr;
    // An empty value means the continuation has not run yet, so the automaton stays where it is
    // meanwhile.
    return atOnce.value_or(MaintenanceStep::Stay());
}
