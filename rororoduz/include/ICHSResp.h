#pragma once
// The coin change module driver's reports, called on the driver's event thread.
#include "rororoduz/include/CHSEvent.h"

class ICHSResp {
public:
    // The record is valid only during the call.
    virtual void OnCHSResponse(const CHSEvent* event) = 0;

protected:
    ~ICHSResp() = default;
};
