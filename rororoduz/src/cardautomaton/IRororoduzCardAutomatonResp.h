#pragma once
// A device automaton's reports to the cash peripheral.
#include "rororoduz/src/AutomatonNotification.h"

class IRororoduzCardAutomatonResp {
public:
    virtual void OnRororoduzCardAutomatonNotification(AutomatonNotification* notification) = 0;

protected:
    ~IRororoduzCardAutomatonResp() = default;
};
