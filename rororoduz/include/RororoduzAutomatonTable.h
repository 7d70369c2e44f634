#pragma once
// The one place that stops and deletes the cash peripheral's automatons. An
// automaton class not built yet is never made, so its pointer stays null and
// deleting it does nothing.
class CBNAAutomaton;
class CCHSAutomaton;
class CQRCODEAutomaton;
class CRororoduzAutomaton;
class CRororoduzCardAutomaton;

namespace rororoduzautomatons {

// Each stops the automaton's thread, then deletes it.
void Delete(CRororoduzAutomaton* automaton);
void Delete(CCHSAutomaton* automaton);
void Delete(CBNAAutomaton* automaton);
void Delete(CQRCODEAutomaton* automaton);
void Delete(CRororoduzCardAutomaton* automaton);

}  // namespace rororoduzautomatons
