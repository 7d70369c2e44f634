#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"

#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/cardautomaton/CRororoduzCardAutomaton.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"

namespace rororoduzautomatons {
namespace {

template <class Automaton>
void StopOnly(Automaton* automaton) {
    if (automaton) automaton->StopAutomaton();
}

template <class Automaton>
void StopAndDelete(Automaton* automaton) {
    if (automaton == nullptr) return;
    automaton->StopAutomaton();
    delete automaton;
}

}  // namespace

// The peripheral answers every automaton and lends them its waits.
CCHSAutomaton* MakeCHSAutomaton(CRororoduzPeriph* peripheral) {
    return new CCHSAutomaton(peripheral, peripheral, peripheral->m_Timings);
}
CBNAAutomaton* MakeBNAAutomaton(CRororoduzPeriph* peripheral) {
    return new CBNAAutomaton(peripheral, peripheral, peripheral->m_Timings);
}
CQRCODEAutomaton* MakeQRCODEAutomaton(CRororoduzPeriph* peripheral) {
    return new CQRCODEAutomaton(peripheral, peripheral, peripheral->m_Timings);
}
CRororoduzCardAutomaton* MakeCardAutomaton(CRororoduzPeriph* peripheral) {
    return new CRororoduzCardAutomaton(peripheral, peripheral, peripheral->m_Timings);
}
CRororoduzAutomaton* MakeRororoduzAutomaton(CRororoduzPeriph* peripheral, CCHSAutomaton* coins, CBNAAutomaton* notes,
                                            CQRCODEAutomaton* qrCodes, CRororoduzCardAutomaton* cards) {
    return new CRororoduzAutomaton(peripheral, coins, notes, qrCodes, cards, peripheral->m_Timings);
}

void Start(CRororoduzAutomaton* automaton) {
    if (automaton) automaton->StartAutomaton();
}
bool IsIdle(CRororoduzAutomaton* automaton) { return automaton == nullptr || automaton->IsIdle(); }
bool IsRecyclerReplenishment(CCHSAutomaton* automaton) {
    return automaton != nullptr && automaton->IsRecyclerReplenishment();
}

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
