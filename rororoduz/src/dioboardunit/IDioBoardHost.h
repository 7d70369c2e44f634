#pragma once
// What the I/O board unit asks of the cash peripheral that owns it: the host
// events and alarms its inputs raise, its traces (IDeviceUnitHost), and the
// boxes whose position sensor changed.
#include <cstdint>

#include "rororoduz/src/IDeviceUnitHost.h"

class IDioBoardHost : public IDeviceUnitHost {
public:
    // ---- Boxes at the sensed positions (1 to 9) ----
    // The identifier of the box just put in at the position (its tag read on insertion).
    virtual std::uint32_t InsertedBoxId(std::int32_t position) = 0;
    // The box at the position went out (`out`) or came in with `id`.
    virtual void TreatBoxPosition(std::int32_t position, std::uint32_t id, bool out) = 0;

protected:
    ~IDioBoardHost() = default;
};
