// The input/output board library: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

bool CRororoduzPeriph::LoadDioLibrary() {
    NotBuilt(__func__);
    return false;
}
