// What the boxes report to the peripheral: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

void CRororoduzPeriph::TreatExtraction(std::int32_t, CHopperBase*) { NotBuilt(__func__); }

void CRororoduzPeriph::TreatInsertion(CHopperBase*, std::int32_t) { NotBuilt(__func__); }

void CRororoduzPeriph::TreatAgentAddition(CHopperBase*, std::int32_t) { NotBuilt(__func__); }

void CRororoduzPeriph::TreatBoxReserved1(CHopperBase*) { NotBuilt(__func__); }

void CRororoduzPeriph::TreatBoxReserved2(CHopperBase*) { NotBuilt(__func__); }

void CRororoduzPeriph::TreatBoxFull(CHopperBase*) { NotBuilt(__func__); }
