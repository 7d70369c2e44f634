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

// The payment automaton is not built yet, so it is never made.
void Delete(CRororoduzAutomaton*) {}
void Delete(CCHSAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CBNAAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CQRCODEAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CRororoduzCardAutomaton* automaton) { StopAndDelete(automaton); }

}  // namespace rororoduzautomatons
