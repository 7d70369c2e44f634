#pragma once
// What the note unit asks of the cash peripheral that owns it: the host's
// events, alarms and trace (IDeviceUnitHost), the banknote entry's light at the
// I/O board, and the recycler's out-of-service recomputation after an encash.
#include "rororoduz/src/IDeviceUnitHost.h"

class INoteUnitHost : public IDeviceUnitHost {
public:
    virtual void SetBanknoteLight(bool on) = 0;
    virtual void UpdateBnaOOSAlarm() = 0;

protected:
    ~INoteUnitHost() = default;
};
