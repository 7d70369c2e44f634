#include "rororoduz/include/RororoduzAutomatonTable.h"

#include "rororoduz/include/CBNAAutomaton.h"
#include "rororoduz/include/CCHSAutomaton.h"
#include "rororoduz/include/CQRCODEAutomaton.h"
#include "rororoduz/include/CRororoduzCardAutomaton.h"

namespace rororoduzautomatons {
namespace {

template <class Automaton>
void StopAndDelete(Automaton* automaton) {
    if (automaton == nullptr) return;
    automaton->StopAutomaton();
    delete automaton;
}

}  // namespace

// The device automatons answer the payment automaton, which is not built
// yet, so none of them is made.
CCHSAutomaton* MakeCHSAutomaton(CRororoduzPeriph*) { return nullptr; }
CBNAAutomaton* MakeBNAAutomaton(CRororoduzPeriph*) { return nullptr; }
CQRCODEAutomaton* MakeQRCODEAutomaton(CRororoduzPeriph*) { return nullptr; }
CRororoduzCardAutomaton* MakeCardAutomaton(CRororoduzPeriph*) { return nullptr; }
CRororoduzAutomaton* MakeRororoduzAutomaton(CRororoduzPeriph*, CCHSAutomaton*, CBNAAutomaton*, CQRCODEAutomaton*,
                                            CRororoduzCardAutomaton*) {
    return nullptr;
}

void Start(CRororoduzAutomaton*) {}
bool IsIdle(CRororoduzAutomaton*) { return true; }
bool IsRecyclerReplenishment(CCHSAutomaton*) { return false; }

void Delete(CRororoduzAutomaton*) {}
void Delete(CCHSAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CBNAAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CQRCODEAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CRororoduzCardAutomaton* automaton) { StopAndDelete(automaton); }

}  // namespace rororoduzautomatons
