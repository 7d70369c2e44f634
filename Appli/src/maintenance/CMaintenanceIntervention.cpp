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
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"

namespace {

constexpr std::int32_t kLedInMaintenance = 7;  // E_LED_IN_MAINTANENCE
constexpr std::int32_t kLedColour = 255;
constexpr std::uint32_t kAgentDoor = 0;
constexpr std::int16_t kInterventionAlarm = 2;
// Functions whose first right drives a device.
constexpr int kCardDispenserFunction = 95;
constexpr int kTokenDispenserFunction = 201;
constexpr int kCoinBoxFunction = 207;
constexpr int kBankNoteBoxFunction = 208;
constexpr int kRecyclerFunction = 221;
constexpr int kHopperFunction = 206;
constexpr int kCoinBox = 1;
constexpr int kBankNoteBox = 0;
constexpr int kFirstVault = 5;
constexpr int kLastVault = 10;
constexpr int kSensorTest = 1;
constexpr std::size_t kDoorStateBytes = 12;
constexpr int kEndOfInterventionFunction = 6;
constexpr const char* kSensorNames[MaintenanceTokenSensors::kCount] = {
    "bContainerNotEmpty_1", "bContainerNotEmpty_2", "bHopperPresent_1", "bHopperPresent_2",
    "bContainerPresent_1",  "bContainerPresent_2",  "bPassage1",        "bPassage2",
    "bPassageHopper1",      "bPassageHopper2",      "bPassageOutput",   "bPassageTrash"};

}  // namespace

