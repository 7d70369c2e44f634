/*
 * Takes an agent through the password check, or in degraded mode through identifier and then
 * password, and turns each outcome into a maintenance step. Keyed input is not acted on at once:
 * PostVerdict sends a verdict through the screens, and an E_PASSWORD_OK coming back counts only if
 * TakeVerdict finds its seal among m_verdictSeals. Two counts run side by side in degraded mode:
 * m_degradedRetries for the current entry and m_failures for each identifier, which outlasts the
 * session and locks the identifier for a time.
 */
#include "Appli/src/maintenance/identification/AgentLogon.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "Appli/src/application/AgentIdentification.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/identification/Crc16Xmodem.h"
#include "Appli/src/maintenance/identification/IAgentLogonValues.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Data/AgentAuthorizationData.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr int kPinRetry = 2;
constexpr int kIdentifierRetry = 4;
// Where the posted verdict carries its seal: bytes of the record no screen reads.
constexpr std::size_t kSealOffset = 456;
// At most this many accepted verdicts can be on their way at once.
constexpr std::size_t kPendingVerdicts = 8;
constexpr int kFailed = 5;

// A plain cast would turn -1 into 4294967295 and the limit would never be reached. As 0, the first
// failure is already the last.
std::uint32_t Limit(int value) { return static_cast<std::uint32_t>(value < 0 ? 0 : value); }

}  // namespace

std::span<const ScreenRoute<AgentLogon>> AgentLogon::ScreenRoutes() {
    static constexpr ScreenRoute<AgentLogon> kRoutes[] = {
        {STATE_MAINTENANCE_IDENTIFICATION, &AgentLogon::OnIdentificationScreen},
        {STATE_MAINTENANCE_IDENTIFICATION_DEGRADED, &AgentLogon::OnDegradedIdentificationScreen},
        {STATE_MAINTENANCE_PASSWORD_DEGRADED, &AgentLogon::OnDegradedPasswordScreen},
    };
    return kRoutes;
}

// Both try counts start anew, but m_failures is kept: an identifier locked earlier stays locked.
void AgentLogon::BeginIdentification() {
    m_pinRetries = 0;
    m_degradedRetries = 0;
}

