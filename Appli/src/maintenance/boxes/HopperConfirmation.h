#pragma once
// A hopper waiting for the agent: the bridge asks for it, the agent is taken
// to the serial-number confirmation as soon as he rests between operations
// (not in the token actions, which finish first), and the confirmation's and
// the box key-ins' entries take it.
#include "Appli/src/maintenance/boxes/IHopperConfirmationRequest.h"
#include "Appli/src/maintenance/MaintenanceStep.h"

class HopperConfirmation : public IHopperConfirmationRequest {
public:
    void RequestHopperConfirmation() override { m_pending = true; }
    // The step of a resting agent in `state`: the confirmation when one waits there.
    MaintenanceStep OnRest(int state) const;
    // An entry that shows the waiting hopper takes the request.
    void Take() { m_pending = false; }

private:
    bool m_pending = false;
};
