#pragma once
// Where the bridge asks for the agent's confirmation of a hopper: its serial
// number to confirm, or its insertion's failure to see.

class IHopperConfirmationRequest {
public:
    virtual ~IHopperConfirmationRequest() = default;
    virtual void RequestHopperConfirmation() = 0;
};