void AgentLogon::BeginDegradedIdentification() {
    Trace(CTrace::kDebug, "BeginDegradedIdentification - START");
    m_ports.host->Settle(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    m_ports.host->DisarmInactivity();
    // The configured time is in seconds, so 30 arms 30000 ms.
    m_ports.host->ArmInactivity(static_cast<std::uint32_t>(DegradedTimeoutSeconds()) * 1000u);
    m_degradedRetries = 0;
    m_ports.screens->SendIdentificationCommand(false);
    m_ports.screens->ShowIdentifierEntry();
    Trace(CTrace::kDebug, "BeginDegradedIdentification - END");
}

// m_degradedRetries is deliberately not reset: a wrong password leads back to this same state, and
// a reset here would keep the limit from being reached.
void AgentLogon::BeginDegradedPassword() {
    Trace(CTrace::kDebug, "BeginDegradedPassword - START");
    m_ports.host->Settle(STATE_MAINTENANCE_PASSWORD_DEGRADED);
    m_ports.host->AskPassword();
    Trace(CTrace::kDebug, "BeginDegradedPassword - END");
}

MaintenanceStep AgentLogon::OnIdentificationScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            CheckTypedPassword(screen.typed);
            return MaintenanceStep::Stay();
        case E_PASSWORD_OK:
            // The seal is consumed before the logon; without a valid one the state and the screen
            // stay as they are.
            return TakeVerdict(screen, STATE_MAINTENANCE_IDENTIFICATION) ? m_ports.host->LogOn(false)
                                                                         : MaintenanceStep::Stay();
        case E_PASSWORD_ERROR:
            m_ports.host->DisarmInactivity();
            ++m_pinRetries;
            // The error is counted before the test: with a limit of 3, the first and second errors
            // ask again and the third ends the intervention.
            if (m_pinRetries >= Limit(PinRetries()))
                return RefusedLogonAfterPause(LogonFailedValue(), STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE, false);
            m_ports.screens->ShowOutOfService();
            // This time-out is passed on unscaled, unlike the degraded one, which is multiplied by
            // 1000. Without the application the timer stays disarmed.
            if (m_ports.application != nullptr)
                m_ports.host->ArmInactivity(static_cast<std::uint32_t>(m_ports.application->GetPinEntryTimeout()));
            m_ports.screens->ShowIdentification(kPinRetry);
            return MaintenanceStep::Stay();
        case E_PASSWORD_CANCEL:
            m_ports.host->DisarmInactivity();
            return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE);
        case E_MAINTENANCE:
            Trace(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_MAINTENANCE.");
            return MaintenanceStep::Stay();
        case E_BUTTON_SELECTED:
            Trace(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_BUTTON_SELECTED.");
            return MaintenanceStep::Stay();
        case E_EP_BLACKLIST:
            Trace(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_EP_BLACKLIST.");
            return MaintenanceStep::Stay();
        default:
            Trace(CTrace::kDebug,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_IDENTIFICATION. Unknown evtUserType (cf arg) - %d",
                                static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep AgentLogon::OnDegradedIdentificationScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            MMIAnswerRecord record;
            // The keyed number travels in the record and is checked when the verdict comes back;
            // true means here that a number was entered, not that the identifier is known.
            record.number = KeyedNumber(screen.typed);
            PostVerdict(true, record);
            return MaintenanceStep::Stay();
        }
        case E_PASSWORD_OK:
            // The result can be dropped because CheckDegradedIdentifier moves the automaton itself
            // through the host; the step returned must therefore be Stay.
            if (TakeVerdict(screen, STATE_MAINTENANCE_IDENTIFICATION_DEGRADED))
                (void)CheckDegradedIdentifier(screen.record.number);
            return MaintenanceStep::Stay();
        case E_PASSWORD_CANCEL:
            m_ports.host->DisarmInactivity();
            m_ports.host->EndDegradedSession();
            return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION);
        default:
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep AgentLogon::OnDegradedPasswordScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kInfo, "TreatAllMMIAll - STATE DEGRADED PASSWORD!");
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            CheckTypedPassword(screen.typed);
            return MaintenanceStep::Stay();
        case E_PASSWORD_OK:
            return TakeVerdict(screen, STATE_MAINTENANCE_PASSWORD_DEGRADED) ? m_ports.host->LogOn(true)
                                                                            : MaintenanceStep::Stay();
        case E_PASSWORD_ERROR: {
            // A wrong password counts twice: towards the tries of this entry and towards the lock
            // of the identifier accepted before it.
            ++m_degradedRetries;
            CountFailure(m_degradedAgentId);
            Trace(CTrace::kInfo, AutomatonText("TreatAllMMIAll - Password ERROR  - %u", m_degradedRetries));
            const std::int32_t failed = LogonFailedValue();
            // With a limit of 3, errors 1 and 2 lead back to the password after the pause; the
            // third ends the session and sounds the buzzer.
            if (m_degradedRetries < Limit(DegradedRetries())) {
                Trace(CTrace::kInfo, AutomatonText("Retry password - %u", m_degradedRetries));
                return RefusedLogonAfterPause(failed, STATE_MAINTENANCE_PASSWORD_DEGRADED, false);
            }
            Trace(CTrace::kError, AutomatonText("TreatAllMMIAll - Error : Max Try Reached  - %u", m_degradedRetries));
            m_ports.host->EndDegradedSession();
            return RefusedLogonAfterPause(failed, STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION, true);
        }
        // Leaving by cancel ends the session without counting a failure against the identifier.
        case E_PASSWORD_CANCEL:
            m_ports.host->DisarmInactivity();
            m_ports.host->EndDegradedSession();
            return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION);
        case E_MAINTENANCE:
            Trace(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_MAINTENANCE.");
            return MaintenanceStep::Stay();
        default:
            Trace(
                CTrace::kWarning,
                AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_PASSWORD_DEGRADED. Unknown evtUserType (cf arg) - %d",
                              static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep AgentLogon::RefusedLogonAfterPause(std::int32_t failed, int next, bool buzzer) {
    // The refusal is counted and reported only when the pause is over. The values are captured by
    // copy, but `this` is a pointer, so the object must outlive the pause.
    return m_ports.host->AfterPause(m_failedLogonPause, [this, failed, next, buzzer] {
        m_ports.devices->CountRefusedLogon();
        ReportLogon(failed);
        if (buzzer) SwitchBuzzer(true);
        return MaintenanceStep::To(next);
    });
}

// Returns the white list's answer, 0 meaning listed, or kFailed when the list was not asked.
int AgentLogon::CheckDegradedIdentifier(std::int32_t agentId) {
    AgentAuthorizationData agent;
    agent.SetAgentId(agentId);
    if (!m_ports.devices->HasWhiteList()) {
        Trace(CTrace::kError, "In TreatDegradedLogonId() - m_pParameters is null");
        return kFailed;
    }
    // Tested before the white list, so a locked identifier is refused even if listed. This refusal
    // uses up one of the session's tries but does not call CountFailure, so it does not lengthen
    // the lock.
    if (IsLockedOut(agentId)) {
        Trace(
            CTrace::kWarning,
            AutomatonText("In TreatDegradedLogonId() - agent %d refused: locked out after too many failures", agentId));
        RefuseIdentifier();
        return kFailed;
    }
    const int listed = m_ports.devices->CheckWhiteList(agent);
    if (listed != 0) {
        // Identifiers missing from the list are counted too, so repeating one locks it like a
        // listed one.
        CountFailure(agentId);
        RefuseIdentifier();
        agent.Reset();
        return listed;
    }
    m_ports.devices->HoldPolling();
    Trace(CTrace::kDebug, "In TreatDegradedLogonId() - This agent is whitelisted so password required");
    // The password gets its full number of tries, whatever was used up on identifiers; the count
    // in m_failures is not cleared.
    m_degradedRetries = 0;
    const int prepared = m_ports.application != nullptr
                             ? m_ports.application->PrepareAgentIdentificationDEG(
                                   agent.GetAgentId(), agent.GetAgentType(), agent.GetAccessLevel(), agent.GetPin())
                             : agentid::kRefused;
    agent.Reset();  // the PIN goes with it
    if (prepared == agentid::kAccepted) {
        // Kept for the password step, where CountFailure and DegradedLoggedOn need to know whose
        // entry to change.
        m_degradedAgentId = agentId;
        // The type is read from the host's profile because the local agent has just been reset.
        m_ports.host->ServeAgentType(m_ports.host->Agent().agentType);
        m_ports.host->Enter(STATE_MAINTENANCE_PASSWORD_DEGRADED);
        m_ports.host->AskPassword();
    } else {
        CountFailure(agentId);
        RefuseIdentifier();
    }
    return listed;
}

void AgentLogon::RefuseIdentifier() {
    ReportLogon(LogonFailedValue());
    ++m_degradedRetries;
    Trace(CTrace::kInfo, AutomatonText("In LogonIDFailure() - Error : Nbtry  - %u", m_degradedRetries));
    // With a limit of 3, the first two refusals bring the identifier entry back; the third ends
    // the session, sounds the buzzer and closes the degraded identification.
    if (m_degradedRetries < Limit(DegradedRetries())) {
        Trace(CTrace::kInfo, "In LogonIDFailure() - Retry identif.");
        m_ports.host->Enter(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
        m_ports.screens->SendIdentificationCommand(true);
        m_ports.screens->ShowOutOfService();
        m_ports.screens->ShowIdentification(kIdentifierRetry);
        return;
    }
    Trace(CTrace::kError,
          AutomatonText("In LogonIDFailure() - Error : Identification Max Try Reached  - %u", m_degradedRetries));
    m_ports.host->EndDegradedSession();
    SwitchBuzzer(true);
    m_ports.host->EndDegradedIdentification();
}

bool AgentLogon::IsLockedOut(std::int32_t agentId) {
    const auto found = m_failures.find(agentId);
    // An entry with a default time has failures but no lock. Without this test it would look like
    // an expired lock and be erased at each check, and its count could never reach the limit.
    if (found == m_failures.end() || found->second.lockedUntil == platform::TimePoint{}) return false;
    if (m_ports.now() < found->second.lockedUntil) return true;
    // An expired lock takes its entry with it, so the identifier starts again from zero failures.
    m_failures.erase(found);
    return false;
}

void AgentLogon::CountFailure(std::int32_t agentId) {
    // The first failure of an identifier creates its entry with a count of zero.
    IdentifierFailures& failures = m_failures[agentId];
    ++failures.count;
    if (failures.count < Limit(DegradedRetries())) return;
    // With a limit of 3 and a time-out of 60 s, the third failure locks the identifier for 60 s
    // and the count restarts at 0.
    failures.count = 0;
    failures.lockedUntil = m_ports.now() + std::chrono::seconds(DegradedTimeoutSeconds());
    Trace(CTrace::kWarning, AutomatonText("LogonIDFailure - agent %d refused for %d s: too many failed degraded logons",
                                          agentId, DegradedTimeoutSeconds()));
}

// A successful logon wipes the agent's earlier failures, so only failures since the last success
// add up to a lock.
void AgentLogon::DegradedLoggedOn() {
    m_failures.erase(m_degradedAgentId);
    SwitchBuzzer(false);
}

void AgentLogon::SwitchBuzzer(bool on) {
    const char* const name = on ? "LogInError_BuzzerOn" : "LogInSuccess_BuzzerOff";
    Trace(CTrace::kDebug, AutomatonText("%s - Start", name));
    const LogonBuzzer answer = m_ports.devices->SwitchBuzzer(on);
    // An absent buzzer leaves no result line, only the start and the end.
    if (answer != LogonBuzzer::kAbsent)
        Trace(CTrace::kDebug, AutomatonText("%s - %s", name, answer == LogonBuzzer::kSwitched ? "Success" : "Failed"));
    Trace(CTrace::kDebug, AutomatonText("%s - End", name));
}

void AgentLogon::ReportLogon(std::int32_t value) { m_ports.devices->ReportLogon(value); }

// The record is taken by value, so the seal is written into this copy and not into the caller's
// record. A refusal is posted without a seal.
void AgentLogon::PostVerdict(bool accepted, MMIAnswerRecord record) {
    if (!accepted) {
        m_ports.screens->PostVerdict(false, record);
        return;
    }
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // Zero is drawn again because TakeVerdict reads it as no seal.
    std::uint64_t seal = 0;
    while (seal == 0) seal = generator();
    // A ninth pending verdict pushes out the oldest, which is then refused when it comes back.
    if (m_verdictSeals.size() >= kPendingVerdicts) m_verdictSeals.pop_front();
    // Stored before posting, so the seal is already known however soon the verdict returns.
    m_verdictSeals.push_back(seal);
    // Copied as bytes, so the offset needs no alignment; the record must be at least 456 + 8 = 464
    // bytes long, and TakeVerdict must read at the same place.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + kSealOffset, &seal, sizeof seal);
    m_ports.screens->PostVerdict(true, record);
}

bool AgentLogon::TakeVerdict(const MMIScreenEvent& screen, int state) {
    std::uint64_t seal = 0;
    std::memcpy(&seal, reinterpret_cast<const std::uint8_t*>(&screen.record) + kSealOffset, sizeof seal);
    const auto found = std::find(m_verdictSeals.begin(), m_verdictSeals.end(), seal);
    if (seal != 0 && found != m_verdictSeals.end()) {
        // Each seal serves once: the same event delivered again finds nothing and is refused.
        m_verdictSeals.erase(found);
        return true;
    }
    Trace(CTrace::kWarning,
          AutomatonText("TreatAllMMIAll - E_PASSWORD_OK not posted by the maintenance automaton refused - State[%d]",
                        state));
    return false;
}

void AgentLogon::CheckTypedPassword(const std::string& typed) {
    const MaintenanceAgentProfile agent = m_ports.host->Agent();
    // An intervention opened without an identified agent (no profile) admits no password at all.
    if (agent.agentType == 0) {
        Trace(CTrace::kWarning, "TreatAllMMIAll - no agent profile: the password is refused");
        PostVerdict(false);
        return;
    }
    // The profile holds a check value instead of the password, so the typed text goes through the
    // CRC first. The outcome is posted and acted on when it returns as a screen event.
    PostVerdict(Crc16Xmodem().Compute(typed) == agent.passwordCheck);
}

int AgentLogon::PinRetries() const {
    // Without the application the limit is 0, so the first wrong password ends the identification.
    return m_ports.application != nullptr ? m_ports.application->GetPinEntryRetries() : 0;
}

int AgentLogon::DegradedRetries() const {
    return m_ports.application != nullptr ? m_ports.application->GetDegradedIdentificationRetries() : 0;
}

int AgentLogon::DegradedTimeoutSeconds() const {
    // A time-out of 0 makes a lock expire at once, as IsLockedOut needs the present time to be
    // before its end.
    return m_ports.application != nullptr ? m_ports.application->GetDegradedIdentificationTimeout() : 0;
}

std::int32_t AgentLogon::LogonFailedValue() const {
    return m_ports.application != nullptr ? m_ports.application->GetSpsLogonFailedValue() : 0;
}

void AgentLogon::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
