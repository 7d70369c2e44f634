#pragma once
// Factory of the "CSecurityFactory" key: the security agent for SECURITY_COMP, nothing
// else; shared (never destroyed by the mode manager).
#include "KivBase/IComponentFactory.h"

class CSecurityAgentKIVFactory : public IComponentFactory {
public:
    ComponentPtr Create(std::int32_t componentId) override;
};
