#pragma once
// A peripheral service's driver versions, as the version manager gathers them.
#include <string>
#include <vector>

class IServiceVersion {
public:
    virtual ~IServiceVersion() = default;
    // The versions of the service's driver libraries, in their order; 0 when read.
    virtual int GetVersion(std::vector<std::string>& versions) = 0;
};
