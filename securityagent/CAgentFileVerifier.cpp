/*
 * Forwards a file check unchanged to the security agent; true means the check was queued, not that
 * it passed.
 */
#include "securityagent/CAgentFileVerifier.h"

#include "securityagent/CSecurityAgentKIV.h"

bool CAgentFileVerifier::VerifyFileCertificateAndSignature(const std::string& fileName, const std::uint8_t* certificate,
                                                           std::uint32_t certificateLength) {
    return m_agent.VerifyFileCertificateAndSignature(fileName, certificate, certificateLength);
}
