#pragma once
// The module versions as the maintenance's software-versions screen asks them.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// Module -> (version, label).
using VersionMap = std::map<std::int32_t, std::pair<std::string, std::string>>;

class IMaintenanceVersions {
public:
    virtual ~IMaintenanceVersions() = default;
    // 0 with the map filled (the second labels when asked), else 5.
    [[nodiscard]] virtual int GetVersionMap(VersionMap& out, bool useSecondLabel) = 0;
};
