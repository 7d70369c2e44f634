// Device error reports: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

void CRororoduzPeriph::RaiseCHSErrorCode(CHSEvent) { NotBuilt(__func__); }

void CRororoduzPeriph::ClearCHSErrorCode() { NotBuilt(__func__); }
