/*
 * Signs and checks container tags of ContainerTag::kSize bytes through the security agent it was
 * given, or the process-wide one when it has none.
 */
#include "Appli/src/TagSigner.h"

#include "Appli/src/ContainerTag.h"
#include "securityagent/CSecurityAgentKIV.h"

CSecurityAgentKIV& CSecurityAgentTagSigner::Agent() {
    return m_agent != nullptr ? *m_agent : CSecurityAgentKIV::GetInstance();
}

bool CSecurityAgentTagSigner::SignTag(std::uint8_t* tag) { return Agent().SignTag(tag, ContainerTag::kSize); }

bool CSecurityAgentTagSigner::CheckTag(const std::uint8_t* tag) { return Agent().CheckTag(tag, ContainerTag::kSize); }
