#pragma once
// What the mode manager asks of the message-communication component.
class IModeMsgCom {
public:
    virtual ~IModeMsgCom() = default;
    // Listens for the central system's presence packet and connects when it arrives.
    virtual void Connect() = 0;
};
