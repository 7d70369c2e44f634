#pragma once
// What start, stop and the main thread's poll ask of the boxes, beside the
// box table. Nothing happens on a null box; a null box is not extracted.
#include <cstdint>
#include <string>

class CHopperBNA;
class CHopperFidiciary;
class CRecyclerHopper;
class CBillTrashBoxFidiciary;

namespace rororoduzboxes {

bool IsExtracted(CHopperFidiciary* box);
bool IsExtracted(CBillTrashBoxFidiciary* box);
// One of the banknote box's own alarms, by its short name.
void ClearAlarm(CHopperBNA* box, const std::string& shortName);
std::int32_t GetNbItem(CRecyclerHopper* box);
std::int32_t GetNbItem(CHopperFidiciary* box);
// The count itself, not a change of it.
void SetNbItem(CRecyclerHopper* box, std::int32_t count);
void SetNbItem(CHopperFidiciary* box, std::int32_t count);
void UpdateAlarms(CHopperFidiciary* box);

}  // namespace rororoduzboxes
