#pragma once
// A device automaton's reports to the cash peripheral.
#include "rororoduz/src/AutomatonNotification.h"

class ICHSAutomatonResp {
public:
    virtual void OnCHSAutomatonNotification(AutomatonNotification* notification) = 0;

protected:
    ~ICHSAutomatonResp() = default;
};
