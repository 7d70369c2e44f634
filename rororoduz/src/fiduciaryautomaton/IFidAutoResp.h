#pragma once
// The payment automaton's reports to the cash peripheral; the record is valid during the call.
struct FidAutoNotification;

class IFidAutoResp {
public:
    virtual void OnFidAutoNotification(FidAutoNotification* notification) = 0;

protected:
    ~IFidAutoResp() = default;
};
