#pragma once
// Every object a driver library hands to the host. Its four parts come in
// this order; the operations declared here follow ICmdExecute's in the first
// part's table. Device interfaces (ICmdAcceptor, ICmdReaderWriter, ...)
// derive virtually from ICmdPeripheral, so an object offering several of
// them has one ICmdPeripheral part; the host reaches a device interface by
// dynamic_cast from the pointer that comes with its ECmdType code.
#include <cstdint>
#include <string>
#include <vector>

#include "Services/Inta/ICmdExecute.h"
#include "Services/Inta/ICmdIdentification.h"
#include "Services/Inta/ICmdSimulation.h"
#include "Services/Inta/ICmdTest.h"

class ICmdPeripheral : public ICmdExecute, public ICmdSimulation, public ICmdTest, public ICmdIdentification {
public:
    ~ICmdPeripheral() override = default;

    // Resets the named counters of the peripheral.
    virtual std::uint32_t ResetCounters(std::vector<std::string> counterNames) = 0;
    virtual std::uint32_t ExecuteReserved(std::uint32_t value) = 0;
    virtual std::uint32_t ReloadConfigParameters() = 0;
    virtual std::uint32_t ReloadConfigParameter(std::uint32_t parameter) = 0;
    virtual std::uint32_t LoadFile(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                   std::uint32_t value4) = 0;
    virtual std::uint32_t CommandReserved() = 0;
    // Confirmed by the return event EXEC_LOCK, during the call or later from
    // the library's thread. The host passes (0, 60000, 0, 0); the values
    // belong to each library.
    virtual std::uint32_t Lock(std::uint32_t value1, std::uint32_t timeoutMs, std::uint32_t value3,
                               std::uint32_t value4) = 0;
    // Confirmed by EXEC_UNLOCK. The host passes (0, 0).
    virtual std::uint32_t Unlock(std::uint32_t value1, std::uint32_t value2) = 0;
};
