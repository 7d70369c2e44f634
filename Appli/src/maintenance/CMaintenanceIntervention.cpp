// Opening and closing an agent intervention: the session events, the LED
// message, the door, the devices the agent's rights unlock and lock again,
// the cash service's maintenance mode and the lights of the mode. Every box
// or container the intervention unlocked is locked again when it closes,
// whatever the rights say then.
#include <cstring>
#include <memory>

#include "Appli/ModeEventTypes.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/identification/InterventionLocks.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"

namespace {

constexpr std::int32_t kLedInMaintenance = 7;  // E_LED_IN_MAINTANENCE
constexpr std::int32_t kLedColour = 255;
constexpr std::uint32_t kAgentDoor = 0;
constexpr std::int16_t kInterventionAlarm = 2;
// Size of the buffer handed to GetDoorsState; the code afterwards reads its first byte alone.
constexpr std::size_t kDoorStateBytes = 12;
constexpr int kEndOfInterventionFunction = 6;

}  // namespace

// Does nothing without a session. Otherwise it builds an automaton event stamped with this
// automaton's owner id, status 0 and the current agent's session value at index 0, then hands it
// to the dispatcher. The begin and end of an intervention both go through here, so the two events
// carry the same layout.
void CMaintenanceAutomaton::SendSessionEvent(std::int16_t userType) {
    if (m_pSession == nullptr) return;
    CKIVEvent event(static_cast<std::uint16_t>(m_ownerId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(0);
    event.AddLong(0, CurrentAgent().sessionValue);
    m_pSession->SendToDispatcher(event);
}

void CMaintenanceAutomaton::AcceptBoxExtraction(int box) {
    if (m_interventionLocks != nullptr) m_interventionLocks->AcceptBoxExtraction(box);
}

// Returns a reference, so the case without a locks object needs a set that outlives the call; the
// static empty one serves for that.
const std::set<int>& CMaintenanceAutomaton::UnlockedBoxes() const {
    static const std::set<int> kNone;
    return m_interventionLocks != nullptr ? m_interventionLocks->UnlockedBoxes() : kNone;
}

// Announces the session first, then shows the LED message, then lets the locks object open what
// the rights allow. A failed LED command is traced and does not stop the unlocking, and the result
// is AUTOMATON_OK in each case.
int CMaintenanceAutomaton::InitializeAgentTransaction(bool secondRight) {
    SendSessionEvent(modeevent::kSessionBegin);
    if (m_n.ledBoard != nullptr)
        Line(CTrace::kDebug, m_n.ledBoard->DisplayLedMessageList({kLedInMaintenance}, kLedColour) == 0
                                 ? "Display LED IN_MAINTANENCE Success - END"
                                 : "Display LED IN_MAINTANENCE failed - END");
    if (m_interventionLocks != nullptr) m_interventionLocks->Open(secondRight);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TerminateAgentTransaction() {
    IModeAccess* const mode = GetModeAccess();
    // Read once at the start, so the bridge logout, the locking and the lights all follow the same
    // answer even if the mode changes on the way.
    const bool testMode = IsTestModeOn();
    if (m_agentPowerCut != 0) SendPowerOffMessage();
    // In test mode the bridge gets no logout and no logon report is sent.
    if (m_pMaintenanceBridge && !testMode) {
        (void)m_pMaintenanceBridge->TreatLogout();
        SendLogonReport(0);
    }
    // Both fields go to idle together, so no earlier next state is left pending once the
    // intervention ends.
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    if (m_interventionLocks != nullptr) m_interventionLocks->Close(testMode);
    // A container event left waiting belongs to this intervention only.
    m_tokenContainers->ForgetDeferred();
    // Test mode leaves the lights as they are; otherwise they are set again from the current mode,
    // and a failure there is just traced.
    if (testMode) {
        Line(CTrace::kInfo, "In TerminateAgentTransaction() - we are switching to mode test no change on lights");
    } else if (m_n.servitude != nullptr && mode != nullptr &&
               m_n.servitude->IndicUseMode(mode->GetCurrentMode()) != 0) {
        Line(CTrace::kWarning, "In TerminateAgentTransaction() - Error on CServitude::IndicUSeMode command");
    }
    if (m_n.alarmManager != nullptr)
        (void)m_n.alarmManager->SignalAlarm(static_cast<std::int16_t>(m_ownerId), kInterventionAlarm, 0);
    // A power cut replaces the end-of-intervention event with a power-off request. The session end
    // event below is sent either way.
    if (m_agentPowerCut != 0) {
        if (m_pSession != nullptr) m_pSession->RequestPowerOff();
    } else if (m_pSession != nullptr) {
        CKIVEvent ended(static_cast<std::uint16_t>(m_ownerId), AUTO_EVENT);
        ended.SetUserType(AUTOMATON_EVT_USERTYPE_END_OF_INTERVENTION);
        ended.SetStatus(0);
        m_pSession->QueueToApplication(ended);
    }
    SendSessionEvent(modeevent::kSessionEnd);
    return AUTOMATON_OK;
}

// Ends the intervention according to the door. The agent is logged off and the boxes are locked
// again in both cases; the alarm, the lights and the session end are dealt with here when the door
// is closed.
int CMaintenanceAutomaton::BeginEndOfInterventionFailure() {
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->ForgetEjectedToken();
    m_agent.SetLoggedOn(false);
    m_state = STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE;
    std::uint8_t doors[kDoorStateBytes] = {};
    // A failed read is turned into an open door: a non-zero return sets the first byte to 1, so
    // closed becomes false. Without a cash service the buffer stays zero and the door counts as
    // closed.
    if (m_n.cash != nullptr && m_n.cash->GetDoorsState(doors, kDoorStateBytes) != 0) doors[0] = 1;
    RelaunchTimer(kEndOfInterventionFunction);
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    if (m_interventionLocks != nullptr) m_interventionLocks->LockUnlocked();
    const bool closed = doors[0] == 0;
    if (closed) {
        Line(CTrace::kInfo,
             "CMaintenanceAutomaton::BeginEndOfIntervention: BoxSecuGetDoorsState indicate the door is completely "
             "closed, we must leave the agent transaction (we call TerminateAgentTransaction)");
        // Opening is denied once the door is known to be closed; with an open door this call is
        // skipped and the agent is asked to close it.
        if (m_n.cash != nullptr) (void)m_n.cash->BoxSecuDenyOpening(kAgentDoor);
        IModeAccess* const mode = GetModeAccess();
        if (m_n.servitude != nullptr && mode != nullptr && m_n.servitude->IndicUseMode(mode->GetCurrentMode()) != 0)
            Line(CTrace::kWarning, "BoxSecuGetDoorsState() - Error on CServitude::IndicUSeMode command");
        if (m_n.alarmManager != nullptr)
            (void)m_n.alarmManager->SignalAlarm(static_cast<std::int16_t>(m_ownerId), kInterventionAlarm, 0);
    } else {
        Line(CTrace::kInfo,
             "BoxSecuGetDoorsState() - GetDoorState indicate the door is not completely closed or returned an error, "
             "we ask the agent to close the door and wait for SERVITUDE_EVT_DOOR_STATE_CHANGED events");
    }
    if (m_agentPowerCut != 0) {
        if (m_pSession != nullptr) m_pSession->RequestPowerOff();
    } else if (m_pSession != nullptr) {
        CKIVEvent ended(static_cast<std::uint16_t>(m_ownerId), AUTO_EVENT);
        // The user type tells the application which ending it got: a closed door gives the normal
        // end of intervention, an open or unreadable one the degraded identification failure.
        ended.SetUserType(closed ? AUTOMATON_EVT_USERTYPE_END_OF_INTERVENTION
                                 : AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED);
        ended.SetStatus(0);
        m_pSession->QueueToApplication(ended);
    }
    // With the door still open the session is not announced as ended here.
    if (closed) SendSessionEvent(modeevent::kSessionEnd);
    return AUTOMATON_OK;
}
