#pragma once
// The cash-box screens' host: the automaton's state and the agent's timer.

class IBoxScreenHost {
public:
    virtual ~IBoxScreenHost() = default;
    // The state moves without an entry.
    virtual void Enter(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
};
