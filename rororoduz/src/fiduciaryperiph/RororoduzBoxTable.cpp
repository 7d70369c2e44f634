#include "rororoduz/include/RororoduzBoxTable.h"

// No box class is built yet: nothing is made, so there is nothing to delete,
// expose or configure.
namespace rororoduzboxes {

CHopperBNA* MakeHopperBNA(const RororoduzBoxArgs&) { return nullptr; }
CCoinHopper* MakeCoinHopper(const RororoduzBoxArgs&) { return nullptr; }
CHopperFidiciary* MakeHopperFidiciary(const RororoduzBoxArgs&) { return nullptr; }
CRecyclerHopper* MakeRecyclerHopper(const RororoduzBoxArgs&) { return nullptr; }
CTDHopperFidiciary* MakeTDHopperFidiciary(const RororoduzBoxArgs&) { return nullptr; }
CBillTrashBoxFidiciary* MakeBillTrashBox(const RororoduzBoxArgs&) { return nullptr; }

void Delete(CHopperBNA*) {}
void Delete(CCoinHopper*) {}
void Delete(CHopperFidiciary*) {}
void Delete(CRecyclerHopper*) {}
void Delete(CTDHopperFidiciary*) {}
void Delete(CBillTrashBoxFidiciary*) {}

ICmdPeripheral* Peripheral(CHopperBNA*) { return nullptr; }
ICmdPeripheral* Peripheral(CCoinHopper*) { return nullptr; }
ICmdPeripheral* Peripheral(CHopperFidiciary*) { return nullptr; }
ICmdPeripheral* Peripheral(CRecyclerHopper*) { return nullptr; }
ICmdPeripheral* Peripheral(CTDHopperFidiciary*) { return nullptr; }
ICmdPeripheral* Peripheral(CBillTrashBoxFidiciary*) { return nullptr; }

void SetMaxWeight(CCoinHopper*, std::int32_t) {}
void SetAlmostFullWeight(CCoinHopper*, std::int32_t) {}
void SetAlmostEmptyThreshold(CHopperFidiciary*, std::int32_t) {}
void SetAlmostEmptyThreshold(CRecyclerHopper*, std::int32_t) {}
void SetContentValue(CHopperFidiciary*, std::int32_t) {}

}  // namespace rororoduzboxes
