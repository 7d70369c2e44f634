#pragma once
// The placeholder of an automaton not built yet: it activates, refuses every
// start (5), has no transaction and takes every event without acting.
#include "Appli/src/automaton/ISubAutomaton.h"

class IdleAutomaton : public ISubAutomaton {
public:
    int Activate() override { return AUTOMATON_OK; }
    int ForwardEvent(const CKIVEvent&) override { return AUTOMATON_OK; }
    bool IsActiveTransaction() override { return false; }
    int SetNewMode(EMode) override { return AUTOMATON_OK; }
};
