#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"

#include <memory>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "rororoduz/src/tdhopper/CTDHopperFidiciary.h"

namespace rororoduzboxes {

namespace {

template <class Box>
Box* Make(const RororoduzBoxArgs& args) {
    return std::make_unique<Box>(args.componentName, args.peripheralName, args.dataManager, args.index,
                                 args.treatHopper, args.peripheral)
        .release();
}

}  // namespace

CHopperBNA* MakeHopperBNA(const RororoduzBoxArgs& args) { return Make<CHopperBNA>(args); }
CCoinHopper* MakeCoinHopper(const RororoduzBoxArgs& args) { return Make<CCoinHopper>(args); }
CHopperFidiciary* MakeHopperFidiciary(const RororoduzBoxArgs& args) { return Make<CHopperFidiciary>(args); }
CRecyclerHopper* MakeRecyclerHopper(const RororoduzBoxArgs& args) { return Make<CRecyclerHopper>(args); }
CTDHopperFidiciary* MakeTDHopperFidiciary(const RororoduzBoxArgs& args) { return Make<CTDHopperFidiciary>(args); }
CBillTrashBoxFidiciary* MakeBillTrashBox(const RororoduzBoxArgs& args) { return Make<CBillTrashBoxFidiciary>(args); }

void Delete(CHopperBNA* box) { std::unique_ptr<CHopperBNA>{box}; }
void Delete(CCoinHopper* box) { std::unique_ptr<CCoinHopper>{box}; }
void Delete(CHopperFidiciary* box) { std::unique_ptr<CHopperFidiciary>{box}; }
void Delete(CRecyclerHopper* box) { std::unique_ptr<CRecyclerHopper>{box}; }
void Delete(CTDHopperFidiciary* box) { std::unique_ptr<CTDHopperFidiciary>{box}; }
void Delete(CBillTrashBoxFidiciary* box) { std::unique_ptr<CBillTrashBoxFidiciary>{box}; }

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
