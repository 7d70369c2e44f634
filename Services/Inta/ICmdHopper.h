#pragma once
// A cash box or hopper of the cash library (ECMDTYPE_HOPPER). Commands answer
// at once; most complete later with a return event of their command code.
#include <cstdint>

#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/ICmdPeripheral.h"

class ICmdHopper : public virtual ICmdPeripheral {
public:
    // 801; the dispensing boxes also report event 2003.
    virtual std::uint32_t DistributeItem(std::uint32_t count) = 0;
    virtual std::uint32_t AcceptExtraction() = 0;
    virtual std::uint32_t DenyExtraction() = 0;
    // 804. The host passes 0 as `reserved`.
    virtual std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                         std::uint32_t reserved) = 0;
    // 805, with event 2004 before a successful completion.
    virtual std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) = 0;
    // 808.
    virtual std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) = 0;
    // 806, with the 20-byte tag record on success.
    virtual std::uint32_t ReadTag() = 0;
    // 807.
    virtual std::uint32_t WriteTag(const cash::RororoduzTagData* tag) = 0;
    virtual std::uint32_t HopperReserved(std::uint32_t value1, std::uint32_t value2) = 0;
    virtual std::uint32_t IsAllowtoDump(std::uint32_t /*vault*/) { return 0; }
};
