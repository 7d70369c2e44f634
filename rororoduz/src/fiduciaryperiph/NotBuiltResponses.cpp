// The automatons' and drivers' reports: not built yet.
// Each traces "Not built" and answers failure until its body is written.
#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/EIntaResult.h"

void CRororoduzPeriph::OnTagResponse(const STagEvent*) { NotBuilt(__func__); }

void CRororoduzPeriph::OnCHSResponse(const CHSEvent*) { NotBuilt(__func__); }

void CRororoduzPeriph::OnBnaBoxResp(std::uint32_t, std::uint32_t, const std::uint32_t*) { NotBuilt(__func__); }

void CRororoduzPeriph::OnBnaSensorResp(bool, bool) { NotBuilt(__func__); }

void CRororoduzPeriph::OnBnaDisconnectResp(bool) { NotBuilt(__func__); }

void CRororoduzPeriph::OnBnaOOSResp(bool) { NotBuilt(__func__); }
