#pragma once
// The agent rights' view of the devices the maintenance automaton resolved at
// activation (read through its neighbours, never looked up).
#include "Appli/src/maintenance/identification/AgentRights.h"

struct ApplicationNeighbours;

class AgentDeviceLinks final : public IAgentDevices {
public:
    explicit AgentDeviceLinks(const ApplicationNeighbours& neighbours) : m_n(neighbours) {}

    bool Present(AgentDevice device) const override;

private:
    const ApplicationNeighbours& m_n;
};
