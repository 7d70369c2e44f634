#pragma once
// The sales automaton of the application component: its links to the
// application and to the components the program runs.
#include <memory>

class CApplication;
class ISubAutomaton;

std::unique_ptr<ISubAutomaton> MakeSalesAutomaton(CApplication& application);
