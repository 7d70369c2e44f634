#include "rororoduz/include/RororoduzBoxAccess.h"

// No box class is built yet, so every box is null.
namespace rororoduzboxes {

bool IsExtracted(CHopperFidiciary*) { return false; }
bool IsExtracted(CBillTrashBoxFidiciary*) { return false; }
void ClearAlarm(CHopperBNA*, const std::string&) {}
std::int32_t GetNbItem(CRecyclerHopper*) { return 0; }
std::int32_t GetNbItem(CHopperFidiciary*) { return 0; }
void SetNbItem(CRecyclerHopper*, std::int32_t) {}
void SetNbItem(CHopperFidiciary*, std::int32_t) {}
void UpdateAlarms(CHopperFidiciary*) {}

}  // namespace rororoduzboxes
