/*
 * Gives the peripheral access to its box classes without exposing their definitions: the header
 * forward-declares them and the conversions and member calls are compiled here. Setters forward
 * the value unchanged, so any range check belongs to the box itself.
 */
#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "rororoduz/src/tdhopper/CTDHopperFidiciary.h"

namespace rororoduzboxes {

// The implicit derived-to-base conversion needs the complete class. It keeps null as null and
// adjusts the address when the base is not at offset zero, which a reinterpret_cast would not do.
ICmdPeripheral* Peripheral(CHopperBNA* box) { return box; }
ICmdPeripheral* Peripheral(CCoinHopper* box) { return box; }
ICmdPeripheral* Peripheral(CHopperFidiciary* box) { return box; }
ICmdPeripheral* Peripheral(CRecyclerHopper* box) { return box; }
ICmdPeripheral* Peripheral(CTDHopperFidiciary* box) { return box; }
ICmdPeripheral* Peripheral(CBillTrashBoxFidiciary* box) { return box; }

void SetMaxWeight(CCoinHopper* box, std::int32_t value) {
    if (box) box->SetMaxWeight(value);
}
void SetAlmostFullWeight(CCoinHopper* box, std::int32_t value) {
    if (box) box->SetAlmostFullWeight(value);
}
// Two box classes share this setter name; the pointer type selects the overload, so a bare nullptr
// would be ambiguous.
void SetAlmostEmptyThreshold(CHopperFidiciary* box, std::int32_t value) {
    if (box) box->SetAlmostEmptyThreshold(value);
}
void SetAlmostEmptyThreshold(CRecyclerHopper* box, std::int32_t value) {
    if (box) box->SetAlmostEmptyThreshold(value);
}
void SetContentValue(CHopperFidiciary* box, std::int32_t value) {
    if (box) box->SetContentValue(value);
}

}  // namespace rororoduzboxes
