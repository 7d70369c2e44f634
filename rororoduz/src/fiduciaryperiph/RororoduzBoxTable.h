#pragma once
// What the cash peripheral's boxes are made with, and null-safe calls on them:
// exposing or configuring a null box does nothing.
#include <cstdint>
#include <string>

class CBillTrashBoxFidiciary;
class CCoinHopper;
class CHopperBNA;
class CHopperFidiciary;
class CRecyclerHopper;
class CRororoduzPeriph;
class CTDHopperFidiciary;
class ICmdPeripheral;
class IDataManager;
class ITreatHopper;

// What every box is constructed with.
struct RororoduzBoxArgs {
    std::string componentName;
    std::string peripheralName;
    IDataManager* dataManager = nullptr;
    std::int32_t index = 0;
    ITreatHopper* treatHopper = nullptr;
    CRororoduzPeriph* peripheral = nullptr;
};

namespace rororoduzboxes {

// The box's ICmdPeripheral part, null for a null box.
ICmdPeripheral* Peripheral(CHopperBNA* box);
ICmdPeripheral* Peripheral(CCoinHopper* box);
ICmdPeripheral* Peripheral(CHopperFidiciary* box);
ICmdPeripheral* Peripheral(CRecyclerHopper* box);
ICmdPeripheral* Peripheral(CTDHopperFidiciary* box);
ICmdPeripheral* Peripheral(CBillTrashBoxFidiciary* box);

// The configuration setters of the boxes; nothing for a null box.
void SetMaxWeight(CCoinHopper* box, std::int32_t value);
void SetAlmostFullWeight(CCoinHopper* box, std::int32_t value);
void SetAlmostEmptyThreshold(CHopperFidiciary* box, std::int32_t value);
void SetAlmostEmptyThreshold(CRecyclerHopper* box, std::int32_t value);
void SetContentValue(CHopperFidiciary* box, std::int32_t value);

}  // namespace rororoduzboxes
