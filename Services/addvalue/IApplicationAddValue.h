#pragma once
// What the application component asks of the add-value reader service.

class IApplicationAddValue {
public:
    virtual ~IApplicationAddValue() = default;
    virtual int EjectAddValueCard() = 0;
    virtual void StartPollingAddValue() = 0;
    virtual void StopPollingAddValue() = 0;
};
