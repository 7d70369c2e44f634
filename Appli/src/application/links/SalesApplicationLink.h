#pragma once
// The sales automaton of the application component: its links to the
// application and to the components the program runs.
#include <memory>

class CApplication;
class IModeServitude;
class ISalesServitude;
class ISubAutomaton;
struct SalesPeers;

// `peers` (found at the application's activation) outlives the automaton.
std::unique_ptr<ISubAutomaton> MakeSalesAutomaton(CApplication& application, const SalesPeers& peers);
// The servitude's signal as the sales and the add-value payment use it.
std::unique_ptr<ISalesServitude> MakeSalesServitude(IModeServitude& servitude);
