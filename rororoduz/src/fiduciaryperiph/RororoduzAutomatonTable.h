#pragma once
// The one place that makes, starts, asks, stops and deletes the cash
// peripheral's automatons. An automaton class not built yet is never made:
// its maker returns null, and every other call on a null automaton does
// nothing (a missing payment automaton counts as idle).
class CBNAAutomaton;
class CCHSAutomaton;
class CQRCODEAutomaton;
class CRororoduzAutomaton;
class CRororoduzCardAutomaton;
class CRororoduzPeriph;

namespace rororoduzautomatons {

CCHSAutomaton* MakeCHSAutomaton(CRororoduzPeriph* peripheral);
CBNAAutomaton* MakeBNAAutomaton(CRororoduzPeriph* peripheral);
CQRCODEAutomaton* MakeQRCODEAutomaton(CRororoduzPeriph* peripheral);
CRororoduzCardAutomaton* MakeCardAutomaton(CRororoduzPeriph* peripheral);
// The payment automaton, over the other four.
CRororoduzAutomaton* MakeRororoduzAutomaton(CRororoduzPeriph* peripheral, CCHSAutomaton* coins, CBNAAutomaton* notes,
                                            CQRCODEAutomaton* qrCodes, CRororoduzCardAutomaton* cards);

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

// Each stops the automaton's thread, then deletes it.
void Delete(CRororoduzAutomaton* automaton);
void Delete(CCHSAutomaton* automaton);
void Delete(CBNAAutomaton* automaton);
void Delete(CQRCODEAutomaton* automaton);
void Delete(CRororoduzCardAutomaton* automaton);

}  // namespace rororoduzautomatons
