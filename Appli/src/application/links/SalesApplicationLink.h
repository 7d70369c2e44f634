#pragma once
// The sales automaton of the application component: its links to the
// application and to the components the program runs.
#include <memory>

class CApplication;
class IModeServitude;
class ISalesServitude;
class ISubAutomaton;

std::unique_ptr<ISubAutomaton> MakeSalesAutomaton(CApplication& application);
// The servitude's signal as the sales and the add-value payment use it.
std::unique_ptr<ISalesServitude> MakeSalesServitude(IModeServitude& servitude);
