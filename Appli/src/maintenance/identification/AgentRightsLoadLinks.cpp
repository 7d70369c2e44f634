/*
 * Builds the rights load and gives it its session, screens and timer, all three served by one
 * links object that reads the automaton's current members at each call. The automaton enters
 * through LoadAgentFunctionAccessRightsToMMI, and the load then calls back into the links.
 * SendRights tests for the user interface on behalf of the two screen methods that follow it.
 */
#include "Appli/src/maintenance/identification/AgentRightsLoadLinks.h"

#include <memory>

#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "mmi/IApplicationMmi.h"

namespace {
constexpr std::int32_t kRightsMessage = 100;
constexpr std::int32_t kRightsSubCode = 205;
constexpr int kOutOfServiceReason = 47;
constexpr int kPasswordMode = 1;
// The same owner and number as the timer in AgentTimerLinks, so the password wait and the
// inactivity wait share one timer: arming or disarming through either acts on both.
constexpr std::uint16_t kPasswordTimer = 23;
}  // namespace

// The load keeps plain pointers to the links object, so that object must live as long as the load
// does.
void CMaintenanceAutomaton::MakeAgentRightsLoad() {
    m_agentRightsLoadLinks = std::make_unique<AgentRightsLoadLinks>(*this);
    AgentRightsLoadPorts ports;
    ports.session = m_agentRightsLoadLinks.get();
    ports.screens = m_agentRightsLoadLinks.get();
    ports.timer = m_agentRightsLoadLinks.get();
    ports.trace = m_pTrace;
    m_agentRightsLoad = std::make_unique<AgentRightsLoad>(ports);
}

// The argument is ignored. Only a name that does not fit gives AUTOMATON_FAILED.
int CMaintenanceAutomaton::LoadAgentFunctionAccessRightsToMMI(bool) {
    return m_agentRightsLoad->Load() == AgentRightsLoad::Result::kLoaded ? AUTOMATON_OK : AUTOMATON_FAILED;
}

bool CMaintenanceAutomaton::AgentRightsLoadLinks::IsDegradedIdentification() {
    return m_automaton.m_pSession != nullptr && m_automaton.m_pSession->IsDegradedIdentification();
}

std::int32_t CMaintenanceAutomaton::AgentRightsLoadLinks::DegradedAgentId() {
    return m_automaton.m_pSession != nullptr ? m_automaton.m_pSession->GetDegradedAgentId() : 0;
}

std::string CMaintenanceAutomaton::AgentRightsLoadLinks::TemporaryName() { return MaintenanceTemporaryName("TO_MMI_"); }

// Tries the name on a scratch message that is then dropped, so the answer comes from the same
// PutText that SendRights uses on the real one.
bool CMaintenanceAutomaton::AgentRightsLoadLinks::NameFits(const std::string& file) {
    auto message = std::make_unique<MMIMaintMsg>();
    return maintmsg::PutText(*message, file);
}

bool CMaintenanceAutomaton::AgentRightsLoadLinks::SendRights(const std::string& file,
                                                             std::span<const std::int32_t> timeouts) {
    // This false keeps AgentRightsLoad::Load from calling ShowOutOfService and ShowIdentification,
    // which use mmi without testing it.
    if (m_automaton.m_n.mmi == nullptr) return false;
    auto message = std::make_unique<MMIMaintMsg>();
    m_automaton.InitMMIMaintMsg(*message);
    message->command = kRightsMessage;
    maintmsg::PutInt(*message, maintmsg::kSubCode, kRightsSubCode);
    maintmsg::PutInt(*message, maintmsg::kThirdField, 0);
    // Each time-out takes four bytes: the three degraded ones go to kTimeouts, kTimeouts + 4 and
    // kTimeouts + 8. An empty span leaves these fields as InitMMIMaintMsg set them.
    for (std::size_t i = 0; i < timeouts.size(); ++i)
        maintmsg::PutInt(*message, maintmsg::kTimeouts + 4 * i, timeouts[i]);
    if (!maintmsg::PutText(*message, file)) return false;
    (void)m_automaton.m_n.mmi->SendMaintMsg(message.get());
    // True means the message was handed over; what SendMaintMsg returned is not looked at.
    return true;
}

void CMaintenanceAutomaton::AgentRightsLoadLinks::ShowOutOfService() {
    IMaintenanceApplication* const application = m_automaton.m_pApplication;
    (void)m_automaton.m_n.mmi->DisplayOutOfService(kOutOfServiceReason,
                                                   application != nullptr ? application->GetDeviceId() : 0);
}

void CMaintenanceAutomaton::AgentRightsLoadLinks::ShowIdentification(const char* identifier) {
    (void)m_automaton.m_n.mmi->DisplayIdentification(kPasswordMode, identifier);
}

void CMaintenanceAutomaton::AgentRightsLoadLinks::ArmPasswordTimer() {
    IMaintenanceApplication* const application = m_automaton.m_pApplication;
    // The pin entry time-out and the timer both come from the application, so without it nothing
    // is armed.
    if (application == nullptr) return;
    (void)application->AutomatonTimers()
        .Get(TIMER_OWNER_MAINTENANCE, kPasswordTimer)
        .Arm(static_cast<std::uint32_t>(application->GetPinEntryTimeout()));
}
