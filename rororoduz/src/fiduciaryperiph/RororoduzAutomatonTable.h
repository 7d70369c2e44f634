#pragma once
// The one place that makes, starts, asks, stops and deletes the cash
// peripheral's automatons. Every call on a null automaton does nothing (a
// missing payment automaton counts as idle).
#include <memory>

class CBNAAutomaton;
class CCHSAutomaton;
class CQRCODEAutomaton;
class CRororoduzAutomaton;
class CRororoduzCardAutomaton;
class CRororoduzPeriph;

namespace rororoduzautomatons {

// Each stops the automaton's thread, then deletes it.
void Delete(CRororoduzAutomaton* automaton);
void Delete(CCHSAutomaton* automaton);
void Delete(CBNAAutomaton* automaton);
void Delete(CQRCODEAutomaton* automaton);
void Delete(CRororoduzCardAutomaton* automaton);

// The owner of one automaton: stopped, then deleted.
struct Deleter {
    template <class Automaton>
    void operator()(Automaton* automaton) const {
        Delete(automaton);
    }
};
template <class Automaton>
using Owned = std::unique_ptr<Automaton, Deleter>;

Owned<CCHSAutomaton> MakeCHSAutomaton(CRororoduzPeriph* peripheral);
Owned<CBNAAutomaton> MakeBNAAutomaton(CRororoduzPeriph* peripheral);
Owned<CQRCODEAutomaton> MakeQRCODEAutomaton(CRororoduzPeriph* peripheral);
Owned<CRororoduzCardAutomaton> MakeCardAutomaton(CRororoduzPeriph* peripheral);
// The payment automaton, over the other four.
Owned<CRororoduzAutomaton> MakeRororoduzAutomaton(CRororoduzPeriph* peripheral, CCHSAutomaton* coins,
                                                  CBNAAutomaton* notes, CQRCODEAutomaton* qrCodes,
                                                  CRororoduzCardAutomaton* cards);

// Starts the payment automaton, which starts the other four.
void Start(CRororoduzAutomaton* automaton);
bool IsIdle(CRororoduzAutomaton* automaton);
bool IsRecyclerReplenishment(CCHSAutomaton* automaton);

// Each stops the automaton's thread; the automaton stays.
void Stop(CRororoduzAutomaton* automaton);
void Stop(CCHSAutomaton* automaton);
void Stop(CBNAAutomaton* automaton);
void Stop(CQRCODEAutomaton* automaton);
void Stop(CRororoduzCardAutomaton* automaton);

}  // namespace rororoduzautomatons
