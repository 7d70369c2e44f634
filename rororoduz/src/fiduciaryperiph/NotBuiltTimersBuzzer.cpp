// Timers and the buzzer: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

void CRororoduzPeriph::StartBuzzer() { NotBuilt(__func__); }

void CRororoduzPeriph::StopBuzzer() { NotBuilt(__func__); }

void CRororoduzPeriph::StartDoorTimer() { NotBuilt(__func__); }

void CRororoduzPeriph::OnDoorTimer() { NotBuilt(__func__); }
