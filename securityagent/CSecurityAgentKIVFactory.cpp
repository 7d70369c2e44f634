/*
 * Wraps the object from CSecurityAgentKIV::GetInstance as a component, and gives nullptr for any
 * other id.
 */
#include "securityagent/CSecurityAgentKIVFactory.h"

#include "KivCore/ComponentIds.h"
#include "securityagent/CSecurityAgentKIV.h"

ComponentPtr CSecurityAgentKIVFactory::Create(std::int32_t componentId) {
    if (componentId != SECURITY_COMP) return nullptr;
    return SharedComponent(CSecurityAgentKIV::GetInstance());
}
