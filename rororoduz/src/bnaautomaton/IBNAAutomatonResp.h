#pragma once
// A device automaton's reports to the cash peripheral.
#include "rororoduz/src/AutomatonNotification.h"

class IBNAAutomatonResp {
public:
    virtual void OnBNAAutomatonNotification(AutomatonNotification* notification) = 0;

protected:
    ~IBNAAutomatonResp() = default;
};
