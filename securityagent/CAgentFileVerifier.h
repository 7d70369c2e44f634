#pragma once
// The parameters component's file verifier, served by the security agent.
#include "Data/IFileVerifier.h"

class CSecurityAgentKIV;

class CAgentFileVerifier : public IFileVerifier {
public:
    explicit CAgentFileVerifier(CSecurityAgentKIV& agent) : m_agent(agent) {}

    [[nodiscard]] bool VerifyFileCertificateAndSignature(const std::string& fileName, const std::uint8_t* certificate,
                                                         std::uint32_t certificateLength) override;

private:
    CSecurityAgentKIV& m_agent;
};
