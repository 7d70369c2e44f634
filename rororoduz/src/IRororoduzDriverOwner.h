#pragma once
// What the drivers ask of the cash peripheral that owns them.
class IRororoduzDriverOwner {
public:
    // The bill dispenser polls only while the payment automaton is idle.
    virtual bool IsRororoduzAutomatonIdle() = 0;
    // The recycler compares the box it sees with what the peripheral believes.
    virtual bool IsBanknoteBoxIn() = 0;

protected:
    ~IRororoduzDriverOwner() = default;
};
