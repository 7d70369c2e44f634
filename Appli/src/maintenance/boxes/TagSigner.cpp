/*
 * Hands tag signing and checking to a security agent with the tag's fixed length, so callers must
 * pass a full 16-byte buffer.
 */
#include "Appli/src/maintenance/boxes/TagSigner.h"

#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "securityagent/CSecurityAgentKIV.h"

CSecurityAgentKIV& CSecurityAgentTagSigner::Agent() {
    return m_agent != nullptr ? *m_agent : CSecurityAgentKIV::GetInstance();
}

bool CSecurityAgentTagSigner::SignTag(std::uint8_t* tag) { return Agent().SignTag(tag, ContainerTag::kSize); }

bool CSecurityAgentTagSigner::CheckTag(const std::uint8_t* tag) { return Agent().CheckTag(tag, ContainerTag::kSize); }
