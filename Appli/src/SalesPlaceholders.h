#pragma once
// The sale and payment sub-automatons of the sales automaton, idle until
// they are built: every start answers 5.
#include "Appli/src/IdleAutomaton.h"

class CSalesOnTokenMedia : public IdleAutomaton {};
class CPayment : public IdleAutomaton {};
class CAddValueRororoduzPayment : public IdleAutomaton {};
