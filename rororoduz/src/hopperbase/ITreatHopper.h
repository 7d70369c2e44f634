#pragma once
// What a cash box reports to the cash peripheral that owns it. The peripheral
// recognises the box by its component name.
#include <cstdint>

class CHopperBase;

class ITreatHopper {
public:
    // The box came out with `amount` of money in it.
    virtual void TreatExtraction(std::int32_t amount, CHopperBase* box) = 0;
    // The box went back in with `amount` added by the agent.
    virtual void TreatInsertion(CHopperBase* box, std::int32_t amount) = 0;
    virtual void TreatAgentAddition(CHopperBase* box, std::int32_t amount) = 0;
    virtual void TreatBoxReserved1(CHopperBase* box) = 0;
    virtual void TreatBoxReserved2(CHopperBase* box) = 0;
    virtual void TreatBoxFull(CHopperBase* box) = 0;

protected:
    ~ITreatHopper() = default;
};
