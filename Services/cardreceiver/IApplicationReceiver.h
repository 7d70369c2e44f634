#pragma once
// What the application component asks of the card receiver service.

class IApplicationReceiver {
public:
    virtual ~IApplicationReceiver() = default;
    // Gives the card back to the passenger; 0 when the command was sent.
    virtual int ReturnReceiverCard() = 0;
};
