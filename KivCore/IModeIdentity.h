#pragma once
// The machine's identity as the mode manager keeps it, for the first
// initialisation and the equipment identification.
#include <cstdint>

class IModeIdentity {
public:
    virtual ~IModeIdentity() = default;
    // Takes a new equipment logical id: kept, and handed to the log files.
    virtual void SetLogicalId(std::int32_t logicalId) = 0;
};
