#pragma once
// Makes the five device drivers of a cash peripheral. The default makes
// placeholders of absent devices: Start fails, every send fails with the
// no-answer result, every query reports the device disconnected.
#include <memory>

#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/include/IHopperDispenser.h"
#include "rororoduz/include/ITagControl.h"

class ICHSResp;
class IBNDispenserResp;
class ITagResp;

class IRororoduzDriverFactory {
public:
    virtual ~IRororoduzDriverFactory() = default;

    virtual std::unique_ptr<IESM2500> CreateESM2500(ICHSResp* resp);
    virtual std::unique_ptr<IBNA6> CreateBNA6();
    virtual std::unique_ptr<IBNA_F56> CreateBNA_F56(IBNDispenserResp* resp);
    virtual std::unique_ptr<ITagControl> CreateTagControl(ITagResp* resp);
    virtual std::unique_ptr<IHopperDispenser> CreateHopperDispenser();
};
