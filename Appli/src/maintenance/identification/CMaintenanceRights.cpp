// The agent's rights on the containers and on the maintenance functions.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"

// Without a session both flags are false, so the rights see neither an open nor a resumed session.
// The type is that of the agent served at the time of the event.
bool CMaintenanceAutomaton::IsOperationAuthorized(const CKIVEvent& event) {
    const bool agentLogin = m_pSession != nullptr && m_pSession->IsAgentSessionOpen();
    const bool resuming = m_pSession != nullptr && m_pSession->IsResumingAgentSession();
    return m_rights.AuthorisesContainer(event, m_agent.Type(), agentLogin, resuming);
}
