#pragma once
// The card link as a device owner uses it: the time-outs and the event
// character go to the port as for the other links.
#include "rororoduz/src/rs232_fidcard/CRs232_FidCard.h"

class CFidCardLink final : public CRs232_FidCard {
public:
    explicit CFidCardLink(Options options = {}) : CRs232_FidCard(options) {}
    ~CFidCardLink() = default;

    void SetTimeouts(COMMTIMEOUTS timeouts) override { CRs232Link::SetTimeouts(timeouts); }
    void SetEventChar(char c) override { CRs232Link::SetEventChar(c); }
};
