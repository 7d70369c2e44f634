/*
 * Keeps the type, logon value and profile of the agent being served, answering from a set profile
 * for good once there is one, and from the application's until then.
 */
#include "Appli/src/maintenance/identification/ServedAgent.h"

#include "Appli/src/maintenance/identification/IAgentProfileSource.h"

void ServedAgent::SetType(int agentType, int logonValue) {
    m_type = agentType;
    m_logonValue = logonValue;
    // Current returns m_profile once a profile is set, so a later change of type must reach it
    // too.
    m_profile.agentType = agentType;
    m_profile.logonValue = logonValue;
}

void ServedAgent::SetProfile(const MaintenanceAgentProfile& profile) {
    m_profile = profile;
    m_profileSet = true;
    SetType(profile.agentType, profile.logonValue);
}

MaintenanceAgentProfile ServedAgent::Current() const {
    if (m_profileSet || m_application == nullptr) return m_profile;
    const AgentProfile& profile = m_application->GetAgentProfile();
    MaintenanceAgentProfile agent;
    agent.agentId = profile.agentId;
    agent.agentType = profile.profileKey;
    agent.passwordCheck = static_cast<std::uint32_t>(profile.passwordCheckValue);
    agent.logonValue = profile.logonValue;
    agent.sessionValue = profile.sessionValue;
    agent.textHeader = profile.textHeader;
    return agent;
}

void ServedAgent::TakeApplicationProfile() {
    // A set profile wins, since SetProfile has already copied its type and logon value.
    if (m_profileSet || m_application == nullptr) return;
    const MaintenanceAgentProfile agent = Current();
    m_type = agent.agentType;
    m_logonValue = agent.logonValue;
}
