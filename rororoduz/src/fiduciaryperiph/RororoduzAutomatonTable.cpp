#include "rororoduz/include/RororoduzAutomatonTable.h"

// No automaton class is built yet, so none is ever made.
namespace rororoduzautomatons {

void Delete(CRororoduzAutomaton*) {}
void Delete(CCHSAutomaton*) {}
void Delete(CBNAAutomaton*) {}
void Delete(CQRCODEAutomaton*) {}
void Delete(CRororoduzCardAutomaton*) {}

}  // namespace rororoduzautomatons
