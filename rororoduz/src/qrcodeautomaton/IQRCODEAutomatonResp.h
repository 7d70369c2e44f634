#pragma once
// A device automaton's reports to the cash peripheral.
#include "rororoduz/src/AutomatonNotification.h"

class IQRCODEAutomatonResp {
public:
    virtual void OnQRCODEAutomatonNotification(AutomatonNotification* notification) = 0;

protected:
    ~IQRCODEAutomatonResp() = default;
};
