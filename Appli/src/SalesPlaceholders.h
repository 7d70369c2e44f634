#pragma once
// The sale and payment sub-automatons of the sales automaton, idle until
// they are built: every start answers 5.
#include "Appli/src/IdleAutomaton.h"

class CAddValueRororoduzPayment : public IdleAutomaton {};
