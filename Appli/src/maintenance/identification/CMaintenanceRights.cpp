// The agent's rights on the containers and on the maintenance functions.
#include <cstring>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"

bool CMaintenanceAutomaton::IsOperationAuthorized(const CKIVEvent& event) {
    const bool agentLogin = m_pSession != nullptr && m_pSession->IsAgentSessionOpen();
    const bool resuming = m_pSession != nullptr && m_pSession->IsResumingAgentSession();
    return m_rights.AuthorisesContainer(event, m_agent.Type(), agentLogin, resuming);
}

namespace {
constexpr std::int32_t kRightsMessage = 100;
constexpr std::int32_t kRightsSubCode = 205;
constexpr std::int32_t kDegradedTimeoutsMs[3] = {4500, 9000, 1000};
constexpr int kOutOfServiceReason = 47;
constexpr int kPasswordMode = 1;
constexpr std::uint16_t kPasswordTimer = 23;
}  // namespace

int CMaintenanceAutomaton::LoadAgentFunctionAccessRightsToMMI(bool) {
    const bool degraded = m_pSession != nullptr && m_pSession->IsDegradedIdentification();
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = kRightsMessage;
    maintmsg::PutInt(*message, maintmsg::kSubCode, kRightsSubCode);
    maintmsg::PutInt(*message, maintmsg::kThirdField, 0);
    if (degraded)
        for (std::size_t i = 0; i < 3; ++i)
            maintmsg::PutInt(*message, maintmsg::kTimeouts + 4 * i, kDegradedTimeoutsMs[i]);
    int result = AUTOMATON_OK;
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "In LoadAgentFunctionAccessRightsToMMI() - error computing temporary path : ");
        result = AUTOMATON_FAILED;
    } else if (m_n.mmi != nullptr) {
        (void)m_n.mmi->SendMaintMsg(message.get());
        const int equipment = m_pApplication != nullptr ? m_pApplication->GetDeviceId() : 0;
        (void)m_n.mmi->DisplayOutOfService(kOutOfServiceReason, equipment);
        const std::string agent = degraded ? std::to_string(m_pSession->GetDegradedAgentId()) : std::string();
        (void)m_n.mmi->DisplayIdentification(kPasswordMode, degraded ? agent.c_str() : nullptr);
    }
    if (!degraded && m_pApplication != nullptr)
        (void)m_pApplication->AutomatonTimers()
            .Get(TIMER_OWNER_MAINTENANCE, kPasswordTimer)
            .Arm(static_cast<std::uint32_t>(m_pApplication->GetPinEntryTimeout()));
    return result;
}
