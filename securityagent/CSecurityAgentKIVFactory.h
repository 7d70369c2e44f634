#pragma once
// Factory of the "CSecurityFactory" key: the security agent for SECURITY_COMP, nothing else.
#include "KivBase/IComponentFactory.h"

class CSecurityAgentKIVFactory : public IComponentFactory {
public:
    IComponent* Create(std::int32_t componentId) override;
};
