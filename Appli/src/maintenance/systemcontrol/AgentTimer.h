#pragma once
// The agent's inactivity timer of the maintenance automaton, as its units
// relaunch it for the function of the screen they show.
class IAgentTimer {
public:
    virtual ~IAgentTimer() = default;
    virtual void Relaunch(int function) = 0;
};