void CMaintenanceAutomaton::SendSessionEvent(std::int16_t userType) {
    if (m_pSession == nullptr) return;
    CKIVEvent event(static_cast<std::uint16_t>(m_ownerId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(0);
    event.AddLong(0, CurrentAgent().sessionValue);
    m_pSession->SendToDispatcher(event);
}

int CMaintenanceAutomaton::AcceptBoxExtraction(int box) {
    if (m_n.cash == nullptr) return AUTOMATON_FAILED;
    m_unlockedBoxes.insert(box);
    return m_n.cash->Hopper_AcceptExtraction(box);
}

void CMaintenanceAutomaton::DenyBoxExtraction(int box) {
    if (m_n.cash == nullptr) return;
    (void)m_n.cash->Hopper_DenyExtraction(box);
    m_unlockedBoxes.erase(box);
}

void CMaintenanceAutomaton::LockUnlockedBoxes() {
    // Whatever the rights say now, nothing the intervention unlocked stays open.
    const std::set<int> unlocked = m_unlockedBoxes;
    for (int box : unlocked) {
        Line(CTrace::kInfo, AutomatonText("LockUnlockedBoxes - box %d unlocked by the intervention locked again", box));
        DenyBoxExtraction(box);
    }
    m_unlockedBoxes.clear();
    if (m_bTokenExtractionAccepted && m_n.cstDispenser != nullptr) {
        Line(CTrace::kInfo, "LockUnlockedBoxes - token dispenser opened by the intervention locked again");
        if (m_n.cstDispenser->DenyExtraction() != 0)
            Line(CTrace::kError, "Error in DenyExtraction for token dispensor");
    }
    m_bTokenExtractionAccepted = false;
}

void CMaintenanceAutomaton::ReadTokenSensors() {
    if (m_n.cstDispenser->TestFunction(kSensorTest, m_tokenSensors.flags, MaintenanceTokenSensors::kCount) != 0) return;
    std::string text = "Token dispensor sensor state :";
    for (int i = 0; i < MaintenanceTokenSensors::kCount; ++i)
        text += AutomatonText(" %s=%d", kSensorNames[i], static_cast<int>(m_tokenSensors.flags[i]));
    Line(CTrace::kInfo, text);
}

int CMaintenanceAutomaton::InitializeAgentTransaction(bool secondRight) {
    const auto granted = [&](int function) { return m_rights.Grants(m_agent.Type(), function, secondRight); };
    SendSessionEvent(modeevent::kSessionBegin);
    if (m_n.ledBoard != nullptr)
        Line(CTrace::kDebug, m_n.ledBoard->DisplayLedMessageList({kLedInMaintenance}, kLedColour) == 0
                                 ? "Display LED IN_MAINTANENCE Success - END"
                                 : "Display LED IN_MAINTANENCE failed - END");
    if (m_n.cash != nullptr) (void)m_n.cash->BoxSecuAcceptOpening(kAgentDoor);
    if (granted(kCardDispenserFunction) && m_n.cscDispenser != nullptr) {
        if (m_n.cscDispenser->AcceptExtraction() != 0)
            Line(CTrace::kError, "InitializeAgentTransaction - Error in AcceptExtraction for card dispensor");
        m_cardDispenserUnlocked = true;
    }
    if (granted(kTokenDispenserFunction)) {
        if (m_n.cstDispenser != nullptr) {
            if (m_n.cstDispenser->DenyExtraction() != 0)
                Line(CTrace::kError, "InitializeAgentTransaction - Error in DenyExtraction for token dispensor");
            ReadTokenSensors();
        } else {
            Line(CTrace::kWarning, "Token dispensor is not present");
        }
    }
    if (m_n.cash != nullptr) {
        if (granted(kCoinBoxFunction)) DenyBoxExtraction(kCoinBox);
        if (granted(kBankNoteBoxFunction) && m_n.cash->IsBnaAvailable()) DenyBoxExtraction(kBankNoteBox);
        if (granted(kRecyclerFunction))
            for (int box = kFirstVault; box <= kLastVault; ++box) (void)AcceptBoxExtraction(box);
        if (granted(kHopperFunction))
            for (int box : {2, 3, 4, 11, 12}) DenyBoxExtraction(box);
        (void)m_n.cash->SetMaintenanceMode(true);
        (void)m_n.cash->SuperviseHoppers(true);
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TerminateAgentTransaction() {
    IModeAccess* const mode = GetModeAccess();
    const bool testMode = IsTestModeOn();
    if (m_agentPowerCut != 0) SendPowerOffMessage();
    if (m_pMaintenanceBridge && !testMode) {
        (void)m_pMaintenanceBridge->TreatLogout();
        SendLogonReport(0);
    }
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    if (!testMode && m_n.cash != nullptr) (void)m_n.cash->BoxSecuDenyOpening(kAgentDoor);
    if ((RequireRight(kCardDispenserFunction) || m_cardDispenserUnlocked) && m_n.cscDispenser != nullptr) {
        if (m_n.cscDispenser->DenyExtraction() != 0)
            Line(CTrace::kError, "Error in DenyExtraction for token dispensor");
    }
    m_cardDispenserUnlocked = false;
    // The token dispenser's action screen opened it whatever the agent's rights.
    if (RequireRight(kTokenDispenserFunction) || m_bTokenExtractionAccepted) {
        m_bTokenExtractionAccepted = false;
        if (m_n.cstDispenser == nullptr)
            Line(CTrace::kWarning, "In TerminateAgentTransaction() - Token dispensor is not present");
        else if (m_n.cstDispenser->DenyExtraction() != 0)
            Line(CTrace::kError, "In TerminateAgentTransaction() - Error in DenyExtraction for token dispensor");
    }
    if (m_n.cash != nullptr) {
        if (RequireRight(kCoinBoxFunction)) DenyBoxExtraction(kCoinBox);
        if (RequireRight(kBankNoteBoxFunction) && m_n.cash->IsBnaAvailable()) DenyBoxExtraction(kBankNoteBox);
        if (RequireRight(kRecyclerFunction))
            for (int box = kFirstVault; box <= kLastVault; ++box) DenyBoxExtraction(box);
        if (RequireRight(kHopperFunction))
            for (int box : {2, 3, 4}) DenyBoxExtraction(box);
        LockUnlockedBoxes();
        (void)m_n.cash->SetMaintenanceMode(false);
        (void)m_n.cash->SuperviseHoppers(false);
        m_n.cash->ClearHopperMap();
    }
    m_unlockedBoxes.clear();
    // A container event left waiting belongs to this intervention only.
    m_tokenContainers->ForgetDeferred();
    if (testMode) {
        Line(CTrace::kInfo, "In TerminateAgentTransaction() - we are switching to mode test no change on lights");
    } else if (m_n.servitude != nullptr && mode != nullptr &&
               m_n.servitude->IndicUseMode(mode->GetCurrentMode()) != 0) {
        Line(CTrace::kWarning, "In TerminateAgentTransaction() - Error on CServitude::IndicUSeMode command");
    }
    if (m_n.alarmManager != nullptr)
        (void)m_n.alarmManager->SignalAlarm(static_cast<std::int16_t>(m_ownerId), kInterventionAlarm, 0);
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

int CMaintenanceAutomaton::BeginEndOfInterventionFailure() {
    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->ForgetEjectedToken();
    m_agent.SetLoggedOn(false);
    m_state = STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE;
    std::uint8_t doors[kDoorStateBytes] = {};
    if (m_n.cash != nullptr && m_n.cash->GetDoorsState(doors, kDoorStateBytes) != 0) doors[0] = 1;
    RelaunchTimer(kEndOfInterventionFunction);
    m_state = m_nextState = STATE_MAINTENANCE_IDLE;
    LockUnlockedBoxes();
    const bool closed = doors[0] == 0;
    if (closed) {
        Line(CTrace::kInfo,
             "CMaintenanceAutomaton::BeginEndOfIntervention: BoxSecuGetDoorsState indicate the door is completely "
             "closed, we must leave the agent transaction (we call TerminateAgentTransaction)");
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
        ended.SetUserType(closed ? AUTOMATON_EVT_USERTYPE_END_OF_INTERVENTION
                                 : AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED);
        ended.SetStatus(0);
        m_pSession->QueueToApplication(ended);
    }
    if (closed) SendSessionEvent(modeevent::kSessionEnd);
    return AUTOMATON_OK;
}
