/*
 * Hides the five automaton classes behind free functions, so users of the header need only forward
 * declarations. The four device automatons are made first, because the payment automaton is
 * constructed over raw pointers to them. Owned pointers come back through Deleter to the Delete
 * overloads here, where the full class definitions are known. Shutdown runs the other way round:
 * the payment automaton goes first, while the four it stops still exist.
 */
#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"

#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/cardautomaton/CRororoduzCardAutomaton.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"

namespace rororoduzautomatons {
namespace {

// Leaves the object alive, so pointers lent to the payment automaton remain valid after the stop.
template <class Automaton>
void StopOnly(Automaton* automaton) {
    if (automaton) automaton->StopAutomaton();
}

template <class Automaton>
void StopAndDelete(Automaton* automaton) {
    // A unique_ptr skips its deleter when empty, so this test serves direct calls to Delete.
    if (automaton == nullptr) return;
    // The thread must end before the object is freed, or it would go on using released memory.
    automaton->StopAutomaton();
    delete automaton;
}

}  // namespace

// The peripheral answers every automaton and lends them its waits.
Owned<CCHSAutomaton> MakeCHSAutomaton(CRororoduzPeriph* peripheral) {
    // The peripheral fills two constructor parameters and also supplies the timings. It is
    // dereferenced for Timings(), so it must not be null, and it has to outlive the automaton that
    // keeps calling it.
    return Owned<CCHSAutomaton>(new CCHSAutomaton(peripheral, peripheral, peripheral->Timings()));
}
Owned<CBNAAutomaton> MakeBNAAutomaton(CRororoduzPeriph* peripheral) {
    return Owned<CBNAAutomaton>(new CBNAAutomaton(peripheral, peripheral, peripheral->Timings()));
}
Owned<CQRCODEAutomaton> MakeQRCODEAutomaton(CRororoduzPeriph* peripheral) {
    return Owned<CQRCODEAutomaton>(new CQRCODEAutomaton(peripheral, peripheral, peripheral->Timings()));
}
Owned<CRororoduzCardAutomaton> MakeCardAutomaton(CRororoduzPeriph* peripheral) {
    return Owned<CRororoduzCardAutomaton>(new CRororoduzCardAutomaton(peripheral, peripheral, peripheral->Timings()));
}
// Ownership of the four automatons stays with the caller; only their raw pointers are passed in.
// They must therefore outlive the payment automaton made here.
Owned<CRororoduzAutomaton> MakeRororoduzAutomaton(CRororoduzPeriph* peripheral, CCHSAutomaton* coins,
                                                  CBNAAutomaton* notes, CQRCODEAutomaton* qrCodes,
                                                  CRororoduzCardAutomaton* cards) {
    return Owned<CRororoduzAutomaton>(
        new CRororoduzAutomaton(peripheral, coins, notes, qrCodes, cards, peripheral->Timings()));
}

void Start(CRororoduzAutomaton* automaton) {
    if (automaton) automaton->StartAutomaton();
}
// Null answers true here but false in IsRecyclerReplenishment: a missing automaton has no work in
// progress, so neither question reports any.
bool IsIdle(CRororoduzAutomaton* automaton) { return automaton == nullptr || automaton->IsIdle(); }
bool IsRecyclerReplenishment(CCHSAutomaton* automaton) {
    return automaton != nullptr && automaton->IsRecyclerReplenishment();
}

// One overload per class lets Deleter and other callers pick the function by pointer type, while
// the templates stay private to this file.
void Stop(CRororoduzAutomaton* automaton) { StopOnly(automaton); }
void Stop(CCHSAutomaton* automaton) { StopOnly(automaton); }
void Stop(CBNAAutomaton* automaton) { StopOnly(automaton); }
void Stop(CQRCODEAutomaton* automaton) { StopOnly(automaton); }
void Stop(CRororoduzCardAutomaton* automaton) { StopOnly(automaton); }

// The payment automaton's stop also stops the other four, before any is deleted.
void Delete(CRororoduzAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CCHSAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CBNAAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CQRCODEAutomaton* automaton) { StopAndDelete(automaton); }
void Delete(CRororoduzCardAutomaton* automaton) { StopAndDelete(automaton); }

}  // namespace rororoduzautomatons
