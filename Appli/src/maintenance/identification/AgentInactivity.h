#pragma once
// The agent's inactivity timer: armed for the function the agent is in (its
// power-cut time after a power cut), for the degraded identification's
// time-out while it runs, or again for the last function.
#include <cstdint>
#include <string>

class AgentRights;
class IAgentLogonValues;
class IAutomatonTrace;

class IAgentInactivityTimer {
public:
    virtual ~IAgentInactivityTimer() = default;
    virtual void Disarm() = 0;
    // False when the timer refused the duration.
    [[nodiscard]] virtual bool Arm(std::uint32_t milliseconds) = 0;
};

struct AgentInactivityPorts {
    // Null without the application: nothing is armed.
    IAgentInactivityTimer* timer = nullptr;
    const AgentRights* rights = nullptr;
    const IAgentLogonValues* values = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class AgentInactivity {
public:
    static constexpr int kLastFunction = -1;

    explicit AgentInactivity(const AgentInactivityPorts& ports) : m_ports(ports) {}

    // Arms the timer again for `function`, or with kLastFunction for the degraded time-out in a
    // degraded state and else for the last function armed.
    void Relaunch(int function, int agentType, bool powerCut, bool degradedState);
    int CurrentFunction() const { return m_function; }

private:
    int Timeout(int agentType, int function, bool powerCut) const;
    void Trace(int level, const std::string& text) const;

    const AgentInactivityPorts m_ports;
    int m_function = 0;
};
