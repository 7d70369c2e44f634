#pragma once
// Where the served agent's profile comes from when none was set: the
// application's profile of the agent it identified.
#include "Appli/src/application/AgentProfile.h"

class IAgentProfileSource {
public:
    virtual ~IAgentProfileSource() = default;
    virtual const AgentProfile& GetAgentProfile() const = 0;
};
