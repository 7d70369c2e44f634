#pragma once
// What the coin module unit asks of the cash peripheral that owns it: the host's
// events, alarms and trace (IDeviceUnitHost), the coin entry at the I/O board,
// and the bookkeeping of what the module answers (stores, till, recyclers).
#include <cstdint>
#include <optional>

#include "rororoduz/include/CHSEvent.h"
#include "rororoduz/src/IDeviceUnitHost.h"

class ICoinModuleHost : public IDeviceUnitHost {
public:
    // ---- The coin entry (shutter and light) ----
    // Its shutter's result; empty when the board lacks the function.
    virtual std::optional<bool> OpenCoinEntry() = 0;
    virtual bool CloseCoinEntry() = 0;

    // ---- Bookkeeping ----
    // The stores' counts of a prepare answer into the coin recyclers and change hoppers.
    virtual void TakeStoreCounts(const CHSEvent& answer) = 0;
    // The coin recyclers' value after their counts changed.
    virtual void UpdateRecyclerValue() = 0;
    // An encash answer's coin box counts booked into the till and the recyclers resynchronised;
    // with `amount`, the amount encashed (never below 0) and the till amount counted.
    virtual void BookCoinBoxEncash(const CHSEvent& answer, std::uint32_t* amount) = 0;
    // The value of one coin of the coin recycler `store` (0 or 1); 0 without one.
    virtual std::uint32_t StoreCoinValue(int store) = 0;

protected:
    ~ICoinModuleHost() = default;
};
