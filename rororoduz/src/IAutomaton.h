#pragma once
// What an automaton's thread calls: the automaton's start and its handler.
class CAutomatonEvent;

class IAutomaton {
public:
    virtual void StartAutomaton() = 0;
    // Runs on the automaton's own thread, one event at a time, in posting order.
    virtual void TreatEvent(CAutomatonEvent* event) = 0;

protected:
    ~IAutomaton() = default;
};
