#pragma once
// The tag reader driver's owner; the driver keeps it and never calls it.
#include "rororoduz/include/STagEvent.h"

class ITagResp {
public:
    virtual void OnTagResponse(const STagEvent* event) = 0;

protected:
    ~ITagResp() = default;
};
