#include "securityagent/CSecurityAgentKIVFactory.h"

#include "KivCore/ComponentIds.h"
#include "securityagent/CSecurityAgentKIV.h"

IComponent* CSecurityAgentKIVFactory::Create(std::int32_t componentId) {
    if (componentId != SECURITY_COMP) return nullptr;
    return &CSecurityAgentKIV::GetInstance();
}
